#pragma once

#include "platform/foundation/Selector.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <vector>

namespace pf {

// What happens to a control (bit flags, combined for one target).
enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x0FFFu,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// The state a control shows (bit flags; normal is none of them).
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

// A view that turns touches into control events and sends them to its targets.
//
// Tracking: a touch that begins on an enabled control highlights it and sends touch-down. While
// it moves, the control stays highlighted as long as the finger is within kTrackingSlop points of
// its bounds (drag-inside / drag-outside, with drag-enter and drag-exit on the crossings). Lifting
// the finger there sends touch-up-inside, farther away touch-up-outside.
//
// Targets: a member function bound weakly to its object (a target that is gone is not called), or
// a block. Actions run in the order they were added.
class Control : public View, public Responder {
public:
    static constexpr double kTrackingSlop = 70;

    using View::View;

    using Action = std::function<void(Control& sender)>;
    template <class T>
    void addTarget_action_forControlEvents(const std::shared_ptr<T>& target, void (T::*action)(Control&), unsigned events)
    {
        addTarget(Selector<Control&>(std::weak_ptr<T>(target), action), target.get(), events);
    }
    template <class T>
    void addTarget_action_forControlEvents(const std::shared_ptr<T>& target, void (T::*action)(), unsigned events)
    {
        addTarget(Selector<Control&>(std::weak_ptr<T>(target), [action](T& t, Control&) { (t.*action)(); }), target.get(),
                  events);
    }
    void addTarget(Selector<Control&> action, const void* target, unsigned events);
    // A block, not tied to any object's life.
    void addAction(Action action, unsigned events);
    // Removes the target's actions for those events (every target's when target is null).
    void removeTarget_forControlEvents(const void* target, unsigned events);
    // The events some target listens to.
    unsigned allControlEvents() const;
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

    // Disabled controls take no touches.
    std::shared_ptr<View> hitTest(Point point) override;

protected:
    // Called when the state changed, for subclasses to show it.
    virtual void stateDidChange() { }

private:
    struct Target {
        Selector<Control&> selector;
        Action block;
        const void* target;
        unsigned events;
    };
    bool withinSlop(const Touch& touch) const;

    std::vector<Target> targets_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
};

} // namespace pf
