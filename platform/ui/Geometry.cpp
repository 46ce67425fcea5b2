/*
 * Implements the rectangle operations on the min/max accessors, so a negative width or height acts
 * as its standardised form; intersection, union and the insets return positive sizes.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

namespace pf {

Rect Rect::standardized() const
{
    return { minX(), minY(), std::fabs(size.width), std::fabs(size.height) };
}

bool Rect::containsPoint(Point p) const
{
    // Example: (0,0,10,10) contains (0,0) but not (10,5), which lies on its right edge.
    return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::containsRect(const Rect& r) const
{
    return !isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const
{
    return !intersection(r).isEmpty();
}

Rect Rect::intersection(const Rect& r) const
{
    double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
    double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
    // Edges that only touch count as no overlap. Example: (0,0,10,10) with (10,0,5,5) gives x0 =
    // x1 = 10, so the all-zero rect.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect Rect::unionWith(const Rect& r) const
{
    if (isEmpty())
        return r.standardized();
    if (r.isEmpty())
        return standardized();
    // Example: (0,0,10,10) with (20,5,5,5) gives (0,0,25,10).
    double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
    return { x0, y0, std::max(maxX(), r.maxX()) - x0, std::max(maxY(), r.maxY()) - y0 };
}

Rect Rect::insetBy(double dx, double dy) const
{
    Rect s = standardized();
    return { s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy };
}

Rect Rect::insetBy(const EdgeInsets& e) const
{
    Rect s = standardized();
    return { s.origin.x + e.left, s.origin.y + e.top, s.size.width - e.left - e.right, s.size.height - e.top - e.bottom };
}

Rect Rect::offsetBy(double dx, double dy) const
{
    return { origin.x + dx, origin.y + dy, size.width, size.height };
}

Rect Rect::integral() const
{
    // Example: (0.5,0.5,1,1) becomes (0,0,2,2).
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    return { x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0 };
}

} // namespace pf
