#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/TimerState.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

namespace pf {

namespace {

pid_t currentThreadId()
{
    thread_local pid_t tid = gettid();
    return tid;
}

// Asked for every hand-over between threads: the answer is worked out once per thread.
bool onMainThread()
{
    thread_local bool isMain = currentThreadId() == getpid();
    return isMain;
}

// Signals a waiting performAndWait() when the block it wraps is destroyed: after it has run, or
// when it is dropped because the loop's thread ended.
struct PerformWaiter {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
};

struct WaiterSignal {
    std::shared_ptr<PerformWaiter> waiter;
    explicit WaiterSignal(std::shared_ptr<PerformWaiter> w) : waiter(std::move(w)) { }
    WaiterSignal(const WaiterSignal&) = delete;
    WaiterSignal& operator=(const WaiterSignal&) = delete;
    ~WaiterSignal()
    {
        if (!waiter)
            return;
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->condition.notify_all();
    }
};

// Whether some CPU has nothing to run, from the kernel's count of runnable threads (read at most
// every 10 ms). Only then is spinning worth it: the thread a spinner waits for, when woken, takes an
// idle CPU; on a busy machine it would queue behind the spinner (or behind others, while the
// spinner gives up the sleeper's claim to run at once when woken).
bool machineHasIdleCPU()
{
    using namespace std::chrono;
    static std::atomic<steady_clock::rep> checkedAt { 0 };
    static std::atomic<bool> idle { false };
    auto now = steady_clock::now().time_since_epoch().count();
    if (auto last = checkedAt.load(std::memory_order_relaxed); last && now - last < duration_cast<steady_clock::duration>(milliseconds(10)).count())
        return idle.load(std::memory_order_relaxed);
    checkedAt.store(now, std::memory_order_relaxed);
    static const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // "0.48 2.50 5.49 3/180 1234": the fourth field counts the runnable threads, this one included.
    char text[128];
    ssize_t length = -1;
    if (int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC); fd >= 0) {
        length = read(fd, text, sizeof text - 1);
        close(fd);
    }
    bool result = false;
    if (length > 0) {
        text[length] = '\0';
        const char* field = text;
        for (int skipped = 0; skipped < 3 && field; ++skipped)
            if ((field = std::strchr(field, ' ')))
                ++field;
        result = field && std::strtol(field, nullptr, 10) < cpus;
    }
    idle.store(result, std::memory_order_relaxed);
    return result;
}

} // namespace

struct RunLoop::Impl : std::enable_shared_from_this<RunLoop::Impl> {
    using TimerKey = std::pair<double, std::uint64_t>;
    struct FileDescriptorSource {
        int fd;
        short events;
        std::shared_ptr<std::function<void(short)>> callback;
        std::string mode;
    };
    struct QueuedBlock {
        std::function<void()> block;
        std::vector<std::string> modes; // unused when inCommonModes
        bool inCommonModes = false;
    };
    // Buffers a pass fills and empties again, kept for the next pass so that a pass allocates
    // nothing. A nested run (from a callback or block) takes its own: only the loop's thread
    // touches them.
    struct PassBuffers {
        std::vector<pollfd> fds;
        std::vector<SourceId> ids;
        std::vector<std::function<void()>> ready;
    };
    std::vector<std::unique_ptr<PassBuffers>> spareBuffers;

    std::unique_ptr<PassBuffers> takeBuffers()
    {
        if (spareBuffers.empty())
            return std::make_unique<PassBuffers>();
        auto buffers = std::move(spareBuffers.back());
        spareBuffers.pop_back();
        return buffers;
    }

    void returnBuffers(std::unique_ptr<PassBuffers> buffers)
    {
        buffers->fds.clear();
        buffers->ids.clear();
        buffers->ready.clear();
        spareBuffers.push_back(std::move(buffers));
    }

