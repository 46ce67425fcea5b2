#pragma once

#include "platform/ui/Geometry.h"

namespace pf {

// A place on the earth in degrees (north and east positive).
struct Coordinate2D {
    double latitude = 0, longitude = 0;
    friend bool operator==(const Coordinate2D&, const Coordinate2D&) = default;
};

// The extent of a region in degrees.
struct CoordinateSpan {
    double latitudeDelta = 0, longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan&, const CoordinateSpan&) = default;
};

struct CoordinateRegion {
    Coordinate2D center;
    CoordinateSpan span;
    friend bool operator==(const CoordinateRegion&, const CoordinateRegion&) = default;
};

// The Web Mercator projection the map draws in: the world as a square whose side is 1, x from
// longitude -180 (0) to 180 (1), y from latitude 85.05° (0) down to -85.05° (1). At zoom z the
// square is 256 × 2^z points; tiles are that square cut into 2^z × 2^z pieces.
namespace Mercator {

inline constexpr double kMaxLatitude = 85.0511287798066;
inline constexpr double kMinZoom = 0, kMaxZoom = 19;
inline constexpr double kTilePoints = 256;

Point project(Coordinate2D c);
Coordinate2D unproject(Point p);
double worldSize(double zoom);

} // namespace Mercator

} // namespace pf
