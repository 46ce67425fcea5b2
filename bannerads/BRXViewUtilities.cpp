/*
 * Computes where a view sits in screen coordinates and whether part of it lies within the screen's
 * application frame. The result is a dictionary of four floats and a bool.
 */
#include "bannerads/BRXViewUtilities.h"

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

std::optional<pf::Value> BRXViewUtilities::positionOf_in(const std::shared_ptr<pf::View>& view, const pf::Screen& screen)
{
    if (!view)
        return std::nullopt;
    std::shared_ptr<pf::View> superview = view->superview();
    std::shared_ptr<pf::Window> window = view->window();
    if (!superview || !window)
        return std::nullopt;
    // The view's frame is in its superview's coordinates, so it is converted into the window's
    // before the window's own origin is added.
    pf::Rect inWindow = superview->convertRect_toView(view->frame(), window.get());
    // A window's own coordinates sit at its frame's origin on the screen.
    pf::Rect onScreen(inWindow.origin.x + window->frame().origin.x, inWindow.origin.y + window->frame().origin.y, inWindow.size.width,
        inWindow.size.height);
    pf::Rect application = screen.applicationFrame();
    // Example: a 100-wide view at x −60 has its right edge at 40 > 0, so it counts as visible. At
    // x −120 the edge is −20, so it does not.
    bool visible = !view->isHidden() && onScreen.origin.x + view->frame().size.width > 0 && onScreen.origin.y + view->frame().size.height > 0
        && onScreen.origin.x <= application.size.width && onScreen.origin.y <= application.size.height;
    return pf::Value::makeDictionary({
        { "x", pf::Value(float(onScreen.origin.x)) },
        { "y", pf::Value(float(onScreen.origin.y)) },
        { "width", pf::Value(float(onScreen.size.width)) },
        { "height", pf::Value(float(onScreen.size.height)) },
        { "visible", pf::Value(visible) },
    });
}
