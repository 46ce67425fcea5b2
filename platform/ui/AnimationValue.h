#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Transform3D.h"

#include <array>

namespace pf {

// A value an animation moves a layer property through: a number, point, size, rectangle,
// colour, transform or 3-D transform. Values of one kind interpolate component by component;
// transforms interpolate their translation, rotation, scale and shear (3-D ones also their
// perspective), so a turn stays a turn. A flat and a 3-D transform interpolate as 3-D ones.
class AnimationValue {
public:
    enum class Kind { Scalar, Point, Size, Rect, Color, Transform, Transform3D };

    AnimationValue(double v = 0) : kind_(Kind::Scalar), v_ { v } { }
    AnimationValue(Point p) : kind_(Kind::Point), v_ { p.x, p.y } { }
    AnimationValue(Size s) : kind_(Kind::Size), v_ { s.width, s.height } { }
    AnimationValue(const Rect& r) : kind_(Kind::Rect), v_ { r.x(), r.y(), r.width(), r.height() } { }
    AnimationValue(const Color& c) : kind_(Kind::Color), v_ { c.r, c.g, c.b, c.a } { }
    AnimationValue(const AffineTransform& t) : kind_(Kind::Transform), v_ { t.a, t.b, t.c, t.d, t.tx, t.ty } { }
    AnimationValue(const Transform3D& t);

    Kind kind() const { return kind_; }
    double scalar() const { return v_[0]; }
    Point point() const { return { v_[0], v_[1] }; }
    Size size() const { return { v_[0], v_[1] }; }
    Rect rect() const { return { v_[0], v_[1], v_[2], v_[3] }; }
    Color color() const { return { v_[0], v_[1], v_[2], v_[3] }; }
    // A 3-D transform gives its flat part.
    AffineTransform transform() const
    {
        return kind_ == Kind::Transform3D ? AffineTransform { v_[0], v_[1], v_[4], v_[5], v_[12], v_[13] }
                                          : AffineTransform { v_[0], v_[1], v_[2], v_[3], v_[4], v_[5] };
    }
    // Either kind of transform as a 3-D one.
    Transform3D transform3D() const;
    bool isTransform() const { return kind_ == Kind::Transform || kind_ == Kind::Transform3D; }

    // a at t = 0, b at t = 1 (t may overshoot). Values of different kinds give b.
    static AnimationValue interpolate(const AnimationValue& a, const AnimationValue& b, double t);

    friend bool operator==(const AnimationValue&, const AnimationValue&) = default;

private:
    Kind kind_;
    std::array<double, 16> v_ {};
};

} // namespace pf
