#pragma once

#include "bannerads/BRXClickTracker.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpReadStream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

// Runs one pass of the current thread's loop that waits for its descriptors and wake-ups, but at
// most `seconds` of real time whatever the clock: on the virtual clock a waiting loop sleeps until
// something wakes it, and an exchange on another thread (the MRAID fetch on the proxy's thread)
// never wakes this one. A timer descriptor on the real clock bounds the wait.
inline void runWaitingAtMost(double seconds)
{
    struct Alarm {
        int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        ~Alarm() { ::close(fd); }
        void set(double after) const
        {
            itimerspec at {}; // zero disarms
            at.it_value.tv_sec = time_t(after);
            at.it_value.tv_nsec = long((after - double(at.it_value.tv_sec)) * 1e9);
            timerfd_settime(fd, 0, &at, nullptr);
        }
    };
    thread_local Alarm alarm;
    auto& loop = pf::RunLoop::current();
    alarm.set(seconds);
    auto source = loop.addFileDescriptor(alarm.fd, POLLIN, [](short) {
        std::uint64_t expirations = 0;
        while (::read(alarm.fd, &expirations, sizeof expirations) > 0) { }
    }, pf::kDefaultRunLoopMode);
    loop.runInMode(pf::kDefaultRunLoopMode, seconds, true);
    loop.removeFileDescriptor(source);
    alarm.set(0);
}

// Runs the current thread's loop until the condition holds, for at most `limitSeconds` of real
// time (ten by default). On the virtual clock each pass also moves time on by `step` seconds, so
// that a loop waiting for nothing but a timer still wakes, but never while an HTTP exchange of the
// process is in flight: the tests' servers are real ones, which a busy machine may keep from
// answering for a while, and passes that moved the clock meanwhile would time the request out
// (its 60 s of virtual time went by in well under a second). A test that wants a time-out moves
// the clock itself.
inline bool runUntil(const std::function<bool()>& condition, double step = 0.001, double limitSeconds = 10)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limitSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        if (!pf::Clock::isVirtual()) {
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0.02, true);
        } else if (pf::HttpReadStream::exchangesInFlight() > 0) {
            // An exchange of this thread wakes the loop with its reply; one of another thread
            // is looked at again after a moment.
            runWaitingAtMost(0.005);
        } else {
            // Without waiting: a waiting loop on the virtual clock sleeps until something wakes
            // it. No yield between passes: on a busy machine each one would hand the CPU to
            // another program for its whole slice, and a page's 0.1 s on the fake engine takes a
            // hundred passes, so a test of many pages would spend most of its time waiting for
            // the CPU.
            pf::Clock::advance(step);
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
        }
    }
    return true;
}

// Runs the loop until the kit's pings (impression and click trackers, which outlive the banner
// that sent them) have ended. A test's teardown calls it while its home folder and servers are
// still there, so that no ping of it ends in a later test, writing into a folder already gone.
inline bool runUntilPingsEnd()
{
    return runUntil([] { return !BRXClickTrackerCollection::sharedInstance()->isTracking(); });
}
