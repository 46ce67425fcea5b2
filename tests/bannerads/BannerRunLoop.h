#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <functional>
#include <thread>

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
            pf::Clock::advance(step);
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
            std::this_thread::yield();
        } else {
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0.02, true);
        }
    }
    return true;
}
