#pragma once

#include <compare>
#include <string>

namespace pf {

// A moment in time, as seconds since 1970-01-01 00:00:00 UTC. The platform counted from
// 2001-01-01 (the reference date); both views are offered.
class Date {
public:
    static constexpr double kReferenceDateOffset = 978307200.0; // 2001-01-01 in seconds since 1970

    constexpr Date() = default;
    constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}
    // The current moment on pf::Clock (virtual in tests).
    static Date now();
    static constexpr Date fromReferenceDate(double seconds) { return Date(seconds + kReferenceDateOffset); }

    constexpr double timeIntervalSince1970() const { return seconds_; }
    constexpr double timeIntervalSinceReferenceDate() const { return seconds_ - kReferenceDateOffset; }
    double timeIntervalSinceNow() const;
    constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

    // "2026-12-12 18:00:00 +0000"
    std::string description() const;
    // The moment as local time of the default (system) time zone, pf::DeviceInfo::timeZoneName(),
    // through a strftime pattern: "%Y-%m-%d" gives "2026-12-12", "%H:%M:%S" gives "18:00:00". Names
    // ("%a", "%b") are the C locale's, whatever the process locale: the text goes to peers.
    std::string formattedInDefaultTimeZone(const char* strftimePattern) const;
    // That zone's offset from GMT in seconds at this moment (daylight saving time included).
    long defaultTimeZoneOffset() const;

    friend constexpr bool operator==(Date, Date) = default;
    friend constexpr auto operator<=>(Date a, Date b) { return a.seconds_ <=> b.seconds_; }

private:
    double seconds_ = 0;
};

} // namespace pf
