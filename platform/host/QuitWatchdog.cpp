#include "platform/host/QuitWatchdog.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SignalStack.h"
#include "platform/foundation/StandardErrorRelay.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace pf {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

std::atomic<bool> gRequested { false }; // a signal asked to quit
std::atomic<bool> gCounting { false };  // the count to the end has started
sem_t gStart;                           // posted once, when the count starts
sem_t gSaved;                           // posted by the last save once it is written

void startCount()
{
    if (!gCounting.exchange(true))
        ::sem_post(&gStart);
}

void onQuitSignal(int /*signal*/)
{
    gRequested.store(true);
    startCount();
}

timespec monotonicAfter(double seconds)
{
    timespec at {};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    long long nanoseconds = at.tv_nsec + static_cast<long long>(seconds * 1e9);
    at.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
    at.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return at;
}

// The watchdog's thread: sleeps until the count starts, gives the orderly quit its time, then
// saves and ends the process. The orderly quit, when it ends the process first, ends this thread.
void watch()
{
    SignalStack::ensureForCurrentThread();
    while (::sem_wait(&gStart) != 0) {
    }
    const timespec orderly = monotonicAfter(QuitWatchdog::kOrderlyLimit);
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &orderly, nullptr) == EINTR) {
    }
    logMessage(format("The quit did not end within %g s: what is kept in memory is saved, and the process ends", QuitWatchdog::kOrderlyLimit));
    const timespec saved = monotonicAfter(QuitWatchdog::kLastSaveLimit);
    // On a thread of its own: a write the save waits for cannot hold the end past the limit.
    std::thread([] {
        SignalStack::ensureForCurrentThread();
        NotificationCenter::defaultCenter().postNotificationName_object(kApplicationWillEndAbruptlyNotification, nullptr);
        UserDefaults::standardUserDefaults()->synchronize();
        std::fflush(nullptr);
        ::sem_post(&gSaved);
    }).detach();
    int waited = 0;
    while ((waited = ::sem_clockwait(&gSaved, CLOCK_MONOTONIC, &saved)) != 0 && errno == EINTR) {
    }
    if (waited != 0)
        logMessage(format("The save did not end within %g s", QuitWatchdog::kLastSaveLimit));
    // The log's last lines, as far as standard error takes them within the bound.
    flushStandardError(StandardErrorRelay::kEndFlushLimit);
    ::_exit(0);
}

} // namespace

void QuitWatchdog::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::sem_init(&gStart, 0, 0);
        ::sem_init(&gSaved, 0, 0);
        std::thread(watch).detach();
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    });
}

bool QuitWatchdog::quitRequested() { return gRequested.load(); }

void QuitWatchdog::arm() { startCount(); }

} // namespace pf
