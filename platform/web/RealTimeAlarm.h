#pragma once

#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <functional>

namespace pf {

// A wake-up on the main run loop, in the common modes, at a moment of real (monotonic) time
// whatever pf::Clock's mode: for the web engine's bounds, which run against other processes' real
// time, also in tests on virtual time. A timer descriptor, made at the first wake-up asked for; one
// moment at a time (asking again moves it). Main thread.
class RealTimeAlarm {
public:
    explicit RealTimeAlarm(std::function<void()> woken);
    ~RealTimeAlarm();
    RealTimeAlarm(const RealTimeAlarm&) = delete;
    RealTimeAlarm& operator=(const RealTimeAlarm&) = delete;

    // False when the system has no timer to give (logged once): no wake-up comes.
    bool wakeAt(std::chrono::steady_clock::time_point when);
    bool wakeAfter(double seconds);

private:
    void woken();

    std::function<void()> woken_;
    int fd_ = -1;
    RunLoop::SourceId source_ = 0;
    bool failed_ = false;
};

} // namespace pf
