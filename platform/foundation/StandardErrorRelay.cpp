#include "platform/foundation/StandardErrorRelay.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SignalStack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PF_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PF_SANITIZED 1
#endif
#endif
#ifdef PF_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace pf {

std::string LogLineBuffer::notice()
{
    std::string line = logLine(std::to_string(unsaid_) + (unsaid_ == 1 ? " log line was lost" : " log lines were lost")
                                   + ": standard error was not taking them",
                               Clock::now())
        + '\n';
    unsaid_ = 0;
    return line;
}

void LogLineBuffer::take(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        const bool endsLine = newline != std::string_view::npos;
        const std::string_view part = bytes.substr(0, endsLine ? newline + 1 : bytes.size());
        bytes.remove_prefix(part.size());
        const std::uint64_t at = taken_;
        taken_ += part.size();
        if (droppingLine_) {
            droppingLine_ = !endsLine;
            continue;
        }
        // The line telling of lost lines goes first; its room is reckoned before it is made.
        const bool tell = noticeDue();
        if (waiting_.size() + (tell ? kNoticeRoom : 0) + part.size() <= capacity_) {
            if (tell)
                waiting_ += notice();
            waiting_ += part;
            if (takenWaiting_ == 0)
                waitingFrom_ = at;
            takenWaiting_ += part.size();
            lineOpen_ = !endsLine;
            continue;
        }
        ++lost_;
        ++unsaid_;
        if (lineOpen_) { // the part already taken ends where the line was cut
            waiting_ += '\n';
            lineOpen_ = false;
        }
        droppingLine_ = !endsLine;
    }
}

std::string LogLineBuffer::takeOut()
{
    std::string out;
    out.swap(waiting_);
    takenWaiting_ = 0;
    if (out.empty() && noticeDue())
        out = notice();
    return out;
}

void LogLineBuffer::written(std::string_view unwritten)
{
    outputFailing_ = !unwritten.empty();
    if (unwritten.empty())
        return;
    std::uint64_t lines = 0;
    for (char c : unwritten)
        lines += c == '\n';
    lines = std::max<std::uint64_t>(lines, 1);
    lost_ += lines;
    unsaid_ += lines;
}

struct StandardErrorRelay::State {
    int descriptor = -1;
    int output = -1;    // the output the descriptor had: a close-on-exec copy
    int readEnd = -1;   // the pipe the descriptor now is (not blocking: the death path reads it too)
    int stopEvent = -1; // wakes the draining thread to end
    std::thread drainer, writer;

    std::mutex mutex;
    std::condition_variable changed;
    LogLineBuffer buffer;
    bool writing = false; // the writer holds a batch not yet written
    // Of the bytes read from the pipe (the buffer's bytesTaken: read with the lock held, so the
    // pipe holds the rest of what was written), where the writer's batch begins and how many it
    // holds (none: it is only a line telling of lost lines).
    std::uint64_t writingFrom = 0;
    std::size_t writingTaken = 0;
    bool stopping = false;

    // Bytes read from the pipe and neither written nor dropped yet (for the death path, which takes
    // no lock). Sums go up before they go down, so it is never below the bytes held.
    std::atomic<std::size_t> held { 0 };
    // The drainer is reading from the pipe: bytes it reads are not in `held` until it has.
    std::atomic<bool> reading { false };

    explicit State(std::size_t capacity) : buffer(capacity) { }
};