    const pid_t ownerThread;
    // The wake-up channel: a pipe, not an eventfd. A byte written to a pipe wakes the reader as a
    // synchronous wake-up, which tells the scheduler that the waker is about to wait in its turn:
    // the woken loop is put on the waker's CPU and runs as soon as the waker sleeps, where an
    // eventfd's wake-up queues it wherever the scheduler finds room. On a busy machine that is the
    // difference between a hand-over in microseconds and one that waits behind other programs'
    // time slices (two per small HTTP request: to the network thread and back to the main one).
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> wakePending { false };
    // A waker marks wakeRequested, then writes the pipe only when the loop sleeps: a running or
    // spinning loop looks at the mark before it sleeps. Both sides use sequentially consistent
    // order (mark, then read the state; state, then read the mark), so one always sees the other.
    enum class WaitState { Running, Spinning, Sleeping };
    std::atomic<WaitState> waitState { WaitState::Running };
    std::atomic<bool> wakeRequested { false };
    std::atomic<int> spinHolders { 0 };
    // The loop's thread only: how far recent waits speak for spinning (0: sleep at once), like an
    // adaptive lock's. A spin that ends in a wake-up adds to it, one that runs out halves it, one
    // during which the thread lost its CPU ends it.
    int spinCredit = 1;
    unsigned sleepsWithoutSpin = 0;
    static constexpr int kMaxSpinCredit = 4;
    std::uint64_t clockObserver = 0;

    mutable std::mutex mutex; // guards everything below
    bool threadEnded = false;
    bool stopRequested = false;
    std::vector<const std::string*> modeStack; // the modes of the runs under way (each lives as long as its run)
    std::set<std::string> commonModes { kDefaultRunLoopMode, kTrackingRunLoopMode };
    std::uint64_t nextId = 1;
    std::map<SourceId, FileDescriptorSource> fileDescriptors;
    std::map<SourceId, std::string> keepAlives;
    std::map<TimerKey, std::shared_ptr<Timer>> timers;
    std::deque<QueuedBlock> blocks;

