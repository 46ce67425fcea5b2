#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class Timer;

// Run-loop modes are names. A source or timer added in a mode runs only while the loop runs in
// that mode; one added in the common modes runs in every mode marked common (the default mode and
// the UI-tracking mode).
inline const std::string kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline const std::string kRunLoopCommonModes = "kCFRunLoopCommonModes";
inline const std::string kTrackingRunLoopMode = "UITrackingRunLoopMode";

// One per thread, made on first use: waits in poll() on its file-descriptor sources and an eventfd
// for wake-ups, fires its timers (a heap ordered by fire time on pf::Clock, so virtual time drives
// them in tests) and runs blocks performed on it from any thread.
class RunLoop {
public:
    // The calling thread's run loop (made on first use) and the main thread's.
    static RunLoop& current();
    static RunLoop& main();
    // True on the thread whose loop is main().
    static bool isMainThread();

    // ---- Timers
    void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode = kDefaultRunLoopMode);

    // ---- File-descriptor sources: the callback gets poll()'s revents for the descriptor.
    using SourceId = std::uint64_t;
    SourceId addFileDescriptor(int fd, short events, std::function<void(short revents)> callback,
                               const std::string& mode = kRunLoopCommonModes);
    void setFileDescriptorEvents(SourceId id, short events);
    void removeFileDescriptor(SourceId id);

    // A source that never fires: while one is present, running the loop waits rather than
    // returning at once for lack of sources. Returns an id for removeKeepAliveSource.
    SourceId addKeepAliveSource(const std::string& mode = kDefaultRunLoopMode);
    void removeKeepAliveSource(SourceId id);

    // ---- Work from other threads
    // Queues a block to run on this loop's thread in the given modes, and wakes the loop.
    void perform(std::function<void()> block, const std::vector<std::string>& modes = { kRunLoopCommonModes });
    // Runs a block on this loop's thread and waits until it has run. On the loop's own thread the
    // block runs at once, inline.
    void performAndWait(std::function<void()> block, const std::vector<std::string>& modes = { kRunLoopCommonModes });

    // ---- Running (on the loop's own thread)
    enum class RunResult { Finished, Stopped, TimedOut, HandledSource };
    // Runs in a mode until the time limit, stop(), or (when asked) the first handled source, timer
    // or block. Returns Finished at once when the mode has no sources, timers or keep-alives.
    RunResult runInMode(const std::string& mode, double seconds, bool returnAfterSourceHandled);
    // Runs once in a mode: handles what is ready or waits until the limit for the first thing to
    // handle. False when the mode has nothing to wait for.
    bool runModeBeforeDate(const std::string& mode, Date limit);
    // Runs in the default mode until the date.
    void runUntilDate(Date limit);
    // Runs in the default mode until stopped.
    void run();
    // Makes the innermost run of this loop return; callable from any thread.
    void stop();
    // Wakes the loop from its wait so it re-checks its timers and sources; from any thread.
    void wakeUp();
    // The mode the loop is running in, empty when it is not running.
    std::string currentMode() const;

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Impl;

private:
    RunLoop();
    std::unique_ptr<Impl> impl_;
};

// A timer that fires on the run loop it is scheduled on, once or repeating, at times measured on
// pf::Clock::monotonic(). A repeating timer that fell behind fires once and keeps its schedule.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Not scheduled: add it to a run loop.
    static std::shared_ptr<Timer> timerWithTimeInterval(double seconds, bool repeats, Block block);
    // Scheduled on the current thread's run loop in the default mode.
    static std::shared_ptr<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);

    // Runs the block now; a one-shot timer is then invalid, a repeating one keeps its schedule.
    void fire();
    // Stops the timer for good and removes it from its run loop (from the loop's own thread).
    void invalidate();
    bool isValid() const;
    bool repeats() const;
    double timeInterval() const;
    // The next fire time in Clock::monotonic() seconds; setting it reschedules the timer.
    double fireTime() const;
    void setFireTime(double monotonicSeconds);

    struct State;
    explicit Timer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace pf
