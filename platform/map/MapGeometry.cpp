/*
 * Converts between degrees and the unit Mercator square, clamping latitude so y stays inside it
 * (0°, 0° gives 0.5, 0.5), and sizes the world: zoom 2 gives 1024 points.
 */
#include "platform/map/MapGeometry.h"

#include <algorithm>
#include <cmath>

namespace pf::Mercator {

Point project(Coordinate2D c)
{
    const double lat = std::clamp(c.latitude, -kMaxLatitude, kMaxLatitude) * M_PI / 180;
    return { (c.longitude + 180) / 360, (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / M_PI) / 2 };
}

Coordinate2D unproject(Point p)
{
    return { std::atan(std::sinh(M_PI * (1 - 2 * p.y))) * 180 / M_PI, p.x * 360 - 180 };
}

double worldSize(double zoom)
{
    return kTilePoints * std::exp2(zoom);
}

} // namespace pf::Mercator