    explicit Impl(pid_t owner) : ownerThread(owner)
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("RunLoop: cannot make its wake-up pipe");
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }

    ~Impl()
    {
        if (clockObserver)
            Clock::removeObserver(clockObserver);
        close(wakeRead);
        close(wakeWrite);
    }

    void watchClock()
    {
        std::weak_ptr<Impl> weak = weak_from_this();
        clockObserver = Clock::addObserver([weak] {
            if (auto self = weak.lock())
                self->wake();
        });
    }

    // Makes the loop's wait end. Not needed on the loop's own thread (it is not waiting then); the
    // pipe is written only for a sleeping loop, and not while an earlier wake-up is still unread:
    // the loop looks at everything after it reads one.
    void wake()
    {
        if (ownerThread == currentThreadId())
            return;
        wakeRequested.store(true);
        if (waitState.load() != WaitState::Sleeping || wakePending.exchange(true))
            return;
        const char one = 1;
        while (write(wakeWrite, &one, 1) < 0 && errno == EINTR) { }
    }

    void drainWakeups()
    {
        char bytes[16];
        while (read(wakeRead, bytes, sizeof bytes) < 0 && errno == EINTR) { }
        wakePending = false; // after the read: a wake-up skipped meanwhile is seen by this pass
    }

    // Whether something registered in itemMode runs while the loop runs in runMode (under mutex).
    bool matches(const std::string& itemMode, const std::string& runMode) const
    {
        return itemMode == runMode || (itemMode == kRunLoopCommonModes && commonModes.count(runMode));
    }

    bool timerMatches(const Timer::State& state, const std::string& runMode) const
    {
        for (auto& mode : state.modes)
            if (matches(mode, runMode))
                return true;
        return false;
    }

    bool blockMatches(const QueuedBlock& queued, const std::string& runMode) const
    {
        if (queued.inCommonModes)
            return matches(kRunLoopCommonModes, runMode);
        for (auto& mode : queued.modes)
            if (matches(mode, runMode))
                return true;
        return false;
    }

    // Under mutex: the earliest fire time of a timer of the mode, or infinity.
    double nextTimerTime(const std::string& mode) const
    {
        for (auto& [key, timer] : timers) {
            std::lock_guard stateLock(timer->state_->mutex);
            if (timerMatches(*timer->state_, mode))
                return key.first;
        }
        return INFINITY;
    }

    // Under mutex: whether running in the mode has anything to wait for.
    bool hasWork(const std::string& mode) const
    {
        for (auto& [id, source] : fileDescriptors)
            if (matches(source.mode, mode))
                return true;
        for (auto& [id, sourceMode] : keepAlives)
            if (matches(sourceMode, mode))
                return true;
        for (auto& queued : blocks)
            if (blockMatches(queued, mode))
                return true;
        return nextTimerTime(mode) != INFINITY;
    }

    bool hasQueuedBlocks(const std::string& mode) const
    {
        std::lock_guard lock(mutex);
        for (auto& queued : blocks)
            if (blockMatches(queued, mode))
                return true;
        return false;
    }

    bool consumeStop()
    {
        std::lock_guard lock(mutex);
        bool stopped = stopRequested;
        stopRequested = false;
        return stopped;
    }

    // Fires the timers of the mode that are due. Returns whether any fired.
    bool fireTimers(const std::string& mode)
    {
        std::vector<std::shared_ptr<Timer>> due;
        double now = Clock::monotonic();
        {
            std::lock_guard lock(mutex);
            std::vector<std::shared_ptr<Timer>> rescheduled;
            for (auto it = timers.begin(); it != timers.end() && it->first.first <= now;) {
                auto& state = *it->second->state_;
                std::lock_guard stateLock(state.mutex);
                if (!timerMatches(state, mode)) {
                    ++it;
                    continue;
                }
                due.push_back(it->second);
                if (state.repeats) {
                    // Keep the schedule: the next multiple of the interval after now.
                    double behind = std::floor((now - state.fireTime) / state.interval) + 1;
                    state.fireTime += behind * state.interval;
                    rescheduled.push_back(it->second);
                } else {
                    state.inLoop = false;
                }
                it = timers.erase(it);
            }
            for (auto& timer : rescheduled) {
                auto& state = *timer->state_;
                std::lock_guard stateLock(state.mutex);
                state.sequence = nextId++;
                timers.emplace(TimerKey { state.fireTime, state.sequence }, timer);
            }
        }
        bool fired = false;
        for (auto& timer : due) {
            if (!timer->isValid()) // invalidated by an earlier timer of this pass
                continue;
            timer->fire();
            fired = true;
        }
        return fired;
    }

    // Runs the blocks queued for the mode before this call. Returns whether any ran.
    bool runBlocks(const std::string& mode)
    {
        auto buffers = takeBuffers();
        auto& ready = buffers->ready;
        {
            std::lock_guard lock(mutex);
            for (auto it = blocks.begin(); it != blocks.end();) {
                if (blockMatches(*it, mode)) {
                    ready.push_back(std::move(it->block));
                    it = blocks.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& block : ready) {
            block();
            block = nullptr; // release its captures (and signal a waiter) before the next runs
        }
        bool ran = !ready.empty();
        returnBuffers(std::move(buffers));
        return ran;
    }

    // The poll() time-out in milliseconds: 0 when something is due, -1 to wait for a wake-up.
    int waitMilliseconds(const std::string& mode, double limit)
    {
        double now = Clock::monotonic();
        double until;
        {
            std::lock_guard lock(mutex);
            until = std::min(nextTimerTime(mode), limit);
        }
        if (until <= now)
            return 0;
        if (Clock::isVirtual() || std::isinf(until)) // virtual time moves only with a wake-up
            return -1;
        double ms = std::ceil((until - now) * 1000.0);
        return ms > INT_MAX ? INT_MAX : int(ms);
    }

    using SteadyClock = std::chrono::steady_clock;
    static constexpr auto kMaxSpin = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kMaxSpinSeconds));

    // Polls the descriptors without waiting until one is ready or a wake-up is marked (true, with
    // poll()'s result in `ready`), or until the spin limit (or the wait's own, when shorter) has
    // passed or the thread lost its CPU meanwhile (false). Adjusts the spin credit.
    bool spin(std::vector<pollfd>& fds, int timeoutMs, SteadyClock::time_point start, int& ready)
    {
        auto limit = start + kMaxSpin;
        if (timeoutMs > 0)
            limit = std::min(limit, start + std::chrono::milliseconds(timeoutMs));
        waitState.store(WaitState::Spinning);
        auto last = start;
        for (;;) {
            bool woken = wakeRequested.load(std::memory_order_relaxed);
            ready = poll(fds.data(), fds.size(), 0);
            if (ready != 0 || woken) {
                spinCredit = std::min(spinCredit + 1, kMaxSpinCredit);
                return true;
            }
            auto now = SteadyClock::now();
            if (now - last > kMaxSpin) { // the thread was not running: others want the CPU
                spinCredit = 0;
                return false;
            }
            if (now >= limit) {
                spinCredit /= 2;
                return false;
            }
            last = now;
            __builtin_ia32_pause();
        }
    }

    // Waits in poll() for a descriptor or a wake-up (a time-out of 0 only looks), after a spin
    // when one is held and recent waits say it pays.
    int waitForEvents(std::vector<pollfd>& fds, int timeoutMs)
    {
        bool spinWanted = timeoutMs != 0 && spinHolders.load(std::memory_order_relaxed) > 0;
        bool spinning = spinWanted && spinCredit > 0 && machineHasIdleCPU();
        SteadyClock::time_point start = spinWanted ? SteadyClock::now() : SteadyClock::time_point();
        int ready = 0;
        if (!spinning || !spin(fds, timeoutMs, start, ready)) {
            bool lostCPU = spinning && spinCredit == 0;
            if (timeoutMs != 0)
                waitState.store(WaitState::Sleeping);
            ready = poll(fds.data(), fds.size(), timeoutMs != 0 && !wakeRequested.load() ? timeoutMs : 0);
            // A sleep that a spin would have cut short earns the next wait a try; so does a spin that
            // just missed (the wake-up came within twice the limit: a thread that waits for this
            // one may be what made the wait long) and, as the sleep itself makes waits longer,
            // every 16th sleep.
            auto waited = SteadyClock::now() - start;
            if (spinWanted && spinCredit == 0 && !lostCPU
                && (waited <= (spinning ? 2 * kMaxSpin : kMaxSpin) || (!spinning && ++sleepsWithoutSpin % 16 == 0)))
                spinCredit = 1;
        }
        waitState.store(WaitState::Running);
        wakeRequested.exchange(false); // seen: the pass that follows looks at everything
        return ready;
    }

    // Waits in poll() and calls the callbacks of ready descriptors. Returns whether any was called.
    bool pollOnce(const std::string& mode, int timeoutMs)
    {
        auto buffers = takeBuffers();
        auto& fds = buffers->fds;
        auto& ids = buffers->ids;
        fds.push_back({ wakeRead, POLLIN, 0 });
        ids.push_back(0);
        {
            std::lock_guard lock(mutex);
            for (auto& [id, source] : fileDescriptors) {
                if (source.events && matches(source.mode, mode)) {
                    fds.push_back({ source.fd, source.events, 0 });
                    ids.push_back(id);
                }
            }
        }
        int ready = waitForEvents(fds, timeoutMs);
        if (ready <= 0) {
            returnBuffers(std::move(buffers));
            return false;
        }
        if (fds[0].revents)
            drainWakeups();
        bool handled = false;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            std::shared_ptr<std::function<void(short)>> callback;
            {
                std::lock_guard lock(mutex);
                auto it = fileDescriptors.find(ids[i]);
                if (it == fileDescriptors.end() || !it->second.events) // removed by an earlier callback
                    continue;
                callback = it->second.callback;
            }
            (*callback)(fds[i].revents);
            handled = true;
        }
        returnBuffers(std::move(buffers));
        return handled;
    }

    // The thread that owned the loop ended: drop everything it held, releasing waiters.
    void threadDidEnd()
    {
        std::map<SourceId, FileDescriptorSource> droppedSources;
        std::map<TimerKey, std::shared_ptr<Timer>> droppedTimers;
        std::deque<QueuedBlock> droppedBlocks;
        {
            std::lock_guard lock(mutex);
            threadEnded = true;
            droppedSources.swap(fileDescriptors);
            droppedTimers.swap(timers);
            droppedBlocks.swap(blocks);
            keepAlives.clear();
        }
        for (auto& [key, timer] : droppedTimers)
            timer->invalidate();
        Clock::removeObserver(clockObserver); // nothing left to wake
        clockObserver = 0;
    }
};

