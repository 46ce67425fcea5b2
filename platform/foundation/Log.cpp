#include "platform/foundation/Log.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ProcessWide.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace pf {

namespace {
// Never destroyed: threads still working while the process ends log.
struct Capture {
    std::mutex mutex;
    std::function<void(const std::string&)> capture;
};
std::mutex& logMutex() { return processWide<Capture>().mutex; }
std::function<void(const std::string&)>& logCapture() { return processWide<Capture>().capture; }
} // namespace

std::string logLine(std::string_view message, double secondsSince1970)
{
    long long totalMillis = std::llround(secondsSince1970 * 1000);
    long long wholeSeconds = totalMillis >= 0 ? totalMillis / 1000 : (totalMillis - 999) / 1000;
    int millis = int(totalMillis - wholeSeconds * 1000);
    std::time_t seconds = std::time_t(wholeSeconds);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return format("%s.%03d %s[%d:%d] %s", stamp, millis, program_invocation_short_name, int(::getpid()),
                  int(::gettid()), message);
}

void logMessage(std::string_view message)
{
    std::string line = logLine(message, Clock::now());
    std::function<void(const std::string&)> capture;
    {
        std::lock_guard lock(logMutex());
        capture = logCapture();
    }
    if (capture) {
        capture(line);
        return;
    }
    // One write per line, so threads never interleave; and no stdio lock: a thread whose write to
    // standard error waits holds nothing another thread's line waits on.
    line += '\n';
    [[maybe_unused]] const bool written = writeAll(STDERR_FILENO, line);
}

void setLogCapture(std::function<void(const std::string& line)> capture)
{
    std::lock_guard lock(logMutex());
    logCapture() = std::move(capture);
}

} // namespace pf
