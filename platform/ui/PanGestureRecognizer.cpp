/*
 * Tracks a drag as the centroid of its touches, in window coordinates, minus an origin. It keeps
 * timed samples of that centroid to measure velocity. The touch callbacks move the origin and the
 * samples as fingers come and go, and they move the state from Possible to Began, Changed, Ended
 * or Cancelled, or to Failed. Translation and velocity are converted into a view's coordinates as
 * vectors only when they are asked for.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace pf {

Point PanGestureRecognizer::windowTranslation() const
{
    Point now = locationInView(nullptr);
    return { now.x - origin_.x, now.y - origin_.y };
}

Point PanGestureRecognizer::toView(Point vector, const View* view) const
{
    if (!view)
        return vector;
    auto window = view->window();
    // Two points are converted and their difference is taken, so the view's offset and scrolling
    // cancel out and only rotation or scale applies.
    Point a = view->convertPoint_fromView({ 0, 0 }, window.get());
    Point b = view->convertPoint_fromView(vector, window.get());
    return { b.x - a.x, b.y - a.y };
}

Point PanGestureRecognizer::translationInView(const View* view) const { return toView(windowTranslation(), view); }

void PanGestureRecognizer::setTranslation_inView(Point translation, const View* view)
{
    // The translation given in the view, turned into window points.
    Point inWindow = translation;
    if (view) {
        auto window = view->window();
        Point a = view->convertPoint_toView({ 0, 0 }, window.get());
        Point b = view->convertPoint_toView(translation, window.get());
        inWindow = { b.x - a.x, b.y - a.y };
    }
    Point now = locationInView(nullptr);
    // The origin is chosen so that windowTranslation() returns exactly the given translation at
    // the current centroid.
    origin_ = { now.x - inWindow.x, now.y - inWindow.y };
}

Point PanGestureRecognizer::velocityInView(const View* view) const
{
    if (samples_.size() < 2)
        return {};
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    double dt = last.time - first.time;
    if (dt <= 0)
        return {};
    // The velocity is the slope from the oldest kept sample to the newest, so it spans roughly the
    // last kVelocityWindow seconds.
    return toView({ (last.location.x - first.location.x) / dt, (last.location.y - first.location.y) / dt }, view);
}

void PanGestureRecognizer::record()
{
    double now = Clock::monotonic();
    samples_.push_back({ now, locationInView(nullptr) });
    // Samples are dropped only while the second one is also outside the window, so the oldest kept
    // sample is the last one at or before the window's start. For example, with samples at 0,
    // 0.05, 0.12 and 0.2 and now equal to 0.2, only the sample at 0 goes, and the velocity spans
    // 0.15 seconds. At least two samples are always kept.
    while (samples_.size() > 2 && now - samples_[1].time >= kVelocityWindow)
        samples_.pop_front();
}

void PanGestureRecognizer::touchesBegan(const TouchSet&)
{
    if (activeTouches().size() > maximumTouches_) {
        // An extra finger fails the gesture only before it begins; a pan already under way ignores
        // it.
        if (state() == GestureRecognizerState::Possible)
            setState(GestureRecognizerState::Failed);
        return;
    }
    // Another finger moves the centroid: the translation goes on from where it was.
    Point before = windowTranslation();
    // The first finger down starts the translation at zero from where it landed.
    if (activeTouches().size() == 1 && state() == GestureRecognizerState::Possible)
        before = {};
    Point now = locationInView(nullptr);
    origin_ = { now.x - before.x, now.y - before.y };
    // The samples restart, so the velocity does not span the jump in the centroid.
    samples_.clear();
    record();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&)
{
    record();
    if (state() == GestureRecognizerState::Possible) {
        Point t = windowTranslation();
        // For example, a move of (6, 8) has length 10 and reaches kHysteresis, so the gesture
        // begins.
        if (activeTouches().size() >= minimumTouches_ && std::hypot(t.x, t.y) >= kHysteresis)
            setState(GestureRecognizerState::Began);
        return;
    }
    setState(GestureRecognizerState::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet&)
{
    if (!activeTouches().empty()) {
        // A finger of several lifted: the translation goes on from where it was.
        Point last = samples_.empty() ? origin_ : samples_.back().location;
        // The translation is measured at the centroid before the lift and then kept across the
        // jump. For example, with the last sample at (100, 100) and the origin at (80, 100), the
        // translation is (20, 0). A new centroid of (130, 100) moves the origin to (110, 100), so
        // the translation is still (20, 0).
        Point before { last.x - origin_.x, last.y - origin_.y };
        Point now = locationInView(nullptr);
        origin_ = { now.x - before.x, now.y - before.y };
        samples_.clear();
        record();
        return;
    }
    record();
    // When the last finger lifts, a drag that never reached the hysteresis fails instead of
    // ending.
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed : GestureRecognizerState::Ended);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&)
{
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed : GestureRecognizerState::Cancelled);
}

void PanGestureRecognizer::reset()
{
    samples_.clear();
    origin_ = {};
}

} // namespace pf
