#pragma once

#include "platform/ui/Color.h"

#include <vector>

namespace pf {

// Colour stops along a gradient, locations 0 to 1 in increasing order.
class Gradient {
public:
    struct Stop {
        double location;
        Color color;
    };
    // Colours with their locations; with no locations the colours are spread evenly.
    Gradient(std::vector<Color> colors, std::vector<double> locations = {});
    const std::vector<Stop>& stops() const { return stops_; }

    // Whether the first colour fills the area before the start, and the last the area after the end.
    enum Options { None = 0, DrawsBeforeStartLocation = 1, DrawsAfterEndLocation = 2 };

private:
    std::vector<Stop> stops_;
};

} // namespace pf
