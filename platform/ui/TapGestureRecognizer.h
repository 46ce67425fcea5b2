#pragma once

#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

namespace pf {

class Timer;

// Recognised when the required number of fingers tap the required number of times: each tap's
// fingers come down and lift without moving more than kAllowableMovement points, and each next
// tap begins within kMaximumTapInterval seconds of the last lift (else it fails then, on the
// virtual clock in tests). A single-tap recogniser made to wait for a double-tap one to fail
// (requireGestureRecognizerToFail) is recognised only once the second tap has not come.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kAllowableMovement = 10;
    static constexpr double kMaximumTapInterval = 0.35;

    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = std::max(1, taps); }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = std::max(1, touches); }

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;

private:
    void failAfter(double seconds);
    void stopTimer();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsDone_ = 0;
    size_t fingersThisTap_ = 0;
    Point start_; // where the current tap began, in window coordinates
    std::shared_ptr<Timer> timer_;
};

} // namespace pf
