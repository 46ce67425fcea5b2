#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Timer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

// Run-loop modes are names. A source or timer added in a mode runs only while the loop runs in
// that mode; one added in the common modes runs in every mode marked common (the default mode and
// the UI-tracking mode). The names are never destroyed: threads still running while the process
// exits go on reading them.
inline const std::string& kDefaultRunLoopMode = *new std::string("kCFRunLoopDefaultMode");
inline const std::string& kRunLoopCommonModes = *new std::string("kCFRunLoopCommonModes");
inline const std::string& kTrackingRunLoopMode = *new std::string("UITrackingRunLoopMode");

// One per thread, made on first use: waits in poll() on its file-descriptor sources and a pipe
// for wake-ups (a pipe's wake-up is a synchronous one: see RunLoop.cpp), fires its timers (ordered by fire time on pf::Clock, so virtual time drives them in
// tests) and runs blocks performed on it from any thread.
//
// The main thread is the process's initial thread (the one that entered main()); its loop is main()
// whichever thread asks for it first, and it lives until the process ends.
//
// Virtual time: a loop never waits for virtual time to pass. When no timer is due it waits only for
// its descriptors and wake-ups; Clock::advance() wakes every loop so that timers which became due
// fire in the loop's next pass. A time limit given to runInMode() is measured on the same clock.
//
// Each pass of a run handles, in order: the timers that are due, the blocks performed for the mode
// (those queued before the pass began; later ones wait for the next pass), then one poll() of the
// mode's descriptors (not waiting when the pass handled something and blocks are queued again).
class RunLoop {
public:
    struct Impl;

    // The calling thread's run loop (made on first use) and the main thread's.
    static RunLoop& current();
    static RunLoop& main();
    // The calling thread's run loop as a shared handle that may outlive the thread: once the thread
    // has ended, blocks performed on it are dropped (performAndWait returns at once) and it has no
    // sources or timers any more.
    static std::shared_ptr<RunLoop> currentShared();
    // True on the main thread.
    static bool isMainThread();
    // True when called on this loop's own thread.
    bool isCurrent() const;

    // ---- Timers (from any thread)
    void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode = kDefaultRunLoopMode);

    // ---- File-descriptor sources: the callback gets poll()'s revents for the descriptor; events 0
    // leaves the source registered but not polled. From any thread.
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
    // Queues a block to run on this loop's thread in the given modes, and wakes the loop. A queued
    // block counts as something to run for: a loop with nothing else does not return Finished
    // before running it. Without modes, the block runs in the common modes.
    void perform(std::function<void()> block);
    void perform(std::function<void()> block, std::vector<std::string> modes);
    // Queues a block for the common modes like perform() but does not wake the loop: it runs in
    // the loop's next pass, whenever something else (a perform, a source, a timer) brings one
    // about, and before any block performed after it. For work nobody waits on.
    void performWithoutWaking(std::function<void()> block);
    // Runs a block on this loop's thread and waits until it has run. On the loop's own thread the
    // block runs at once, inline. Returns at once, without running it, when the loop's thread has ended.
    void performAndWait(std::function<void()> block, const std::vector<std::string>& modes = { kRunLoopCommonModes });

    // ---- Running (on the loop's own thread; from another thread these return at once, Finished)
    enum class RunResult { Finished, Stopped, TimedOut, HandledSource };
    // Runs in a mode until the time limit, stop(), or (when asked) the first pass that handled a
    // source, timer or block. Returns Finished at once when the mode has no sources, timers,
    // keep-alives or queued blocks. Handles what is ready at least once, even with a zero limit.
    RunResult runInMode(const std::string& mode, double seconds, bool returnAfterSourceHandled);
    // Runs once in a mode: handles what is ready or waits until the limit for the first thing to
    // handle. False when the mode has nothing to wait for.
    bool runModeBeforeDate(const std::string& mode, Date limit);
    // Runs in the default mode until the date, until stopped, or until the mode has nothing left.
    void runUntilDate(Date limit);
    // Runs in the default mode until stopped or until the mode has nothing left.
    void run();
    // Makes the innermost run of this loop return Stopped; callable from any thread. When the loop
    // is not running, its next run returns at once.
    void stop();
    // Wakes the loop from its wait so it re-checks its timers and sources; from any thread.
    void wakeUp();
    // The mode the loop is running in (the innermost run's), empty when it is not running.
    std::string currentMode() const;

    // ---- Spinning before sleeping
    // While a wake-up is expected soon (a reply to work handed to another thread is on its way),
    // waking a sleeping thread costs more than the work itself. While at least one SpinWhileWaiting
    // is held, a wait that would sleep first polls for a short while (kMaxSpinSeconds at most), and
    // a wake-up or descriptor ready meanwhile is handled without the thread ever sleeping. The
    // spin adapts: it is tried only while some CPU of the machine is idle and recent waits ended
    // within the limit, it stops at once when the thread lost its CPU during it, and a loop nobody
    // holds one for never spins. Any thread may hold one for any loop; it ends when the handle is
    // destroyed.
    static constexpr double kMaxSpinSeconds = 50e-6;
    class SpinWhileWaiting {
    public:
        SpinWhileWaiting() = default;
        SpinWhileWaiting(SpinWhileWaiting&& other) noexcept : impl_(std::move(other.impl_)) { }
        SpinWhileWaiting& operator=(SpinWhileWaiting&& other) noexcept;
        ~SpinWhileWaiting();
        explicit operator bool() const { return impl_ != nullptr; }

    private:
        friend class RunLoop;
        explicit SpinWhileWaiting(std::shared_ptr<Impl> impl);
        std::shared_ptr<Impl> impl_;
    };
    [[nodiscard]] SpinWhileWaiting spinWhileWaiting();
    // Whether anyone holds a SpinWhileWaiting for the loop.
    bool spinsWhileWaiting() const;

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    explicit RunLoop(int ownerThread); // the owner's kernel thread id
    std::shared_ptr<Impl> impl_;
};

} // namespace pf
