/*
 * Fills an area with a radial gradient from clear at its centre to black at alpha 0.75, keeping
 * the end colour beyond the radius.
 */
#include "app/widgets/DimmingGradient.h"

#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace DimmingGradient {

void draw(pf::GraphicsContext& context, const pf::Rect& area)
{
    pf::Gradient gradient({ pf::Color::white(0, 0), pf::Color::white(0, 0.75) }, { 0, 1 });
    pf::Point centre = area.center();
    // The radius is the whole shorter side, not half of it. For a 320×480 area it is 320, so the
    // corners, about 288 from the centre, stay lighter than 0.75.
    double radius = std::min(area.width(), area.height());
    context.drawRadialGradient(gradient, centre, 0, centre, radius, pf::Gradient::DrawsAfterEndLocation);
}

} // namespace DimmingGradient
