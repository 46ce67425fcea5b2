/*
 * Recognises taps by counting fingers and lifts across touch events. Each touchesBegan cancels the
 * pending timer; touchesEnded counts a tap once every finger has lifted. A one-shot timer then
 * fails the gesture if a held finger or the next tap is too slow. reset clears the counters
 * between gestures.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include "platform/foundation/Timer.h"

#include <cmath>

namespace pf {

// Invalidates any pending timer so it cannot fire for a recogniser that is gone.
TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer()
{
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

void TapGestureRecognizer::failAfter(double seconds)
{
    stopTimer();
    // The timer holds only a weak reference; if the recogniser is destroyed first, the callback
    // does nothing.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = Timer::scheduledTimerWithTimeInterval(seconds, false, [weak](Timer&) {
        if (auto self = weak.lock()) {
            self->setState(GestureRecognizerState::Failed);
            GestureRecognizer::settle();
        }
    });
}

void TapGestureRecognizer::touchesBegan(const TouchSet&)
{
    stopTimer();
    if (activeTouches().size() == 1)
        start_ = locationInView(nullptr);
    // Keeps the most fingers down at once during this tap, so lifting one finger early does not
    // lower the count.
    fingersThisTap_ = std::max(fingersThisTap_, activeTouches().size());
    if (int(activeTouches().size()) > touchesRequired_)
        setState(GestureRecognizerState::Failed);
    else
        failAfter(kMaximumTapInterval * 2); // a finger held down is no tap
}

void TapGestureRecognizer::touchesMoved(const TouchSet&)
{
    Point now = locationInView(nullptr);
    // Only single-finger taps are checked for movement.
    if (fingersThisTap_ == 1 && std::hypot(now.x - start_.x, now.y - start_.y) > kAllowableMovement)
        setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet&)
{
    if (!activeTouches().empty())
        return;
    stopTimer();
    // A tap whose peak finger count differs from the requirement fails, whether more or fewer.
    if (int(fingersThisTap_) != touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    fingersThisTap_ = 0;
    // For a double tap, the first lift makes tapsDone_ 1 and starts a 0.35-second wait. The next
    // touchesBegan stops that timer, and the second lift reaches 2, so the gesture ends.
    if (++tapsDone_ >= tapsRequired_)
        setState(GestureRecognizerState::Ended);
    else
        failAfter(kMaximumTapInterval);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&) { setState(GestureRecognizerState::Failed); }

void TapGestureRecognizer::reset()
{
    stopTimer();
    tapsDone_ = 0;
    fingersThisTap_ = 0;
}

} // namespace pf
