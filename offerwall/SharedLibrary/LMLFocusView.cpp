/*
 * Keeps the focus parameters behind a mutex so they can be set from any thread, and paints the
 * overlay as one radial gradient whose clear core is focusRadius scaled by focusOpacity.
 */
#include "offerwall/SharedLibrary/LMLFocusView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"

LMLFocusView::LMLFocusView(const pf::Rect& frame) : LMLUIView(frame)
{
    setBackgroundColor(pf::Color::clear());
    focusPoint_ = lml_rect_half_size(frame);
    focusRadius_ = lml_point_distance(focusPoint_, origin());
    // 0.1 matches the field's initializer, so the clear core starts at a tenth of the radius.
    focusOpacity_ = 0.1;
}

pf::Point LMLFocusView::focusPoint() const
{
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

double LMLFocusView::focusRadius() const
{
    std::lock_guard lock(mutex_);
    return focusRadius_;
}

double LMLFocusView::focusOpacity() const
{
    std::lock_guard lock(mutex_);
    return focusOpacity_;
}

void LMLFocusView::setFocusPoint(pf::Point point)
{
    {
        std::lock_guard lock(mutex_);
        focusPoint_ = point;
    }
    // The redraw is requested after the lock is released, so drawRect, which takes the same mutex
    // through the getters, never waits on a lock held here.
    refresh();
}

void LMLFocusView::setFocusRadius(double radius)
{
    {
        std::lock_guard lock(mutex_);
        focusRadius_ = radius;
    }
    refresh();
}

void LMLFocusView::setFocusOpacity(double opacity)
{
    {
        std::lock_guard lock(mutex_);
        focusOpacity_ = opacity;
    }
    refresh();
}

void LMLFocusView::refresh()
{
    requestLayoutAndDisplay();
}

void LMLFocusView::drawRect(pf::GraphicsContext& context, const pf::Rect& rect)
{
    pf::Point point = focusPoint();
    double radius = focusRadius();
    double opacity = focusOpacity();
    // Saving and restoring the state keeps the clip from leaking into later drawing.
    context.saveGState();
    pf::Gradient gradient({ pf::Color::rgba(0, 0, 0, 0), pf::Color::rgba(0, 0, 0, 0.75) });
    context.clipToRect(rect);
    // The gradient runs from clear at radius × opacity to 75 % black at radius; the extend flags
    // keep the centre clear and paint everything past the radius dark, so radius 100 with opacity
    // 0.1 ramps from clear at 10 to dark at 100.
    context.drawRadialGradient(gradient, point, radius * opacity, point, radius,
                               pf::Gradient::DrawsBeforeStartLocation | pf::Gradient::DrawsAfterEndLocation);
    context.restoreGState();
}
