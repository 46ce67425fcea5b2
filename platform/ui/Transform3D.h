#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

#include <array>
#include <optional>

namespace pf {

// A 3-D transform: a 4 x 4 matrix applied to row vectors (x, y, z, 1), so the translation sits in
// the last row and concat(t1, t2) applies t1 first, then t2 (as with AffineTransform). The last
// column carries perspective: identity with m[2][3] = -1/d looks at the plane z = 0 from distance d.
struct Transform3D {
    std::array<std::array<double, 4>, 4> m { { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } } };

    static Transform3D identity() { return {}; }
    static Transform3D makeTranslation(double tx, double ty, double tz);
    static Transform3D makeScale(double sx, double sy, double sz);
    // A turn by an angle (radians) about the axis (x, y, z) through the origin; the identity for
    // a zero axis.
    static Transform3D makeRotation(double radians, double x, double y, double z);
    static Transform3D makeAffine(const AffineTransform& t);

    bool isIdentity() const;
    // True when the transform keeps z = 0 points in the plane without perspective, so it draws
    // as the AffineTransform affine() answers.
    bool isAffine() const;
    AffineTransform affine() const;

    // This transform, then t.
    Transform3D concat(const Transform3D& t) const;
    // Translating, scaling or rotating applied before this transform.
    Transform3D translated(double tx, double ty, double tz) const;
    Transform3D scaled(double sx, double sy, double sz) const;
    Transform3D rotated(double radians, double x, double y, double z) const;
    // None when the matrix is singular.
    std::optional<Transform3D> inverted() const;

    // The point (x, y, z, w) times the matrix.
    std::array<double, 4> apply(double x, double y, double z, double w = 1) const;
    // A point of the plane z = 0 as seen on the plane (after the perspective divide); false
    // when it lies behind the viewer (w <= 0).
    bool project(Point p, Point& out) const;

    // The transform as perspective, translation, rotation (a unit quaternion), scale and shear,
    // the parts animations move between two transforms.
    struct Parts {
        std::array<double, 4> perspective { 0, 0, 0, 1 };
        std::array<double, 3> translate { 0, 0, 0 };
        std::array<double, 4> quaternion { 0, 0, 0, 1 };
        std::array<double, 3> scale { 1, 1, 1 };
        std::array<double, 3> skew { 0, 0, 0 }; // xy, xz, yz
    };
    // None for a transform that cannot be taken apart (singular, or m[3][3] == 0).
    std::optional<Parts> decompose() const;
    static Transform3D compose(const Parts& parts);
    // a at t = 0, b at t = 1, through the parts (the rotation along the shorter arc); when either
    // cannot be taken apart, a before the half-way point and b from there on.
    static Transform3D interpolate(const Transform3D& a, const Transform3D& b, double t);

    friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

} // namespace pf
