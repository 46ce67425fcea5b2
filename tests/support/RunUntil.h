#pragma once

#include <chrono>
#include <functional>
#include <poll.h>

namespace tk::test {

// Runs `pump` (a headless host's runPending, say) until the condition holds or a real-time cap
// passes; true when it holds. Under virtual time the run loop itself would wait for its descriptors
// without a limit, so this looks again at a real pace.
inline bool runUntil(const std::function<void()>& pump, const std::function<bool()>& condition, double seconds = 20)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        pump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, 5);
    }
}

} // namespace tk::test
