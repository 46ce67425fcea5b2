#pragma once

#include <cmath>

namespace pf {

// Plain geometry in points. Rectangles have their origin at the top-left corner (y grows down);
// a rectangle with a negative width or height is read as its standardised form by the operations.

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) { }
    Rect(double x, double y, double w, double h) : origin{ x, y }, size{ w, h } { }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::fmin(origin.x, origin.x + size.width); }
    double minY() const { return std::fmin(origin.y, origin.y + size.height); }
    double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
    double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return { midX(), midY() }; }

    // Positive width and height.
    Rect standardized() const;
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    // Half-open: the right and bottom edges are outside.
    bool containsPoint(Point p) const;
    bool containsRect(const Rect& r) const;
    bool intersects(const Rect& r) const;
    // Empty (all zero) when the two do not overlap.
    Rect intersection(const Rect& r) const;
    // The smallest rectangle holding both; an empty operand is ignored.
    Rect unionWith(const Rect& r) const;
    // Grows (negative) or shrinks (positive) each side by dx, dy.
    Rect insetBy(double dx, double dy) const;
    Rect insetBy(const EdgeInsets& insets) const;
    Rect offsetBy(double dx, double dy) const;
    // Origin rounded down, far edges rounded up: the pixels the rectangle touches.
    Rect integral() const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace pf
