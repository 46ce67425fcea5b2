#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace pf {

// Two fingers moving apart or together: begins once their distance has changed by kHysteresis
// points; the scale is the distance now over the distance when they came down (or since
// setScale); ends when a finger lifts. The velocity is in scale per second.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 8;

    double scale() const { return scale_; }
    // Restarts the scale from the given value at the current distance.
    void setScale(double scale);
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;

private:
    double distance() const;

    double startDistance_ = 0;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

} // namespace pf
