#pragma once

#include <cstdint>
#include <functional>

namespace pf {

// All time in the system comes from here. In real mode it reads the system clocks; in virtual mode
// (tests) time stands still until advance() moves it, so a 180-second timer can be tested in
// microseconds and every run gives the same result.
class Clock {
public:
    // Wall-clock seconds since 1970.
    static double now();
    // Seconds on a clock that never goes back; timers and animations run on it.
    static double monotonic();

    // Switches to virtual time, starting at the given wall-clock moment (default: 2026-01-01).
    static void useVirtualTime(double wallStart = 1767225600.0);
    static void useRealTime();
    static bool isVirtual();

    // Virtual mode only: moves time forward, then tells every observer (run loops re-check their
    // timers). Ignored in real mode.
    static void advance(double seconds);

    // Observers are told after virtual time moves. Returns an id for removeObserver.
    static std::uint64_t addObserver(std::function<void()> observer);
    static void removeObserver(std::uint64_t id);
};

} // namespace pf
