/*
 * Keeps an ordered list of targets, each with an event mask, and turns touches into control events
 * sent to them. Touch handling follows one gesture from began to ended or cancelled, reading only
 * the first touch of each set, updating highlight and the inside flag before sending. The enabled,
 * selected and highlighted setters call stateDidChange only on a real change, and state() packs
 * those flags into ControlState bits.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace pf {

void Control::addTarget(Selector<Control&> action, const void* target, unsigned events)
{
    // The target pointer is only compared when targets are removed; it is never dereferenced.
    targets_.push_back({ std::move(action), {}, target, events });
}

void Control::addAction(Action action, unsigned events)
{
    targets_.push_back({ {}, std::move(action), nullptr, events });
}

void Control::removeTarget_forControlEvents(const void* target, unsigned events)
{
    for (auto& t : targets_) {
        // Example: a target on TouchDown|TouchUpInside that has TouchDown removed keeps
        // TouchUpInside; removing both makes its mask zero and the next step erases it.
        if (!target || t.target == target)
            t.events &= ~events;
    }
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                   targets_.end());
}

unsigned Control::allControlEvents() const
{
    unsigned events = 0;
    for (const auto& t : targets_)
        events |= t.events;
    return events;
}

void Control::sendActionsForControlEvents(unsigned events)
{
    // An action may change the targets (or drop the last reference to this control).
    auto self = shared_from_this();
    // Because dispatch walks this copy, targets added during dispatch first run on the next send.
    auto targets = targets_;
    for (const auto& t : targets) {
        if (!(t.events & events))
            continue;
        if (t.block)
            t.block(*this);
        else
            t.selector(*this);
    }
}

void Control::setEnabled(bool enabled)
{
    // A repeated value does nothing, so subclasses do not redraw needlessly.
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const
{
    // Example: highlighted and disabled give 1 | 2 = 3.
    unsigned state = ControlStateNormal;
    if (highlighted_)
        state |= ControlStateHighlighted;
    if (!enabled_)
        state |= ControlStateDisabled;
    if (selected_)
        state |= ControlStateSelected;
    return state;
}

std::shared_ptr<View> Control::hitTest(Point point)
{
    if (!enabled_)
        return nullptr;
    return View::hitTest(point);
}

bool Control::withinSlop(const Touch& touch) const
{
    Point p = touch.locationInView(this);
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).containsPoint(p);
}

void Control::touchesBegan(const TouchSet& touches)
{
    if (!enabled_ || touches.empty())
        return;
    tracking_ = true;
    touchInside_ = true;
    setHighlighted(true);
    unsigned events = ControlEventTouchDown;
    // A second or later tap in a row adds touch-down-repeat to touch-down.
    if (touches.front()->tapCount() > 1)
        events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches)
{
    if (!tracking_ || touches.empty())
        return;
    bool inside = withinSlop(*touches.front());
    unsigned events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Enter and exit are sent only on the move that crosses the slop edge.
    if (inside != touchInside_)
        events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    touchInside_ = inside;
    setHighlighted(inside);
    sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches)
{
    if (!tracking_ || touches.empty())
        return;
    bool inside = withinSlop(*touches.front());
    tracking_ = false;
    touchInside_ = inside;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&)
{
    if (!tracking_)
        return;
    // The gesture is over: tracking and the inside flag both clear and the highlight goes off
    // before the cancel event is sent.
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

} // namespace pf
