/*
 * Implements 2-D affine transforms in row-vector form, where a point maps to (a·x + c·y + tx, b·x
 * + d·y + ty). concat(t) applies this transform first and then t. scaled, rotated and translated
 * put their step in front, so it acts before the existing transform. decompose splits a transform
 * into translation, rotation, two scales and a shear, and compose rebuilds it in the matching
 * order.
 */
#include "platform/ui/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace pf {

AffineTransform AffineTransform::makeScale(double sx, double sy)
{
    return { sx, 0, 0, sy, 0, 0 };
}

AffineTransform AffineTransform::makeRotation(double radians)
{
    double cs = std::cos(radians), sn = std::sin(radians);
    return { cs, sn, -sn, cs, 0, 0 };
}

AffineTransform AffineTransform::makeTranslation(double tx, double ty)
{
    return { 1, 0, 0, 1, tx, ty };
}

bool AffineTransform::isIdentity() const
{
    return *this == AffineTransform {};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const
{
    // Example: translation(5,0).concat(scale(2,2)) maps (1,0) to (12,0), since the translation
    // comes first.
    return { a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d,
             tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty };
}

AffineTransform AffineTransform::scaled(double sx, double sy) const
{
    // The new scale acts first. For example, translation(5,0).scaled(2,2) maps (1,0) to (7,0).
    return makeScale(sx, sy).concat(*this);
}

AffineTransform AffineTransform::rotated(double radians) const
{
    return makeRotation(radians).concat(*this);
}

AffineTransform AffineTransform::translated(double x, double y) const
{
    return makeTranslation(x, y).concat(*this);
}

bool AffineTransform::isInvertible() const
{
    double det = a * d - b * c;
    // A zero or non-finite determinant counts as singular.
    return std::isfinite(det) && det != 0;
}

AffineTransform AffineTransform::inverted() const
{
    // A singular transform comes back unchanged rather than inverted.
    if (!isInvertible())
        return *this;
    double det = a * d - b * c;
    AffineTransform r { d / det, -b / det, -c / det, a / det, 0, 0 };
    // The inverse translation is minus the old translation passed through the inverted linear
    // part.
    r.tx = -(tx * r.a + ty * r.c);
    r.ty = -(tx * r.b + ty * r.d);
    return r;
}

Point AffineTransform::apply(Point p) const
{
    return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty };
}

Size AffineTransform::apply(Size s) const
{
    return { a * s.width + c * s.height, b * s.width + d * s.height };
}

Rect AffineTransform::apply(const Rect& r) const
{
    // The result is the bounding box of the four transformed corners, so rotation enlarges it. For
    // example, a 2×2 square turned 45° gives a width of about 2.83.
    Rect s = r.standardized();
    Point p[4] = { apply(Point { s.minX(), s.minY() }), apply(Point { s.maxX(), s.minY() }),
                   apply(Point { s.minX(), s.maxY() }), apply(Point { s.maxX(), s.maxY() }) };
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

AffineTransform::Parts AffineTransform::decompose() const
{
    // The rows (a, b) and (c, d) are the images of the x and y unit vectors. Gram-Schmidt gives
    // scale x, the shear and scale y; a negative determinant flips scale y.
    Parts p;
    p.translateX = tx, p.translateY = ty;
    p.scaleX = std::hypot(a, b);
    // When the x row is zero, the rotation is taken from the y row, and the shear stays 0.
    if (p.scaleX == 0) {
        p.scaleY = std::hypot(c, d);
        p.rotation = p.scaleY == 0 ? 0 : std::atan2(-c, d);
        return p;
    }
    double ux = a / p.scaleX, uy = b / p.scaleX;
    p.rotation = std::atan2(uy, ux);
    double dot = c * ux + d * uy; // shear·scaleX
    double vx = c - dot * ux, vy = d - dot * uy;
    p.scaleY = std::hypot(vx, vy);
    // A negative determinant means a reflection, which is carried by a negative scaleY.
    if (a * d - b * c < 0)
        p.scaleY = -p.scaleY;
    p.shear = dot / p.scaleX;
    return p;
}

AffineTransform AffineTransform::compose(const Parts& p)
{
    // The order shear, scale, rotation, translation undoes decompose: the rows come back as
    // scaleX·u and shear·scaleX·u plus scaleY times u turned a quarter turn.
    AffineTransform shear { 1, 0, p.shear, 1, 0, 0 };
    return shear.concat(makeScale(p.scaleX, p.scaleY))
        .concat(makeRotation(p.rotation))
        .concat(makeTranslation(p.translateX, p.translateY));
}

} // namespace pf
