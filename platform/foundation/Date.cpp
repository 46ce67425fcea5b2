/*
 * Gives a Date from pf::Clock and formats it as text. UTC text comes straight from gmtime_r; local
 * text adds the device zone's ICU offset to the seconds first, then formats with gmtime_r and the
 * C locale.
 */
#include "platform/foundation/Date.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceInfo.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <ctime>
#include <memory>

namespace pf {

Date Date::now() { return Date(Clock::now()); }

double Date::timeIntervalSinceNow() const { return seconds_ - Clock::now(); }

std::string Date::description() const
{
    // floor, not truncation, so -0.5 becomes -1, the second before 1970, as it should.
    std::time_t t = std::time_t(std::floor(seconds_));
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buffer;
}

long Date::defaultTimeZoneOffset() const
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(DeviceInfo::timeZoneName())));
    // With no zone the offset is 0, so local text reads as UTC.
    if (!zone)
        return 0;
    int32_t raw = 0, daylight = 0;
    UErrorCode status = U_ZERO_ERROR;
    // false: seconds_ is taken as a UTC moment; ICU fills the standard and daylight offsets in
    // milliseconds.
    zone->getOffset(seconds_ * 1000.0, false, raw, daylight, status);
    return U_FAILURE(status) ? 0 : long(raw + daylight) / 1000;
}

std::string Date::formattedInDefaultTimeZone(const char* strftimePattern) const
{
    // The zone's offset is applied by hand so that the process's own TZ state plays no part.
    std::time_t t = std::time_t(std::floor(seconds_)) + defaultTimeZoneOffset();
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buffer[64];
    // When the text needs more than 63 bytes, strftime_l returns 0 and the result is empty.
    size_t length = strftime_l(buffer, sizeof buffer, strftimePattern, &tm, cLocale());
    return std::string(buffer, length);
}

} // namespace pf
