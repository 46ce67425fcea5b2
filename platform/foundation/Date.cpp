#include "platform/foundation/Date.h"

#include "platform/foundation/Clock.h"

#include <cmath>
#include <ctime>

namespace pf {

Date Date::now() { return Date(Clock::now()); }

double Date::timeIntervalSinceNow() const { return seconds_ - Clock::now(); }

std::string Date::description() const
{
    std::time_t t = std::time_t(std::floor(seconds_));
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buffer;
}

} // namespace pf