namespace timer_scheduling {

void unschedule(RunLoop::Impl& loop, Timer::State& state)
{
    std::shared_ptr<Timer> removed; // released after the locks
    std::lock_guard lock(loop.mutex);
    std::lock_guard stateLock(state.mutex);
    if (!state.inLoop)
        return;
    auto it = loop.timers.find({ state.fireTime, state.sequence });
    if (it != loop.timers.end()) {
        removed = std::move(it->second);
        loop.timers.erase(it);
    }
    state.inLoop = false;
}

void reschedule(RunLoop::Impl& loop, Timer::State& state, double fireTime)
{
    {
        std::lock_guard lock(loop.mutex);
        std::lock_guard stateLock(state.mutex);
        if (state.inLoop) {
            auto node = loop.timers.extract({ state.fireTime, state.sequence });
            state.sequence = loop.nextId++;
            node.key() = { fireTime, state.sequence };
            loop.timers.insert(std::move(node));
        }
        state.fireTime = fireTime;
    }
    loop.wake();
}

} // namespace timer_scheduling

namespace {

// Every thread's loop is made on first use and told when its thread ends.
struct ThreadLoopHolder {
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<RunLoop::Impl> impl;
    ~ThreadLoopHolder()
    {
        if (impl)
            impl->threadDidEnd();
    }
};

thread_local ThreadLoopHolder threadLoop;

} // namespace

