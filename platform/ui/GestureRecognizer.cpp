/*
 * Runs the recognisers' shared state machine. offerTouch admits touches and records the recogniser
 * in a process-wide registry. deliver routes each touch phase to the subclass hooks, which call
 * setState. setState checks the delegate, the must-fail requirements and competing recognisers on
 * the same touches; it then calls apply, which stores the state, releases or fails waiting
 * recognisers and notifies the targets. settle, run after each touch or timer, returns finished
 * recognisers whose touches have lifted to Possible and drops them from the registry.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace pf {

namespace {

// The recognisers that took a touch and have not been reset since.
std::vector<std::weak_ptr<GestureRecognizer>>& engaged()
{
    // Weak entries, so the registry never keeps a recogniser alive. The list is created once and
    // never freed.
    static auto* list = new std::vector<std::weak_ptr<GestureRecognizer>>;
    return *list;
}

// A strong snapshot, so callbacks may change the registry or drop their last owner while the
// caller iterates.
std::vector<std::shared_ptr<GestureRecognizer>> engagedNow()
{
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const auto& weak : engaged())
        if (auto strong = weak.lock())
            out.push_back(std::move(strong));
    return out;
}

bool isFinal(GestureRecognizerState state)
{
    return state == GestureRecognizerState::Ended || state == GestureRecognizerState::Cancelled
           || state == GestureRecognizerState::Failed;
}

} // namespace

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::~GestureRecognizer() = default;

std::shared_ptr<View> GestureRecognizer::view() const { return view_.lock(); }

void GestureRecognizer::attachToView(View* view)
{
    // view() is empty when the view is not owned by a shared_ptr; viewPointer_ still lets the
    // recogniser take touches then.
    viewPointer_ = view;
    view_ = view ? view->weak_from_this() : std::weak_ptr<View>();
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (enabled)
        return;
    // A running gesture is cancelled, and one still deciding on touches fails; the touches are
    // then dropped so settle can reset it at once.
    if (isActive())
        setState(GestureRecognizerState::Cancelled);
    else if (state_ == GestureRecognizerState::Possible && engaged_)
        setState(GestureRecognizerState::Failed);
    touches_.clear();
    settle();
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    if (other && other.get() != this)
        mustFail_.push_back(other);
}

// ---- Locations

Point GestureRecognizer::locationInView(const View* view) const
{
    // With no touches down, the last centroid (window coordinates) is converted into the given
    // view; a null view gets it as stored.
    if (touches_.empty()) {
        auto mine = this->view();
        auto window = mine ? mine->window() : nullptr;
        if (!view)
            return lastLocation_;
        return view->convertPoint_fromView(lastLocation_, window.get());
    }
    Point sum;
    for (const auto& touch : touches_) {
        Point p = touch->locationInView(view);
        sum.x += p.x, sum.y += p.y;
    }
    // Example: touches at (0,0) and (10,20) give (5,10).
    return { sum.x / double(touches_.size()), sum.y / double(touches_.size()) };
}

Point GestureRecognizer::locationOfTouch_inView(size_t index, const View* view) const
{
    // An index past the touches gives the origin.
    return index < touches_.size() ? touches_[index]->locationInView(view) : Point();
}

// ---- Touches

bool GestureRecognizer::offerTouch(const std::shared_ptr<Touch>& touch)
{
    // Refused while disabled, while a recognition is held, after a final state, or before any
    // attach.
    if (!enabled_ || held_ || isFinal(state_) || !viewPointer_)
        return false;
    if (delegate_ && !delegate_->gestureRecognizer_shouldReceiveTouch(*this, *touch))
        return false;
    touches_.push_back(touch);
    // Registered once per gesture; engaged_ stays set until settle resets it.
    if (!engaged_) {
        engaged_ = true;
        engaged().push_back(weak_from_this());
    }
    return true;
}

void GestureRecognizer::deliver(const std::shared_ptr<Touch>& touch)
{
    auto it = std::find(touches_.begin(), touches_.end(), touch);
    if (it == touches_.end())
        return;
    TouchPhase phase = touch->phase();
    bool lifting = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    // Removed before the hook runs, so activeTouches no longer holds the lifting touch.
    if (lifting)
        touches_.erase(it); // the location stays the centroid of the last movement
    // A hook may drop the last owner of this recogniser.
    auto keep = shared_from_this();
    // Once final or held, touches are still tracked but the hooks are skipped.
    if (isFinal(state_) || held_)
        return;
    switch (phase) {
    case TouchPhase::Began: touchesBegan({ touch }); break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: touchesMoved({ touch }); break;
    case TouchPhase::Ended: touchesEnded({ touch }); break;
    case TouchPhase::Cancelled: touchesCancelled({ touch }); break;
    }
    if (!lifting && !touches_.empty())
        lastLocation_ = locationInView(nullptr);
}

// ---- States

bool GestureRecognizer::runsWith(GestureRecognizer& other)
{
    // Symmetric: either side's delegate can allow the pair.
    return (delegate_ && delegate_->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
           || (other.delegate_ && other.delegate_->gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this));
}

namespace {

bool shareTouches(const GestureRecognizer& a, const GestureRecognizer& b)
{
    // When either has lifted its touches, they are treated as having shared them.
    if (a.activeTouches().empty() || b.activeTouches().empty())
        return true; // lifted: the same touch sequence ended for both
    for (const auto& t : a.activeTouches())
        if (std::find(b.activeTouches().begin(), b.activeTouches().end(), t) != b.activeTouches().end())
            return true;
    return false;
}

} // namespace

void GestureRecognizer::setState(GestureRecognizerState state)
{
    auto keep = shared_from_this();
    // Only Possible to Began or Ended passes the delegate, must-fail and competitor checks.
    bool recognising = state_ == GestureRecognizerState::Possible
                       && (state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended);
    if (!recognising) {
        // Failed is taken from any non-final state; Changed, Ended and Cancelled only while
        // running. Anything else is dropped, such as Changed from Possible.
        if (state == GestureRecognizerState::Failed && !isFinal(state_))
            apply(state);
        else if (isActive() && state != GestureRecognizerState::Possible && state != GestureRecognizerState::Began)
            apply(state);
        return;
    }
    if (delegate_ && !delegate_->gestureRecognizerShouldBegin(*this)) {
        apply(GestureRecognizerState::Failed);
        return;
    }
    // A requirement that has not taken touches is skipped. One already recognised makes this fail;
    // the first one still Possible parks the wanted state in held_ until it fails.
    for (const auto& weak : mustFail_) {
        auto other = weak.lock();
        if (!other || !other->engaged_)
            continue;
        if (other->isActive() || other->state_ == GestureRecognizerState::Ended) {
            apply(GestureRecognizerState::Failed);
            return;
        }
        if (other->state_ == GestureRecognizerState::Possible) {
            held_ = state;
            return;
        }
    }
    // Taken before apply, so the competitors failed below are the same set that was checked.
    auto others = engagedNow();
    for (const auto& other : others) {
        if (other.get() != this && other->isActive() && shareTouches(*this, *other) && !runsWith(*other)) {
            apply(GestureRecognizerState::Failed);
            return;
        }
    }
    apply(state);
    // Having won, it fails the competitors still deciding on the same touches.
    for (const auto& other : others) {
        if (other.get() != this && other->state_ == GestureRecognizerState::Possible && shareTouches(*this, *other)
            && !runsWith(*other))
            other->apply(GestureRecognizerState::Failed);
    }
}

void GestureRecognizer::apply(GestureRecognizerState state)
{
    auto keep = shared_from_this();
    // Unconditional: the rules are checked by setState.
    state_ = state;
    held_.reset();
    // A failure retries the held recognitions of those waiting on this one; setState may hold them
    // again on another requirement. Targets are not told of failures.
    if (state == GestureRecognizerState::Failed) {
        // Those waiting for this one to fail try again.
        for (const auto& other : engagedNow()) {
            if (!other->held_)
                continue;
            bool waits = std::any_of(other->mustFail_.begin(), other->mustFail_.end(),
                                     [this](const std::weak_ptr<GestureRecognizer>& w) { return w.lock().get() == this; });
            if (waits) {
                auto wanted = *other->held_;
                other->held_.reset();
                other->setState(wanted);
            }
        }
        return;
    }
    // claimed_ is what keeps the views from these touches.
    if ((state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended) && cancelsTouchesInView_)
        claimed_ = true;
    if (state == GestureRecognizerState::Began || state == GestureRecognizerState::Ended) {
        // Those waiting for this one to fail cannot be recognised now.
        for (const auto& other : engagedNow()) {
            bool waits = std::any_of(other->mustFail_.begin(), other->mustFail_.end(),
                                     [this](const std::weak_ptr<GestureRecognizer>& w) { return w.lock().get() == this; });
            if (waits && !isFinal(other->state_))
                other->apply(GestureRecognizerState::Failed);
        }
    }
    sendActions();
}

void GestureRecognizer::sendActions()
{
    // A copy, so an action may add targets while this loop runs.
    auto targets = targets_;
    for (auto& target : targets) {
        if (target.block)
            target.block(*this);
        else
            target.selector(*this);
    }
}

void GestureRecognizer::settle()
{
    auto& list = engaged();
    // Only recognisers that are final and have no touches down are reset; the others stay engaged.
    for (const auto& recognizer : engagedNow()) {
        if (isFinal(recognizer->state_) && recognizer->touches_.empty()) {
            recognizer->state_ = GestureRecognizerState::Possible;
            recognizer->engaged_ = false;
            recognizer->claimed_ = false;
            recognizer->held_.reset();
            recognizer->reset();
        }
    }
    // Drops dead entries and those just reset.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::weak_ptr<GestureRecognizer>& w) {
                                  auto r = w.lock();
                                  return !r || !r->engaged_;
                              }),
               list.end());
}

} // namespace pf
