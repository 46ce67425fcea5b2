#pragma once

#include "platform/ui/GestureRecognizer.h"

// One finger drawn right, left, right and left again, each turn after at least 15 points and with
// no vertical step above 5 points: the gesture that shows an ad's debug text.
class BRXImpressionTicketGestureRecognizer : public pf::GestureRecognizer {
public:
    static constexpr unsigned kMinimumLeg = 15;
    static constexpr float kMaximumVerticalStep = 5.0f;

    int gestureState() const { return gestureState_; }
    void setGestureState(int state) { gestureState_ = state; }
    unsigned distanceMoved() const { return distanceMoved_; }
    void setDistanceMoved(unsigned distance) { distanceMoved_ = distance; }

    void reset() override;
    void touchesBegan(const pf::TouchSet& touches) override;
    void touchesMoved(const pf::TouchSet& touches) override;
    void touchesEnded(const pf::TouchSet& touches) override;
    void touchesCancelled(const pf::TouchSet& touches) override;

    // The zig-zag's next state after a horizontal step `dx` (points, positive right); -1: failed.
    // `distance` carries the current leg's length.
    static int nextState(int state, float dx, unsigned& distance);

private:
    bool failed() const;
    int gestureState_ = 0;
    unsigned distanceMoved_ = 0;
};
