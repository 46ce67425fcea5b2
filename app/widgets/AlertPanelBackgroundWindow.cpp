/*
 * Builds and draws the see-through window that darkens the screen behind the alerts. It resizes
 * with its superview and sits at level 1998. It paints either a flat half-alpha black or the
 * shared radial gradient, chosen by the style fixed at construction.
 */
#include "app/widgets/AlertPanelBackgroundWindow.h"

#include "app/widgets/DimmingGradient.h"
#include "platform/ui/GraphicsContext.h"

std::shared_ptr<AlertPanelBackgroundWindow> AlertPanelBackgroundWindow::initWithFrame_andStyle(const pf::Rect& frame, int style)
{
    return std::make_shared<AlertPanelBackgroundWindow>(frame, style);
}

AlertPanelBackgroundWindow::AlertPanelBackgroundWindow(const pf::Rect& frame, int style) : pf::Window(frame), style_(style)
{
    setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    setOpaque(false);
    setBackgroundColor(pf::Color::clear());
    setWindowLevel(kWindowLevel);
}

void AlertPanelBackgroundWindow::drawRect(pf::GraphicsContext& context, const pf::Rect&)
{
    switch (style_) {
    case AlertPanelBackgroundStyleSolid:
        context.setFillColor(pf::Color::white(0, 0.5));
        context.fillRect(bounds());
        break;
    case AlertPanelBackgroundStyleGradient:
        DimmingGradient::draw(context, bounds());
        break;
    // Any other style value draws nothing, which leaves the window fully clear.
    default:
        break;
    }
}
