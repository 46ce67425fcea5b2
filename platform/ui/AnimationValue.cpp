/*
 * Converts values between flat and 3-D transforms and interpolates them. A pair that mixes
 * transform kinds goes through Transform3D::interpolate, flat transforms go through their
 * decomposed parts, and all other kinds are mixed component by component.
 */
#include "platform/ui/AnimationValue.h"

#include <cmath>

namespace pf {

AnimationValue::AnimationValue(const Transform3D& t) : kind_(Kind::Transform3D)
{
    // The matrix is stored row by row, with m[i][j] at index i·4 + j.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            v_[size_t(i * 4 + j)] = t.m[size_t(i)][size_t(j)];
}

Transform3D AnimationValue::transform3D() const
{
    if (kind_ == Kind::Transform)
        return Transform3D::makeAffine(transform());
    Transform3D t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[size_t(i)][size_t(j)] = kind_ == Kind::Transform3D ? v_[size_t(i * 4 + j)] : (i == j ? 1 : 0);
    return t;
}

AnimationValue AnimationValue::interpolate(const AnimationValue& a, const AnimationValue& b, double t)
{
    if (a.isTransform() && b.isTransform() && (a.kind_ == Kind::Transform3D || b.kind_ == Kind::Transform3D))
        return Transform3D::interpolate(a.transform3D(), b.transform3D(), t);
    if (a.kind_ != b.kind_)
        return b;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    if (a.kind_ == Kind::Transform) {
        AffineTransform::Parts p = a.transform().decompose(), q = b.transform().decompose();
        // Turn the short way round.
        double turn = q.rotation - p.rotation;
        // Going from 170° to −170°, the raw turn is −340°, so q gains 360° and the turn becomes
        // +20°.
        if (turn > M_PI)
            q.rotation -= 2 * M_PI;
        else if (turn < -M_PI)
            q.rotation += 2 * M_PI;
        AffineTransform::Parts r { mix(p.translateX, q.translateX), mix(p.translateY, q.translateY),
                                   mix(p.rotation, q.rotation), mix(p.scaleX, q.scaleX),
                                   mix(p.scaleY, q.scaleY), mix(p.shear, q.shear) };
        return AffineTransform::compose(r);
    }
    AnimationValue r = a;
    // All 16 slots are mixed; slots a kind leaves unused are zero in both values and stay zero.
    for (size_t i = 0; i < r.v_.size(); ++i)
        r.v_[i] = mix(a.v_[i], b.v_[i]);
    return r;
}

} // namespace pf
