#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <vector>

namespace pf {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen (the desktop's mouse is one finger): where it is, where it was, its
// phase, and the view it first touched, which receives all of its events until it lifts.
class Touch {
public:
    TouchPhase phase() const { return phase_; }
    // Consecutive taps at about the same place count up: 1 for a single tap, 2 for a double tap.
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }

    // The location in a view's coordinates; a null view means the touch's window.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInWindow() const { return location_; }

    // ---- Set by the application as the finger moves
    void setPhase(TouchPhase phase) { phase_ = phase; }
    void moveTo(Point windowLocation, double timestamp);
    void attach(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view, int tapCount);

private:
    Point convert(Point windowPoint, const View* view) const;

    TouchPhase phase_ = TouchPhase::Began;
    Point location_, previous_;
    int tapCount_ = 1;
    double timestamp_ = 0;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

} // namespace pf
