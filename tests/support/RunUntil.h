#pragma once

#include <chrono>
#include <cmath>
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

// Moves virtual time on by `advance` (a headless host's advance, say) as real time passes, in whole
// `step`s, until the condition holds or a real-time cap passes; true when it holds. Virtual time
// never runs ahead of the real time this has run: a reply or a page load that a busy machine
// delivers late is never timed out on virtual time while the test waits for it. Nor does it fall
// behind: each turn it catches up with all the real time passed (a host's advance runs that frame
// by frame), however long the last turn took. Moved one step a turn, it went on at the machine's
// pace instead: on a starved machine, where a turn (the loop's work, the condition's own look at a
// page) takes 50 ms, a 0.4 s slide took 10 s of real time while the engine's pages went on at
// theirs. While virtual time is ahead, `pump` (a headless host's runPending) runs the loop without
// moving it.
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
        const double behind = std::chrono::duration<double>(now - start).count() - passed;
        if (behind >= step) {
            const double steps = std::floor(behind / step) * step;
            advance(steps);
            passed += steps;
        } else {
            pump();
            ::poll(nullptr, 0, 1);
        }
    }
    return true;
}

} // namespace tk::test
