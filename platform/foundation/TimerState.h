#pragma once

// Private to the run loop and timers: what a timer keeps and how it reaches its run loop.

#include "platform/foundation/RunLoop.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace pf {

struct Timer::State {
    State(double interval, bool repeats, Block block, double fireTime);

    const double interval;
    const bool repeats;

    // Guarded by mutex. Lock order: a run loop's mutex before a timer's.
    mutable std::mutex mutex;
    std::shared_ptr<const Block> block; // null once the timer is invalid
    double fireTime;
    std::weak_ptr<RunLoop::Impl> loop; // the loop it belongs to, once added
    std::set<std::string> modes;       // the modes it was added in
    bool inLoop = false;               // present in the loop's timer order
    std::uint64_t sequence = 0;        // its key in that order is (fireTime, sequence)
};

namespace timer_scheduling {
// Take a timer out of its loop's order (it was invalidated).
void unschedule(RunLoop::Impl& loop, Timer::State& state);
// Move a scheduled timer to a new fire time and wake its loop.
void reschedule(RunLoop::Impl& loop, Timer::State& state, double fireTime);
} // namespace timer_scheduling

} // namespace pf
