#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// What the device says about itself: for User-Agent strings, feature checks and the facts the kits
// report. docs/device-facts.md lists what each fact is on Linux. Every member may be called from
// any thread; the facts that can change (locale, time zone, disk space, interfaces, screen) are read
// afresh on each call.
class DeviceInfo {
public:
    // An interface holding an IPv4 address.
    struct NetworkInterface {
        std::string name;        // "eth0", "wlan0", "lo"
        bool isLoopback = false;
        bool isWireless = false; // a Wi-Fi link
        bool operator==(const NetworkInterface&) const = default;
    };
    // The main screen in points, and its pixels per point; no screen (0 x 0, scale 1) until the
    // user interface has made one.
    struct Screen {
        double width = 0;
        double height = 0;
        double scale = 1;
        bool operator==(const Screen&) const = default;
    };

    // The machine's hardware name from uname ("x86_64", "aarch64"): the device model, its machine
    // and its hardware model in one. Never a simulator's name, and this is no simulator.
    static std::string model();
    static bool isSimulator() { return false; }
    // "Linux".
    static std::string systemName();
    // The phone system's version that every kit reports and compares: the one platform level this
    // system implements (kSystemVersion), never the kernel's release. Tests may stand in another.
    static constexpr const char* kSystemVersion = "6.1";
    static std::string systemVersion();
    // The name the user gave the device: the host name.
    static std::string deviceName();
    // Several apps run at once here: always true.
    static bool isMultitaskingSupported() { return true; }

    // From LC_ALL, else LC_MESSAGES, else LANG, as a locale identifier ("en_US" of "en_US.UTF-8");
    // "en_US_POSIX" for the C and POSIX locales or none.
    static std::string currentLocaleIdentifier();
    // The current locale's language ("en") and country ("US"; "" when the locale names none).
    static std::string languageCode();
    static std::string countryCode();
    // The user's languages, most wanted first: $LANGUAGE (a colon-separated list), then the current
    // locale's language. Language codes, with the script for Chinese ("zh-Hans", "zh-Hant"). Never
    // empty ("en" at least).
    static std::vector<std::string> preferredLanguages();
    // The language code of that form for a locale identifier or language name ("zh-Hans" of "zh_CN",
    // "en" of "en-GB"); "" for the C locale.
    static std::string languageForLocale(const std::string& identifier);

    // The system time zone's name ("Europe/Helsinki"; "GMT" when none can be found): $TZ, else
    // /etc/timezone, else the zone /etc/localtime links to. Its offset from GMT in seconds at the
    // clock's present moment (daylight saving time included).
    static std::string timeZoneName();
    static long secondsFromGMT();

    // Size and free space (available to the user) of the file system holding the app's home, in
    // bytes; 0 when it cannot be read.
    static std::uint64_t totalDiskSpace();
    static std::uint64_t freeDiskSpace();

    static Screen mainScreen();
    // Set by the user interface's screen whenever its size changes.
    static void setMainScreen(const Screen& screen);

    // The interfaces that hold an IPv4 address now, loopback included, in the system's order.
    static std::vector<NetworkInterface> ipv4Interfaces();

    // Hardware counters, as 32-bit values (larger values are clamped to 4294967295): the processor's
    // highest frequency in Hz, the bus frequency (0: not known here), the physical memory and the
    // memory available to programs in bytes, and the largest socket buffer a program may ask for.
    static std::uint32_t cpuFrequency();
    static std::uint32_t busFrequency();
    static std::uint32_t totalMemory();
    static std::uint32_t userMemory();
    static std::uint32_t maxSocketBufferSize();
    static std::uint32_t clampedToUInt32(std::uint64_t value);

    // Tests stand in for another machine: its model, its system version and its interfaces.
    // nullopt goes back to the machine's own.
    static void setModelOverride(std::optional<std::string> model);
    static void setSystemVersionOverride(std::optional<std::string> version);
    static void setIPv4InterfacesOverride(std::optional<std::vector<NetworkInterface>> interfaces);
};

} // namespace pf
