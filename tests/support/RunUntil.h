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

// Moves virtual time on by `advance` (a headless host's advance, say), `step` seconds at a time,
// until the condition holds or a real-time cap passes; true when it holds. Virtual time never runs
// ahead of the real time this has run: a reply or a page load that a busy machine delivers late is
// never timed out on virtual time while the test waits for it. While virtual time is ahead, `pump`
// (a headless host's runPending) runs the loop without moving it.
inline bool runPacedUntil(const std::function<void(double)>& advance, const std::function<void()>& pump,
                          const std::function<bool()>& condition, double step, double seconds = 30)
{
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::duration<double>(seconds);
    double passed = 0; // the virtual seconds let pass
    while (!condition()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        if (passed + step <= std::chrono::duration<double>(now - start).count()) {
            advance(step);
            passed += step;
        } else {
            pump();
            ::poll(nullptr, 0, 1);
        }
    }
    return true;
}

} // namespace tk::test
