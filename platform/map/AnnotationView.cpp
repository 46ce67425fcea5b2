/*
 * Sets up annotation views: by default a clear, non-opaque 16-point square whose callout hangs
 * from its top centre. The pin subclass is 16 × 40, and its centre offset puts the needle's tip on
 * the coordinate. It can drop in from above the map's top edge and draws a needle under a coloured
 * head.
 */
#include "platform/map/AnnotationView.h"

#include "platform/ui/GraphicsContext.h"

namespace pf {

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : View(Rect { 0, 0, 16, 16 })
    , annotation_(std::move(annotation))
    , reuseIdentifier_(std::move(reuseIdentifier))
{
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

Point AnnotationView::calloutAnchor() const
{
    // In the view's own coordinates, a 16-wide view anchors at (8, 0).
    return { bounds().width() / 2, 0 };
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier))
{
    // 16 × 40 with the needle's tip at the bottom centre: the centre sits 20 points above it.
    setBounds({ 0, 0, 16, 40 });
    setCenterOffset({ 0, -20 });
}

void PinAnnotationView::setPinColor(PinColor color)
{
    pinColor_ = color;
    setNeedsDisplay();
}

Point PinAnnotationView::calloutAnchor() const
{
    // Two points down, the callout hangs from the pin's head rather than the very top of the
    // bounds.
    return { bounds().width() / 2, 2 };
}

void PinAnnotationView::willAppearOnMap()
{
    if (!animatesDrop_)
        return;
    // From above the map's top edge down onto the point.
    const Point rest = center();
    // A centre at minus the height puts the whole pin above the top edge: for a height of 40, it
    // spans −60 to −20.
    setCenter({ rest.x, -bounds().height() });
    auto self = std::static_pointer_cast<View>(shared_from_this());
    // Ease-in speeds up as the pin falls. The block holds a shared pointer, so the view outlives
    // the animation.
    View::animateWithDuration(kDropDuration, 0, AnimationOptionCurveEaseIn, [self, rest] { self->setCenter(rest); }, nullptr);
}

void PinAnnotationView::drawRect(GraphicsContext& g, const Rect&)
{
    static const Color heads[] = { Color::rgba(0.86, 0.13, 0.12), Color::rgba(0.18, 0.68, 0.22), Color::rgba(0.55, 0.27, 0.75) };
    // The enum's value picks the entry from the three-colour table: red, green, purple.
    const Color head = heads[int(pinColor_)];
    const double w = bounds().width(), h = bounds().height();
    // The needle.
    g.setStrokeColor(Color::white(0.35));
    g.setLineWidth(2);
    g.beginPath();
    // The needle starts at y = 12, inside the head, so the head covers its top end.
    g.moveToPoint(w / 2, 12);
    g.addLineToPoint(w / 2, h);
    g.strokePath();
    // The head with a highlight.
    g.setFillColor(head);
    // For a 16-wide pin, the head is a 14-point circle inset by 1.
    g.fillEllipseInRect({ 1, 1, w - 2, w - 2 });
    g.setFillColor(Color::white(1, 0.55));
    g.fillEllipseInRect({ 4, 3.5, 4, 4 });
}

} // namespace pf