namespace {

std::atomic<StandardErrorRelay*> gStandardErrorRelay { nullptr };

// Writes the whole text; the bytes written.
std::size_t writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            // Someone made the output non-blocking: this thread waits for it, which no one else does.
            pollfd ready { fd, POLLOUT, 0 };
            ::poll(&ready, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

constexpr int kFatalSignals[] = { SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE };

// The relay's own handler of a fatal signal: what waits reaches the output, then the signal's
// default action (put back as the handler was entered) ends the process.
void writeOutAndDie(int signal)
{
    StandardErrorRelay::writeOutBeforeDeath();
    // Blocked until the handler returns; a fault's instruction faults again on the return.
    ::raise(signal);
}

// Sets the handler `to` (with `flags`) for each fatal signal whose handler is `from` now.
void replaceFatalSignalHandler(void (*from)(int), void (*to)(int), int flags)
{
    for (int signal : kFatalSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != from)
            continue;
        struct sigaction action {};
        action.sa_handler = to;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// The descriptor moved to one of 3 or above (close-on-exec), the one given closed; -1 when that fails.
int aboveStandardDescriptors(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void drain(std::shared_ptr<StandardErrorRelay::State> state)
{
    SignalStack::ensureForCurrentThread();
    char chunk[65536];
    for (;;) {
        pollfd ready[2] = { { state->readEnd, POLLIN, 0 }, { state->stopEvent, POLLIN, 0 } };
        if (::poll(ready, 2, -1) < 0)
            continue; // EINTR
        if (ready[1].revents)
            return;
        std::lock_guard lock(state->mutex);
        // Not blocking: the lock is held only for the copy. A flush counts on it: what was written
        // before it is either read and counted, or still in the pipe.
        state->reading = true;
        ssize_t n = ::read(state->readEnd, chunk, sizeof chunk);
        if (n > 0)
            state->held += std::size_t(n);
        state->reading = false;
        if (n > 0) {
            const std::size_t before = state->buffer.size();
            state->buffer.take(std::string_view(chunk, std::size_t(n)));
            state->held += state->buffer.size();
            state->held -= before + std::size_t(n);
            state->changed.notify_all();
        }
        if (n == 0)
            return; // every writer has closed the pipe
    }
}

void write(std::shared_ptr<StandardErrorRelay::State> state)
{
    SignalStack::ensureForCurrentThread();
    // An output whose reader has gone fails the write with EPIPE; the signal would end the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || state->buffer.ready(); });
        if (!state->buffer.ready())
            return; // stopping, and everything written
        const std::size_t before = state->buffer.size();
        state->writingFrom = state->buffer.waitingFrom();
        state->writingTaken = state->buffer.takenWaiting();
        std::string batch = state->buffer.takeOut();
        state->held += batch.size();
        state->held -= before;
        state->writing = true;
        lock.unlock();
        const std::size_t written = writeAll(state->output, batch);
        lock.lock();
        state->buffer.written(std::string_view(batch).substr(written));
        state->held -= batch.size();
        state->writing = false;
        state->changed.notify_all();
    }
}

} // namespace

StandardErrorRelay::StandardErrorRelay(int descriptor, std::size_t capacity) : state_(std::make_shared<State>(capacity))
{
    State& state = *state_;
    state.descriptor = descriptor;
    state.output = descriptor;
    const int output = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (output < 0)
        return;
    int ends[2] = { -1, -1 };
    int stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent >= 0 && ::pipe2(ends, O_CLOEXEC) == 0) {
        // Above the standard three: a program started with standard input or output closed would
        // otherwise find the relay's ends there, and a write meant for standard output would reach them.
        for (int* fd : { &stopEvent, &ends[0], &ends[1] })
            *fd = aboveStandardDescriptors(*fd);
    }
    if (stopEvent < 0 || ends[0] < 0 || ends[1] < 0) {
        for (int fd : { output, stopEvent, ends[0], ends[1] })
            if (fd >= 0)
                ::close(fd);
        return;
    }
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    ::dup2(ends[1], descriptor); // not close-on-exec: children write into the pipe too
    ::close(ends[1]);
    state.output = output;
    state.readEnd = ends[0];
    state.stopEvent = stopEvent;
    state.drainer = std::thread(drain, state_);
    state.writer = std::thread(write, state_);
    if (descriptor == STDERR_FILENO) {
        gStandardErrorRelay.store(this);
        // The fatal signals nothing handles yet; a handler set later (the crash capture's) takes
        // the place of this one and writes out itself. On the alternate stack where the thread
        // has one.
        replaceFatalSignalHandler(SIG_DFL, writeOutAndDie, SA_ONSTACK | SA_RESETHAND);
    }
}

StandardErrorRelay::~StandardErrorRelay()
{
    if (!active())
        return;
    flush(kEndFlushLimit);
    StandardErrorRelay* self = this;
    if (gStandardErrorRelay.compare_exchange_strong(self, nullptr))
        replaceFatalSignalHandler(writeOutAndDie, SIG_DFL, 0); // where it is still the relay's
    State& state = *state_;
    ::dup2(state.output, state.descriptor);
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
    }
    state.changed.notify_all();
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state.stopEvent, &one, sizeof one);
    state.drainer.join();
    state.writer.join();
    ::close(state.readEnd);
    ::close(state.stopEvent);
    ::close(state.output);
}

