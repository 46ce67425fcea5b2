#pragma once

#include <functional>
#include <memory>

namespace pf {

class RunLoop;

// A timer that fires on the run loop it is scheduled on, once or repeating, at times measured on
// pf::Clock::monotonic() (so virtual time drives it in tests). A repeating timer that fell behind
// fires once and keeps its schedule. The run loop retains a scheduled timer until it is invalidated
// (a one-shot timer invalidates itself after firing); invalidating releases the block, so a block
// that captures its owner does not keep it alive for ever. A timer belongs to the first run loop it
// is added to; adding it to another loop does nothing. Every operation may be called from any thread.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Not scheduled: add it to a run loop. The first fire time is now + seconds. A repeating timer's
    // interval is at least 0.1 ms, so a zero interval cannot spin the loop.
    static std::shared_ptr<Timer> timerWithTimeInterval(double seconds, bool repeats, Block block);
    // Scheduled on the current thread's run loop in the default mode.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);

    // Runs the block now, on the calling thread; a one-shot timer is then invalid, a repeating one
    // keeps its schedule. Does nothing on an invalid timer.
    void fire();
    // Stops the timer for good, removes it from its run loop and releases its block.
    void invalidate();
    bool isValid() const;
    bool repeats() const;
    double timeInterval() const;
    // The next fire time in Clock::monotonic() seconds; setting it reschedules the timer.
    double fireTime() const;
    void setFireTime(double monotonicSeconds);

    struct State;
    explicit Timer(std::shared_ptr<State> state);

private:
    friend class RunLoop;
    std::shared_ptr<State> state_;
};

} // namespace pf
