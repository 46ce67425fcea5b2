/*
 * Implements an animation's timing and run state. progressAtLocalTime maps a time since the start
 * to an eased fraction, taking in repeats, autoreversal and fill mode, and applyTo writes the
 * value at that fraction into a layer's presentation state. markAdded, reportStart and reportStop
 * move the state from Pending to Running to Stopped. The stop report tells the delegate first,
 * then the one-shot stop handler, then the stop observers.
 */
#include "platform/ui/Animation.h"

#include "platform/ui/LayerState.h"

#include <utility>

namespace pf {

Value Animation::valueForKey(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

std::function<void()> Animation::blockForKey(const std::string& key) const
{
    auto it = blocks_.find(key);
    return it == blocks_.end() ? std::function<void()>() : it->second;
}

double Animation::activeDuration() const
{
    // A repeat count of zero or less counts as one cycle; duration 0.5 with 3 repeats and
    // autoreversing gives 3 s.
    double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
    return duration_ * repeats * (autoreverses_ ? 2 : 1);
}

std::optional<double> Animation::progressAt(double time) const
{
    return progressAtLocalTime(time - startTime_, state_ == State::Stopped);
}

void Animation::applyTo(LayerState& state, double time) const
{
    if (std::optional<double> progress = progressAt(time))
        applyProgress(state, *progress);
}

void Animation::applyProgress(LayerState& state, double progress) const
{
    // Properties that the layer state has no value for are left untouched.
    if (std::optional<AnimationValue> beneath = state.valueForKeyPath(keyPath_))
        state.setValueForKeyPath(keyPath_, valueAt(progress, *beneath));
}

std::optional<double> Animation::progressAtLocalTime(double local, bool stopped) const
{
    bool backwards = fillMode_ == FillMode::Backwards || fillMode_ == FillMode::Both;
    // Keeping the animation after completion also holds its final value, in the same way as a
    // forwards fill.
    bool forwards = fillMode_ == FillMode::Forwards || fillMode_ == FillMode::Both || !removedOnCompletion_;
    if (local < 0 && !backwards)
        return std::nullopt;
    double active = activeDuration();
    double fraction;
    if (local < 0) {
        fraction = 0;
    } else if (local >= active || duration_ <= 0) {
        // Once stopped, an animation with no forwards fill has no effect; until its stop is
        // reported, it still shows its end value.
        if (stopped && !forwards)
            return std::nullopt;
        // The end of the last cycle: the start again when autoreversing.
        fraction = autoreverses_ ? 0 : 1;
        // A fractional repeat count ends part way through a cycle: 2.5 repeats ends at fraction
        // 0.5.
        if (!autoreverses_ && repeatCount_ > 0 && repeatCount_ != std::floor(repeatCount_))
            fraction = repeatCount_ - std::floor(repeatCount_);
    } else {
        double cycle = local / duration_;
        if (autoreverses_) {
            double half = std::floor(cycle);
            fraction = cycle - half;
            // Odd cycles run backwards: at local 1.3 with duration 1, half is 1 and the fraction
            // is 1 − 0.3 = 0.7.
            if (std::fmod(half, 2) == 1)
                fraction = 1 - fraction; // the way back
        } else {
            fraction = cycle - std::floor(cycle);
        }
    }
    return timing_ ? timing_->evaluate(fraction) : fraction;
}

void Animation::markAdded(double now, std::uint64_t sequence)
{
    // A begin time of 0 means the moment of adding; a positive one is taken as the absolute start.
    startTime_ = beginTime_ > 0 ? beginTime_ : now;
    sequence_ = sequence;
    state_ = State::Pending;
}

void Animation::reportStart()
{
    state_ = State::Running;
    if (auto d = delegate())
        d->animationDidStart(*this);
}

void Animation::reportStop(bool finished)
{
    state_ = State::Stopped;
    auto self = shared_from_this(); // the handlers may drop the last other reference
    if (auto d = delegate())
        d->animationDidStop(*this, finished);
    if (stopHandler_) {
        // The handler is moved out and cleared before it is called, so it runs only once even if
        // the call re-enters.
        auto handler = std::move(stopHandler_);
        stopHandler_ = nullptr;
        handler(finished);
    }
    // The list is emptied before the calls, so observers added during them wait for a later stop.
    for (auto& observer : std::exchange(stopObservers_, {}))
        observer(finished);
}

} // namespace pf
