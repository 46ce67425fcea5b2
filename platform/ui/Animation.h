#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/AnimationValue.h"
#include "platform/ui/TimingFunction.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Animation;
struct LayerState;

// Told when an animation starts and stops (finished is false when it was removed or replaced
// before its end). Not retained by the animation.
class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation&) { }
    virtual void animationDidStop(Animation&, bool /*finished*/) { }
};

// An animation of one layer property, named by key path (see LayerState). Added to a layer with
// Layer::addAnimation; the Animator moves it along pf::Clock's monotonic time and reports its
// start and stop on the thread that ticks (the main thread).
class Animation : public std::enable_shared_from_this<Animation> {
public:
    enum class FillMode { Removed, Forwards, Backwards, Both };
    enum class State { Pending, Running, Stopped };

    virtual ~Animation() = default;

    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
    double duration() const { return duration_; }
    void setDuration(double seconds)
    {
        duration_ = seconds >= 0 && std::isfinite(seconds) ? seconds : 0;
        durationSet_ = true;
    }
    // False until a duration is set: such an animation takes the duration of the transaction it
    // is added in (see Transaction), else 0.25 s.
    bool hasDuration() const { return durationSet_; }
    // Absolute time on Clock::monotonic(); 0 means "when added to a layer".
    double beginTime() const { return beginTime_; }
    void setBeginTime(double t) { beginTime_ = t; }
    // The curve over the whole duration (linear when unset).
    const std::optional<TimingFunction>& timingFunction() const { return timing_; }
    void setTimingFunction(std::optional<TimingFunction> f) { timing_ = f; }
    double repeatCount() const { return repeatCount_; }
    void setRepeatCount(double count) { repeatCount_ = count; } // INFINITY repeats for ever
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool on) { autoreverses_ = on; }
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode) { fillMode_ = mode; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool on) { removedOnCompletion_ = on; }

    std::shared_ptr<AnimationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

    // Arbitrary values carried with the animation (a completion handler's tag, for instance).
    void setValue_forKey(Value value, const std::string& key) { values_[key] = std::move(value); }
    Value valueForKey(const std::string& key) const;
    // Blocks carried the same way (the platform's animations carry closures as values).
    void setBlock_forKey(std::function<void()> block, const std::string& key) { blocks_[key] = std::move(block); }
    std::function<void()> blockForKey(const std::string& key) const;

    // ---- Run state, kept by the layer and the animator
    State state() const { return state_; }
    // The resolved begin time (valid once added).
    double startTime() const { return startTime_; }
    // Duration × repeats (× 2 when autoreversing); infinite for endless repeats.
    double activeDuration() const;
    // The eased fraction (0..1, beyond with overshooting curves) at a time; none when the
    // animation has no effect then (before its start without a backwards fill, or after its end
    // without a forwards fill).
    std::optional<double> progressAt(double time) const;
    // The property's value at an eased fraction; `model` is the value beneath the animation.
    virtual AnimationValue valueAt(double progress, const AnimationValue& model) const = 0;
    // Applies the animation's effect at a time to presentation values.
    void applyTo(LayerState& state, double time) const;
    // Applies it at an eased fraction: the property of the key path (groups apply their
    // animations at their own times).
    virtual void applyProgress(LayerState& state, double progress) const;
    // The eased fraction at a time since the start (a group's animations run on its time);
    // `stopped` is whether the animation has ended.
    std::optional<double> progressAtLocalTime(double local, bool stopped) const;

    // Internal: run by the layer and the animator.
    void markAdded(double now, std::uint64_t sequence);
    void markState(State s) { state_ = s; }
    std::uint64_t sequence() const { return sequence_; }
    // Run when the animation stops, after the delegate (block animations use it).
    void setStopHandler(std::function<void(bool)> handler) { stopHandler_ = std::move(handler); }
    // Run when the animation stops, after the stop handler (transactions use them).
    void addStopObserver(std::function<void(bool)> observer) { stopObservers_.push_back(std::move(observer)); }
    void reportStart();
    void reportStop(bool finished);

private:
    std::string keyPath_;
    double duration_ = 0.25;
    bool durationSet_ = false;
    double beginTime_ = 0;
    std::optional<TimingFunction> timing_;
    double repeatCount_ = 0;
    bool autoreverses_ = false;
    FillMode fillMode_ = FillMode::Removed;
    bool removedOnCompletion_ = true;
    std::weak_ptr<AnimationDelegate> delegate_;
    std::map<std::string, Value> values_;
    std::map<std::string, std::function<void()>> blocks_;
    State state_ = State::Pending;
    double startTime_ = 0;
    std::uint64_t sequence_ = 0;
    std::function<void(bool)> stopHandler_;
    std::vector<std::function<void(bool)>> stopObservers_;
};

} // namespace pf
