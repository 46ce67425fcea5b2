#pragma once

#include "platform/ui/View.h"

#include <cstdint>
#include <string>

// The points line of a rewarded spot: the app's install introduction, then "+<points>" in bold red,
// then the points unit.
class LMSpotPointsLabel : public pf::View {
public:
    using pf::View::View;
    std::string preTitle;
    std::int32_t points = 0;
    std::string unit;
    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;
};
