#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace pf {

namespace {
// Virtual monotonic time starts away from zero so that "no time yet" values stay distinct.
constexpr double kVirtualMonotonicStart = 1000.0;

double systemMonotonic()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct ClockState {
    std::mutex mutex;
    std::atomic<bool> isVirtual { false };
    // Real monotonic time is the system's plus this. It starts at virtual time's start, so that real
    // time never reads less than that (also on a machine just started): a move to virtual time
    // never sets the clock ahead of the real one. A move back raises it when virtual time went past
    // the real reading, so that the clock never goes back and what was begun on virtual time ends
    // on the real one when it would have.
    std::atomic<double> realOffset { kVirtualMonotonicStart };
    double virtualMonotonic = 0;
    double virtualWallStart = 0;
    std::uint64_t nextObserverId = 1;
    std::map<std::uint64_t, std::function<void()>> observers;
};

ClockState& state()
{
    static ClockState* s = new ClockState; // lives for the whole process, also during exit
    return *s;
}
} // namespace

double Clock::now()
{
    auto& s = state();
    if (s.isVirtual) {
        std::lock_guard lock(s.mutex);
        return s.virtualWallStart + (s.virtualMonotonic - kVirtualMonotonicStart);
    }
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double Clock::monotonic()
{
    auto& s = state();
    if (s.isVirtual) {
        std::lock_guard lock(s.mutex);
        return s.virtualMonotonic;
    }
    return systemMonotonic() + s.realOffset.load();
}

void Clock::useVirtualTime(double wallStart)
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.virtualWallStart = wallStart;
        s.virtualMonotonic = kVirtualMonotonicStart;
        s.isVirtual = true;
    }
}

void Clock::useRealTime()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.isVirtual)
        return;
    double system = systemMonotonic();
    if (s.virtualMonotonic > system + s.realOffset.load())
        s.realOffset = s.virtualMonotonic - system;
    s.isVirtual = false;
}

bool Clock::isVirtual() { return state().isVirtual; }

void Clock::advance(double seconds)
{
    auto& s = state();
    std::vector<std::function<void()>> toNotify;
    {
        std::lock_guard lock(s.mutex);
        if (!s.isVirtual || seconds < 0)
            return;
        s.virtualMonotonic += seconds;
        for (auto& [id, observer] : s.observers)
            toNotify.push_back(observer);
    }
    for (auto& observer : toNotify)
        observer();
}

std::uint64_t Clock::addObserver(std::function<void()> observer)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::uint64_t id = s.nextObserverId++;
    s.observers.emplace(id, std::move(observer));
    return id;
}

void Clock::removeObserver(std::uint64_t id)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.observers.erase(id);
}

} // namespace pf
