/*
 * Recognizes a one-finger horizontal zig-zag by feeding each move's horizontal step through
 * nextState, a small state machine that tracks the current leg's length in distanceMoved_. State 0
 * waits for the first step, states 1 to 4 are the four legs, and the gesture is recognized only if
 * the touch ends in state 4. More than one touch at the start fails it, and so do a vertical step
 * over the limit, a turn after too short a leg, or a fifth leg. Cancel and reset return to state
 * 0.
 */
#include "bannerads/BRXImpressionTicketGestureRecognizer.h"

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <cmath>

namespace {

// The sum is truncated at every step, so fractions are lost; e.g. 14 + 0.9 gives 14, not 15.
unsigned added(unsigned distance, float dx) { return unsigned(float(distance) + std::fabs(dx)); }

} // namespace

int BRXImpressionTicketGestureRecognizer::nextState(int state, float dx, unsigned& distance)
{
    // Even legs run right, odd legs left; a turn needs a long enough leg behind it.
    auto turn = [&](int next) {
        // A turn is refused when the finished leg is under kMinimumLeg; otherwise the new leg
        // starts at this step's length, e.g. after 16 points right, a step of -3 moves to state 2
        // with distance 3.
        if (distance < kMinimumLeg)
            return -1;
        distance = added(0, dx);
        return next;
    };
    switch (state) {
    case 0:
        // A zero step here still starts the first, rightward leg.
        if (dx < 0)
            return -1;
        distance = added(distance, dx);
        return 1;
    case 1:
        // A zero step continues the current leg in every state and never counts as a turn.
        return dx >= 0 ? (distance = added(distance, dx), 1) : turn(2);
    case 2:
        return dx <= 0 ? (distance = added(distance, dx), 2) : turn(3);
    case 3:
        return dx >= 0 ? (distance = added(distance, dx), 3) : turn(4);
    case 4:
        // State 4 has no further turn, so a rightward step fails the gesture.
        return dx <= 0 ? (distance = added(distance, dx), 4) : -1;
    default:
        return -1;
    }
}

bool BRXImpressionTicketGestureRecognizer::failed() const { return state() == pf::GestureRecognizerState::Failed; }

void BRXImpressionTicketGestureRecognizer::reset()
{
    gestureState_ = 0;
    distanceMoved_ = 0;
}

void BRXImpressionTicketGestureRecognizer::touchesBegan(const pf::TouchSet& touches)
{
    // Only the begin event's touch count is checked; later moves read just the first touch.
    if (touches.size() != 1)
        setState(pf::GestureRecognizerState::Failed);
}

void BRXImpressionTicketGestureRecognizer::touchesMoved(const pf::TouchSet& touches)
{
    if (failed() || touches.empty())
        return;
    auto view = this->view();
    const pf::Touch& touch = *touches.front();
    pf::Point now = touch.locationInView(view.get());
    pf::Point before = touch.previousLocationInView(view.get());
    // Both steps come from one touch's previous and current position in the recognizer's view, so
    // each is the motion of a single event.
    float dx = float(now.x - before.x);
    float dy = float(now.y - before.y);
    if (std::fabs(dy) > kMaximumVerticalStep) {
        setState(pf::GestureRecognizerState::Failed);
        return;
    }
    int next = nextState(gestureState_, dx, distanceMoved_);
    if (next < 0) {
        setState(pf::GestureRecognizerState::Failed);
        return;
    }
    gestureState_ = next;
}

void BRXImpressionTicketGestureRecognizer::touchesEnded(const pf::TouchSet&)
{
    // Ending before the fourth leg has started fails the gesture.
    if (state() == pf::GestureRecognizerState::Possible && gestureState_ == 4) {
        setState(pf::GestureRecognizerState::Recognized);
        return;
    }
    setState(pf::GestureRecognizerState::Failed);
    gestureState_ = 0;
}

void BRXImpressionTicketGestureRecognizer::touchesCancelled(const pf::TouchSet&)
{
    setState(pf::GestureRecognizerState::Failed);
    reset();
}
