#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <functional>

// Runs the current thread's loop until the condition holds, for at most `limitSeconds` of real
// time (ten by default). On the virtual clock each pass also moves time on by `step` seconds, so
// that a loop waiting for nothing but a timer still wakes.
inline bool runUntil(const std::function<bool()>& condition, double step = 0.001, double limitSeconds = 10)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limitSeconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        if (pf::Clock::isVirtual()) {
            // On the virtual clock a waiting loop sleeps until something wakes it, and a socket
            // that stays silent (a server that never answers) never does: run without waiting.
            // No yield between passes: on a busy machine each one would hand the CPU to another
            // program for its whole slice, and a page's 0.1 s on the fake engine takes a hundred
            // passes, so a test of many pages would spend most of its time waiting for the CPU.
            pf::Clock::advance(step);
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
        } else {
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0.02, true);
        }
    }
    return true;
}