bool StandardErrorRelay::active() const { return state_->readEnd >= 0; }

int StandardErrorRelay::output() const { return state_->output; }

bool StandardErrorRelay::flush(double seconds)
{
    if (!active())
        return true;
    State& state = *state_;
    using Clock = std::chrono::steady_clock;
    auto after = [](double limit) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit)); };
    const auto start = Clock::now();
    const auto cap = start + after(std::max(seconds, kBusyFlushLimit));
    bool stuck = false;
    Clock::time_point stuckSince = start; // while stuck: since when the output has taken nothing
    std::unique_lock lock(state.mutex);
    // What was written before the call: the bytes read so far and those in the pipe. What is
    // written after (a child that keeps writing) is not waited for.
    int inPipe = 0;
    if (::ioctl(state.readEnd, FIONREAD, &inPipe) != 0)
        inPipe = 0;
    const std::uint64_t target = state.buffer.bytesTaken() + std::uint64_t(std::max(inPipe, 0));
    for (;;) {
        // Every byte before the first one the writer or the buffer still holds is out (written, or
        // dropped and counted). A line telling of lost lines, due with nothing else waiting or being
        // written, is waited for too.
        const bool batchHoldsTaken = state.writing && state.writingTaken > 0;
        const std::uint64_t outUpTo = batchHoldsTaken ? state.writingFrom : state.buffer.waitingFrom();
        const bool noticeOwed = (state.buffer.size() == 0 && state.buffer.ready()) || (state.writing && !batchHoldsTaken);
        if (outUpTo >= target && !noticeOwed)
            return true;
        const auto now = Clock::now();
        if (now >= cap)
            return false;
        // An output that takes bytes only waits for the relay's threads, which a busy machine may
        // keep from the processor for a while: that wait goes on up to the cap. One that takes
        // nothing (full, stopped) is given `seconds`.
        pollfd ready { state.output, POLLOUT, 0 };
        if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) && !(ready.revents & (POLLERR | POLLHUP)))
            stuck = false;
        else if (!stuck) {
            stuck = true;
            stuckSince = now;
        }
        if (stuck && now - stuckSince >= after(seconds))
            return false;
        state.changed.wait_for(lock, std::chrono::milliseconds(10));
    }
}

std::uint64_t StandardErrorRelay::linesLost() const
{
    std::lock_guard lock(state_->mutex);
    return state_->buffer.linesLost();
}

void StandardErrorRelay::relayStandardError()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto* relay = new StandardErrorRelay(STDERR_FILENO); // never destroyed: threads log until the end
        if (!relay->active())
            return;
        std::atexit([] { flushStandardError(kEndFlushLimit); });
#ifdef PF_SANITIZED
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(relay->output())));
#endif
    });
}

StandardErrorRelay* StandardErrorRelay::standardErrorRelay() { return gStandardErrorRelay.load(); }

void StandardErrorRelay::writeOutBeforeDeath()
{
    StandardErrorRelay* relay = gStandardErrorRelay.load();
    if (!relay)
        return;
    State& state = *relay->state_;
    timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    char chunk[PIPE_BUF]; // a pipe with room for one write of this size takes it whole at once
    for (;;) {
        ssize_t n = ::read(state.readEnd, chunk, sizeof chunk);
        if (n > 0) {
            pollfd ready { state.output, POLLOUT, 0 };
            // A pipe whose reader has gone says POLLOUT with POLLERR: a write would raise SIGPIPE here.
            if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) && !(ready.revents & (POLLERR | POLLHUP)))
                [[maybe_unused]] ssize_t written = ::write(state.output, chunk, std::size_t(n));
        } else if (!state.reading.load() && state.held.load() == 0) {
            return; // (read by the drainer, the bytes are held before it stops reading)
        }
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) > 200000000LL)
            return;
        if (n <= 0) {
            timespec pause { 0, 2000000 };
            ::nanosleep(&pause, nullptr);
        }
    }
}

bool flushStandardError(double seconds)
{
    StandardErrorRelay* relay = StandardErrorRelay::standardErrorRelay();
    return !relay || relay->flush(seconds);
}

int standardErrorForChildren()
{
    StandardErrorRelay* relay = StandardErrorRelay::standardErrorRelay();
    return relay ? relay->output() : STDERR_FILENO;
}

} // namespace pf
