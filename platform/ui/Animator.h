#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pf {

class Animation;
class Layer;
class RunLoop;
class Timer;

// Moves every layer animation along pf::Clock::monotonic(). tick() reports, in time order, each
// animation that has started or ended since the last tick (the delegate first, then the block
// completion); at equal times in the order the animations were added. While a report runs, the
// current time is that event's time, so an animation started from a completion begins where
// its predecessor ended even when one tick covers both; a tick runs until nothing is left due.
//
// It ticks when a view tree is rendered, whenever a test or host asks, and either from a run
// loop's frame timer (driveFromRunLoop) or, without one, each time virtual time is advanced on
// the thread that first used it (normally the main thread). All UI work is on one thread; the
// animator is not thread-safe.
class Animator {
public:
    static Animator& shared();

    void tick();
    // The time presentation values are computed at: the event being reported during a tick,
    // otherwise Clock::monotonic().
    double currentTime() const;
    // True when some animation is still pending or running (a frame timer can stop otherwise).
    bool hasActiveAnimations() const;
    // When the animations next need a frame drawn: now while one runs or has a block queued for the
    // tick, the earliest start while all wait for theirs (delayed ones), none without animations.
    std::optional<double> nextFrameTime() const;
    // Runs a block at the next tick (completions of animation blocks that animated nothing).
    void runAtNextTick(std::function<void()> block);

    // Ties the animator to a run loop (the main one, from its thread): while anything is
    // pending, running or queued, a 60 Hz timer on that loop, in the common modes, ticks it, and
    // advancing virtual time no longer ticks it directly. Null unties it.
    void driveFromRunLoop(RunLoop* loop);

    // Internal: a layer got an animation; an animation was removed before it ended.
    void track(const std::shared_ptr<Layer>& layer);
    void reportRemoved(const std::shared_ptr<Animation>& animation);
    std::uint64_t nextSequence() { return ++sequence_; }

private:
    Animator();
    void runQueued();
    // Schedules the frame timer when driven from a run loop and it is not running.
    void wantFrames();

    std::vector<std::weak_ptr<Layer>> layers_;
    std::vector<std::function<void()>> queued_;
    std::uint64_t sequence_ = 0;
    bool ticking_ = false;
    bool inEvent_ = false;
    double eventTime_ = 0;
    RunLoop* loop_ = nullptr;
    std::shared_ptr<Timer> frameTimer_;
};

} // namespace pf