RunLoop::RunLoop(int ownerThread) : impl_(std::make_shared<Impl>(ownerThread)) { impl_->watchClock(); }

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main()
{
    // Lives until the process ends, also while other threads still perform on it during exit.
    static RunLoop* mainLoop = new RunLoop(getpid());
    return *mainLoop;
}

std::shared_ptr<RunLoop> RunLoop::currentShared()
{
    if (onMainThread()) {
        static auto* handle = new std::shared_ptr<RunLoop>(&main(), [](RunLoop*) { });
        return *handle;
    }
    if (!threadLoop.loop) {
        threadLoop.loop = std::shared_ptr<RunLoop>(new RunLoop(currentThreadId()));
        threadLoop.impl = threadLoop.loop->impl_;
    }
    return threadLoop.loop;
}

RunLoop& RunLoop::current() { return onMainThread() ? main() : *currentShared(); }

bool RunLoop::isMainThread() { return onMainThread(); }

bool RunLoop::isCurrent() const { return impl_->ownerThread == currentThreadId(); }

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode)
{
    if (!timer)
        return;
    {
        std::lock_guard lock(impl_->mutex);
        auto& state = *timer->state_;
        std::lock_guard stateLock(state.mutex);
        if (impl_->threadEnded || !state.block)
            return;
        auto owner = state.loop.lock();
        if (owner && owner != impl_)
            return;
        state.loop = impl_;
        state.modes.insert(mode);
        if (!state.inLoop) {
            state.sequence = impl_->nextId++;
            impl_->timers.emplace(Impl::TimerKey { state.fireTime, state.sequence }, timer);
            state.inLoop = true;
        }
    }
    impl_->wake();
}

RunLoop::SourceId RunLoop::addFileDescriptor(int fd, short events, std::function<void(short)> callback,
                                             const std::string& mode)
{
    SourceId id;
    {
        std::lock_guard lock(impl_->mutex);
        id = impl_->nextId++;
        if (!impl_->threadEnded)
            impl_->fileDescriptors.emplace(
                id, Impl::FileDescriptorSource { fd, events, std::make_shared<std::function<void(short)>>(std::move(callback)), mode });
    }
    impl_->wake();
    return id;
}

void RunLoop::setFileDescriptorEvents(SourceId id, short events)
{
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->fileDescriptors.find(id);
        if (it == impl_->fileDescriptors.end())
            return;
        it->second.events = events;
    }
    impl_->wake();
}

void RunLoop::removeFileDescriptor(SourceId id)
{
    std::shared_ptr<std::function<void(short)>> released; // its captures die outside the lock
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->fileDescriptors.find(id);
        if (it == impl_->fileDescriptors.end())
            return;
        released = std::move(it->second.callback);
        impl_->fileDescriptors.erase(it);
    }
    impl_->wake();
}

RunLoop::SourceId RunLoop::addKeepAliveSource(const std::string& mode)
{
    std::lock_guard lock(impl_->mutex);
    SourceId id = impl_->nextId++;
    if (!impl_->threadEnded)
        impl_->keepAlives.emplace(id, mode);
    return id;
}

void RunLoop::removeKeepAliveSource(SourceId id)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->keepAlives.erase(id);
    }
    impl_->wake();
}

void RunLoop::perform(std::function<void()> block)
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->threadEnded)
            return;
        impl_->blocks.push_back({ std::move(block), {}, true });
    }
    impl_->wake();
}

