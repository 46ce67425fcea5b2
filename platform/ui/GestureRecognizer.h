#pragma once

#include "platform/foundation/Selector.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

#include <functional>
#include <optional>
#include <memory>
#include <vector>

namespace pf {

class GestureRecognizer;
class View;

// Where a recogniser is: possible until it knows; a discrete gesture (a tap) goes straight to
// Ended (recognised) or Failed; a continuous one (pan, pinch) goes Began, Changed..., then Ended or
// Cancelled.
enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

// Asked by a recogniser; every operation has a default.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Asked as it leaves Possible to begin or be recognised; NO makes it fail.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    // Asked for each new touch; NO keeps the touch from it.
    virtual bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, Touch&) { return true; }
    // Two recognisers run together when either one's delegate allows it.
    virtual bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&)
    {
        return false;
    }
};

// Turns the touches of the view it is attached to (and of the view's descendants) into a gesture,
// telling its targets as its state changes. A subclass reads touches in the four touch hooks and
// sets the state; reset() clears it once the gesture is over and its touches have lifted.
//
// Touches reach the recognisers before the views. Rules, as the platform keeps them:
// - a recogniser that must wait for another to fail (requireGestureRecognizerToFail) holds its
//   recognition while that one is still possible, and fails when that one is recognised;
// - when one recogniser begins or is recognised, the others on the same touches fail unless a
//   delegate lets them run together; one cannot begin while another such is running;
// - cancelsTouchesInView (on by default): once recognised, the views get touchesCancelled for its
//   touches and no more of their events.
//
// Made with std::make_shared (or a subclass's); the view holds it. Main thread only.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer();
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // ---- Targets: told when the state becomes Began, Changed, Ended or Cancelled.
    template <class T>
    void addTarget_action(const std::shared_ptr<T>& target, void (T::*action)(GestureRecognizer&))
    {
        targets_.push_back({ Selector<GestureRecognizer&>(std::weak_ptr<T>(target), action), nullptr });
    }
    void addAction(Action action) { targets_.push_back({ {}, std::move(action) }); }

    GestureRecognizerState state() const { return state_; }
    std::shared_ptr<View> view() const;
    bool isEnabled() const { return enabled_; }
    // Disabling a recogniser in the middle of a gesture cancels (or fails) it.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    // Not owned: the delegate must outlive the recogniser or be cleared.
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // ---- Where: the centroid of its touches down (or of the last ones when they have lifted).
    Point locationInView(const View* view) const;
    size_t numberOfTouches() const { return touches_.size(); }
    Point locationOfTouch_inView(size_t index, const View* view) const;

    // ---- For subclasses
    // Moves the state on (the rules above apply); the targets are told.
    void setState(GestureRecognizerState state);
    virtual void touchesBegan(const TouchSet& /*touches*/) { }
    virtual void touchesMoved(const TouchSet& /*touches*/) { }
    virtual void touchesEnded(const TouchSet& /*touches*/) { }
    virtual void touchesCancelled(const TouchSet& /*touches*/) { }
    virtual void reset() { }
    // The touches it follows, down now.
    const TouchSet& activeTouches() const { return touches_; }

    // ---- Used by the application's touch handling
    // Offers a new touch (true: the recogniser follows it).
    bool offerTouch(const std::shared_ptr<Touch>& touch);
    void deliver(const std::shared_ptr<Touch>& touch);
    // True while a recognition of this one keeps the views from the touch.
    bool hasClaimedTouches() const { return claimed_; }
    void attachToView(View* view);
    // Runs the state rules for every recogniser that took part (after a touch or a timer).
    static void settle();

private:
    struct Target {
        Selector<GestureRecognizer&> selector;
        Action block;
    };
    void apply(GestureRecognizerState state);
    bool isActive() const
    {
        return state_ == GestureRecognizerState::Began || state_ == GestureRecognizerState::Changed;
    }
    bool runsWith(GestureRecognizer& other);
    void sendActions();

    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    std::weak_ptr<View> view_;
    View* viewPointer_ = nullptr;
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool engaged_ = false; // took a touch since the last reset
    bool claimed_ = false;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::optional<GestureRecognizerState> held_; // a recognition waiting for others to fail
    TouchSet touches_;
    Point lastLocation_; // in window coordinates
};

} // namespace pf
