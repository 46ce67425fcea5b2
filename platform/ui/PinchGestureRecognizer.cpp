/*
 * Measures a pinch as the distance between the first two active touches over a start distance. The
 * start distance is set when the second finger lands, or by setScale, so the scale continues from
 * its current value. Moves beyond the hysteresis begin the gesture and update the scale and a
 * per-second velocity. A lift ends or fails it, depending on whether it had begun.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include "platform/foundation/Clock.h"

#include <cmath>

namespace pf {

double PinchGestureRecognizer::distance() const
{
    if (activeTouches().size() < 2)
        return 0;
    // Only the first two touches count; touchesBegan fails the gesture before a third can matter.
    Point a = activeTouches()[0]->locationInWindow(), b = activeTouches()[1]->locationInWindow();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(double scale)
{
    double d = distance();
    // For example, a distance of 200 with scale 2 gives a start distance of 100, so d /
    // startDistance_ equals the new scale at once. With no pair down, or a non-positive scale,
    // only scale_ changes.
    if (d > 0 && scale > 0)
        startDistance_ = d / scale;
    scale_ = scale;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&)
{
    if (activeTouches().size() > 2) {
        if (state() == GestureRecognizerState::Possible)
            setState(GestureRecognizerState::Failed);
        return;
    }
    if (activeTouches().size() == 2) {
        // Dividing by scale_ (1 after reset) lets a new pair continue the current scale instead of
        // jumping back to 1.
        startDistance_ = distance() / scale_;
        lastTime_ = Clock::monotonic();
    }
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&)
{
    double d = distance();
    if (d <= 0 || startDistance_ <= 0)
        return;
    double now = Clock::monotonic();
    double scale = d / startDistance_;
    if (state() == GestureRecognizerState::Possible) {
        // For example, with a start distance of 100 and scale 1, a distance of 107 is ignored; 108
        // begins the gesture with scale 1.08.
        if (std::fabs(d - startDistance_ * scale_) < kHysteresis)
            return;
    }
    // Equal timestamps leave the previous velocity unchanged, avoiding a division by zero.
    if (now > lastTime_)
        velocity_ = (scale - scale_) / (now - lastTime_);
    lastTime_ = now;
    scale_ = scale;
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Began : GestureRecognizerState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&)
{
    if (state() == GestureRecognizerState::Possible) {
        // Before it begins, lifting one of two fingers waits; the gesture fails only once every
        // finger is up.
        if (activeTouches().empty())
            setState(GestureRecognizerState::Failed);
        return;
    }
    setState(GestureRecognizerState::Ended);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&)
{
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed : GestureRecognizerState::Cancelled);
}

void PinchGestureRecognizer::reset()
{
    startDistance_ = 0;
    scale_ = 1;
    velocity_ = 0;
}

} // namespace pf
