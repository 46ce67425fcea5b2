#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>

namespace pf {
class Screen;
class View;
}

class BRXViewUtilities {
public:
    // Where the view stands on the screen: {"x", "y", "width", "height", "visible"}; none unless the
    // view is in a window. "visible" is true when the view is not hidden and some of it lies within
    // the screen's application frame (its right and bottom edges past 0, its origin not beyond the
    // frame's width and height).
    static std::optional<pf::Value> positionOf_in(const std::shared_ptr<pf::View>& view, const pf::Screen& screen);
};
