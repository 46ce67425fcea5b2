/*
 * Records one touch's window location, its previous location and its timestamp. It converts those
 * window points into a view's coordinates through the window the touch is attached to.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/Window.h"

namespace pf {

void Touch::moveTo(Point windowLocation, double timestamp)
{
    previous_ = location_;
    location_ = windowLocation;
    timestamp_ = timestamp;
}

void Touch::attach(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view, int tapCount)
{
    window_ = window;
    view_ = view;
    tapCount_ = tapCount;
    // Attaching makes the previous location equal the current one, so no stale point from before
    // shows up.
    previous_ = location_;
}

Point Touch::convert(Point windowPoint, const View* view) const
{
    auto window = window_.lock();
    // A null view, a window that is gone, or the window itself all give the window point
    // unchanged.
    if (!view || !window || view == window.get())
        return windowPoint;
    return view->convertPoint_fromView(windowPoint, window.get());
}

Point Touch::locationInView(const View* view) const { return convert(location_, view); }

Point Touch::previousLocationInView(const View* view) const { return convert(previous_, view); }

} // namespace pf
