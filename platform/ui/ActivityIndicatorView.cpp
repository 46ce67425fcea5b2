/*
 * Draws a spinner of twelve spokes and drives it with a repeating main-run-loop timer that
 * advances step_ and asks for a redraw. Whether the timer exists is the animating state:
 * startAnimating makes it at most once, and stopAnimating and the destructor invalidate it. The
 * style sets both the side length (37 or 20) and the default colour.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>

namespace pf {

namespace {

constexpr int kSpokes = 12;

double sideFor(ActivityIndicatorViewStyle style) { return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20; }

Color colorFor(ActivityIndicatorViewStyle style)
{
    return style == ActivityIndicatorViewStyle::Gray ? Color::gray() : Color::white();
}

} // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(0, 0, sideFor(style), sideFor(style)))
    , style_(style)
    , color_(colorFor(style))
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Starts hidden, since it is not animating and hidesWhenStopped_ starts true.
    setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView()
{
    if (timer_)
        timer_->invalidate();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style)
{
    style_ = style;
    color_ = colorFor(style);
    Rect f = frame();
    // Keeps the origin and resizes to the new style's side.
    setFrame(Rect(f.x(), f.y(), sideFor(style), sideFor(style)));
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    hidesWhenStopped_ = hides;
    // While animating, visibility is left alone; the setting takes effect at the next stop.
    if (!isAnimating())
        setHidden(hides);
}

void ActivityIndicatorView::setColor(const Color& color)
{
    color_ = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating()
{
    // The view is shown even when it is already animating; only the timer is not made again.
    setHidden(false);
    if (timer_)
        return;
    // The timer holds the view weakly, so a view that is gone makes a tick do nothing.
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::timerWithTimeInterval(1.0 / kSpokes, true, [weak](Timer&) {
        if (auto view = std::static_pointer_cast<ActivityIndicatorView>(weak.lock())) {
            view->step_ = (view->step_ + 1) % kSpokes;
            view->setNeedsDisplay();
        }
    });
    RunLoop::main().addTimer(timer_, kRunLoopCommonModes);
}

void ActivityIndicatorView::stopAnimating()
{
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (hidesWhenStopped_)
        setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return { sideFor(style_), sideFor(style_) }; }

void ActivityIndicatorView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect box = bounds();
    double radius = std::min(box.width(), box.height()) / 2;
    context.setLineWidth(radius * 0.22);
    context.setLineCap(GraphicsContext::LineCap::Round);
    for (int i = 0; i < kSpokes; ++i) {
        // The current spoke is brightest, the ones behind it fade.
        int age = (step_ - i + kSpokes) % kSpokes;
        // A quarter turn back puts spoke 0 along negative y.
        double angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        double c = std::cos(angle), s = std::sin(angle);
        // Alpha falls from the full colour alpha at age 0 to 30% of it at age 11.
        context.setStrokeColor(color_.withAlpha(color_.a * (1.0 - 0.7 * age / (kSpokes - 1))));
        context.beginPath();
        // Each spoke runs from 50% to 90% of the radius.
        context.moveToPoint(box.midX() + c * radius * 0.5, box.midY() + s * radius * 0.5);
        context.addLineToPoint(box.midX() + c * radius * 0.9, box.midY() + s * radius * 0.9);
        context.strokePath();
    }
}

} // namespace pf