void RunLoop::performWithoutWaking(std::function<void()> block)
{
    std::lock_guard lock(impl_->mutex);
    if (!impl_->threadEnded)
        impl_->blocks.push_back({ std::move(block), {}, true });
}

void RunLoop::perform(std::function<void()> block, std::vector<std::string> modes)
{
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->threadEnded)
            return;
        impl_->blocks.push_back({ std::move(block), std::move(modes), false });
    }
    impl_->wake();
}

void RunLoop::performAndWait(std::function<void()> block, const std::vector<std::string>& modes)
{
    if (isCurrent()) {
        block();
        return;
    }
    auto waiter = std::make_shared<PerformWaiter>();
    auto signal = std::make_shared<WaiterSignal>(waiter);
    perform([block = std::move(block), signal]() { block(); }, modes);
    signal.reset(); // now only the queued block holds it: it signals when run or dropped
    std::unique_lock lock(waiter->mutex);
    waiter->condition.wait(lock, [&] { return waiter->done; });
}

RunLoop::RunResult RunLoop::runInMode(const std::string& mode, double seconds, bool returnAfterSourceHandled)
{
    Impl& impl = *impl_;
    if (!isCurrent())
        return RunResult::Finished;
    {
        std::lock_guard lock(impl.mutex);
        if (!impl.hasWork(mode))
            return RunResult::Finished;
        impl.modeStack.push_back(&mode);
    }
    struct ModeGuard {
        Impl& impl;
        ~ModeGuard()
        {
            std::lock_guard lock(impl.mutex);
            impl.modeStack.pop_back();
        }
    } guard { impl };

    double limit = Clock::monotonic() + (std::isnan(seconds) ? 0.0 : seconds);
    for (;;) {
        if (impl.consumeStop())
            return RunResult::Stopped;
        bool handled = impl.fireTimers(mode);
        handled = impl.runBlocks(mode) || handled;
        if (impl.consumeStop())
            return RunResult::Stopped;
        if (handled && returnAfterSourceHandled)
            return RunResult::HandledSource;
        {
            std::lock_guard lock(impl.mutex);
            if (!impl.hasWork(mode))
                return RunResult::Finished;
        }
        // After handling something the loop does not wait while blocks are queued for the mode;
        // otherwise it waits at once (a timer that became due shortens the wait to nothing).
        int timeout = handled && impl.hasQueuedBlocks(mode) ? 0 : impl.waitMilliseconds(mode, limit);
        handled = impl.pollOnce(mode, timeout);
        if (impl.consumeStop())
            return RunResult::Stopped;
        if (handled && returnAfterSourceHandled)
            return RunResult::HandledSource;
        if (Clock::monotonic() >= limit)
            return RunResult::TimedOut;
    }
}

bool RunLoop::runModeBeforeDate(const std::string& mode, Date limit)
{
    return runInMode(mode, limit.timeIntervalSinceNow(), true) != RunResult::Finished;
}

void RunLoop::runUntilDate(Date limit) { runInMode(kDefaultRunLoopMode, limit.timeIntervalSinceNow(), false); }

void RunLoop::run() { runInMode(kDefaultRunLoopMode, INFINITY, false); }

void RunLoop::stop()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake();
}

void RunLoop::wakeUp() { impl_->wake(); }

RunLoop::SpinWhileWaiting::SpinWhileWaiting(std::shared_ptr<Impl> impl) : impl_(std::move(impl))
{
    impl_->spinHolders.fetch_add(1, std::memory_order_relaxed);
}

RunLoop::SpinWhileWaiting& RunLoop::SpinWhileWaiting::operator=(SpinWhileWaiting&& other) noexcept
{
    if (this != &other) {
        SpinWhileWaiting old(std::move(*this));
        impl_ = std::move(other.impl_);
    }
    return *this;
}

RunLoop::SpinWhileWaiting::~SpinWhileWaiting()
{
    if (impl_)
        impl_->spinHolders.fetch_sub(1, std::memory_order_relaxed);
}

RunLoop::SpinWhileWaiting RunLoop::spinWhileWaiting() { return SpinWhileWaiting(impl_); }

bool RunLoop::spinsWhileWaiting() const { return impl_->spinHolders.load(std::memory_order_relaxed) > 0; }

std::string RunLoop::currentMode() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->modeStack.empty() ? std::string() : *impl_->modeStack.back();
}

} // namespace pf
