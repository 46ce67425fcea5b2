/*
 * Builds a gradient's stops from colours and optional locations, each clamped to 0–1 and sorted by
 * location.
 */
#include "platform/ui/Gradient.h"

#include <algorithm>

namespace pf {

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
{
    // A locations list whose size differs from the colours' (empty included) is ignored: three
    // colours then sit at 0, 0.5 and 1, and a single one at 0.
    bool even = locations.size() != colors.size();
    for (size_t i = 0; i < colors.size(); ++i) {
        double at = even ? (colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1)) : locations[i];
        stops_.push_back({ std::clamp(at, 0.0, 1.0), colors[i] });
    }
    // A stable sort keeps stops that share a location in their given order.
    std::stable_sort(stops_.begin(), stops_.end(), [](const Stop& a, const Stop& b) { return a.location < b.location; });
}

} // namespace pf
