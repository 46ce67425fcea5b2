#pragma once

#include "platform/ui/Geometry.h"

namespace pf {

// A 2-D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty (points are row vectors, so
// concat(t1, t2) applies t1 first, then t2).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy);
    static AffineTransform makeRotation(double radians);
    static AffineTransform makeTranslation(double tx, double ty);

    bool isIdentity() const;
    // This transform, then t.
    AffineTransform concat(const AffineTransform& t) const;
    // Scaling, rotating or translating applied before this transform.
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double radians) const;
    AffineTransform translated(double tx, double ty) const;
    // The inverse; a non-invertible transform is returned unchanged.
    AffineTransform inverted() const;
    bool isInvertible() const;

    Point apply(Point p) const;
    Size apply(Size s) const; // linear part only
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;

    // The transform as translation, rotation, scale and shear (applied in the order shear, scale,
    // rotation, translation); used to animate between transforms.
    struct Parts {
        double translateX = 0, translateY = 0, rotation = 0, scaleX = 1, scaleY = 1, shear = 0;
    };
    Parts decompose() const;
    static AffineTransform compose(const Parts& parts);

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

} // namespace pf
