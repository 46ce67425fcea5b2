#pragma once

#include "platform/ui/GestureRecognizer.h"

#include <deque>
#include <limits>

namespace pf {

// A drag: begins once its fingers (between the minimum and maximum number) have moved
// kHysteresis points from where they came down, changes as they move, ends when they lift. The
// translation counts from where the fingers came down; the velocity is measured over the last
// kVelocityWindow seconds of movement (points per second).
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;
    static constexpr double kVelocityWindow = 0.1;

    size_t minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(size_t count) { minimumTouches_ = std::max<size_t>(1, count); }
    size_t maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(size_t count) { maximumTouches_ = count; }

    // In the coordinates of the view (its scrolling left out: only the vector counts).
    Point translationInView(const View* view) const;
    void setTranslation_inView(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;
    void reset() override;

private:
    struct Sample {
        double time;
        Point location; // window coordinates
    };
    Point windowTranslation() const;
    Point toView(Point vector, const View* view) const;
    void record();

    size_t minimumTouches_ = 1;
    size_t maximumTouches_ = std::numeric_limits<size_t>::max();
    Point origin_; // window coordinates the translation counts from
    std::deque<Sample> samples_;
};

} // namespace pf
