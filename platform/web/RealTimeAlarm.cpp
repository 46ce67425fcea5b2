/*
 * Wakes the main run loop at a moment of monotonic time through a timer descriptor. wakeAt makes
 * the descriptor on first use and registers it with the run loop in the common modes, then arms it
 * with an absolute time. wakeAfter turns a delay into such a time. When the descriptor becomes
 * readable, woken drains it and calls the callback.
 */
#include "platform/web/RealTimeAlarm.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/Log.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pf {

RealTimeAlarm::RealTimeAlarm(std::function<void()> woken) : woken_(std::move(woken)) { }

RealTimeAlarm::~RealTimeAlarm()
{
    // A negative descriptor means none was made, so there is no source to remove.
    if (fd_ < 0)
        return;
    RunLoop::main().removeFileDescriptor(source_);
    ::close(fd_);
}

bool RealTimeAlarm::wakeAt(std::chrono::steady_clock::time_point when)
{
    if (fd_ < 0) {
        // A failed creation is remembered, so it is logged once and never retried.
        if (failed_)
            return false;
        fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0) {
            failed_ = true;
            log("web view: no timer for the engine's bounds (%@)", systemErrorText(errno));
            return false;
        }
        source_ = RunLoop::main().addFileDescriptor(fd_, POLLIN, [this](short) { woken(); }, kRunLoopCommonModes);
    }
    // steady_clock is CLOCK_MONOTONIC on Linux, the timer's clock.
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    itimerspec at {};
    // For example, 2500000000 ns splits into 2 s and 500000000 ns.
    at.it_value.tv_sec = time_t(since / 1000000000);
    at.it_value.tv_nsec = long(since % 1000000000);
    if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0)
        at.it_value.tv_nsec = 1; // zero would disarm it
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &at, nullptr);
    return true;
}

bool RealTimeAlarm::wakeAfter(double seconds)
{
    auto after = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    return wakeAt(std::chrono::steady_clock::now() + after);
}

void RealTimeAlarm::woken()
{
    uint64_t expirations = 0;
    // Reads until the non-blocking read fails, so the descriptor stops being readable and the same
    // expiry does not wake the loop again.
    while (::read(fd_, &expirations, sizeof expirations) > 0) { }
    woken_();
}

} // namespace pf
