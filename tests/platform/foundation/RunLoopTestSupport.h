#pragma once

// Helpers shared by the run-loop, dispatch and operation tests: run the main loop until a
// condition holds, with a real-time cap so that a fault fails the test instead of hanging it.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <functional>

namespace pf::test {

inline constexpr double kRealTimeCapSeconds = 10.0;

// Runs the main run loop (in real time) until the condition holds or the cap passes. Keeps the
// loop from returning at once for lack of sources. Returns the condition's last answer.
inline bool runMainLoopUntil(const std::function<bool()>& condition, double capSeconds = kRealTimeCapSeconds)
{
    auto& loop = RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource(kRunLoopCommonModes);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        loop.runInMode(kDefaultRunLoopMode, 0.05, true);
    loop.removeKeepAliveSource(keepAlive);
    return condition();
}

// Runs the main loop in the given mode once over what is ready, without waiting.
inline RunLoop::RunResult runMainLoopOnce(const std::string& mode = kDefaultRunLoopMode)
{
    return RunLoop::main().runInMode(mode, 0, false);
}

} // namespace pf::test
