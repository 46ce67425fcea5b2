#pragma once

#include "platform/ui/Geometry.h"

namespace pf {
class GraphicsContext;
}

// The dimming both the alerts' background and the progress overlay draw: a radial gradient
// centred on the area, clear in the middle and black at alpha 0.75 from the shorter side's
// length outwards.
namespace DimmingGradient {
void draw(pf::GraphicsContext& context, const pf::Rect& area);
}
