/*
 * Checks the device facts the platform layer reports on Linux against what the machine itself
 * says: the host name, statvfs of the app home, sysconf memory, the /proc socket limits and the
 * network interfaces. Locale, language and time zone answers are driven through LANG, LC_ALL,
 * LC_MESSAGES, LANGUAGE and TZ, which EnvironmentScope changes for one test and restores when it
 * goes out of scope. Overrides set by a test are cleared afterwards with std::nullopt or an empty
 * path, so the next test starts from the machine's own values. The last test calls the readers and
 * the setters from two threads at once.
 */
#include "platform/foundation/Date.h"
#include "platform/foundation/DeviceInfo.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace pf;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentScope {
public:
    // Saves a variable's old value only the first time this scope sets it, so after several sets
    // the destructor still restores the value from before the test. A null value unsets the
    // variable rather than setting it to empty.
    void set(const char* name, const char* value)
    {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            // An unset variable is saved as nullopt, which is kept apart from one set to the empty
            // string so that the destructor can unset it again.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Reads the first number in a file. A missing or unreadable file gives 0, because value starts at
// 0 and a failed read leaves it at 0.
std::uint64_t numberInFile(const std::string& path)
{
    std::ifstream in(path);
    std::uint64_t value = 0;
    in >> value;
    return value;
}

} // namespace

TEST(DeviceInfo, LinuxFacts)
{
    EXPECT_EQ(DeviceInfo::systemName(), "Linux");
    EXPECT_FALSE(DeviceInfo::model().empty());
    // The phone system's level, whatever kernel runs the machine.
    EXPECT_EQ(DeviceInfo::systemVersion(), "6.1");
    // The override replaces the reported version until it is cleared with nullopt, which brings
    // back the fixed level.
    DeviceInfo::setSystemVersionOverride("7.0.3");
    EXPECT_EQ(DeviceInfo::systemVersion(), "7.0.3");
    DeviceInfo::setSystemVersionOverride(std::nullopt);
    EXPECT_EQ(DeviceInfo::systemVersion(), "6.1");
    EXPECT_TRUE(DeviceInfo::isMultitaskingSupported());
    EXPECT_FALSE(DeviceInfo::isSimulator());
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so host stays terminated
    // even if gethostname truncates the name.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(DeviceInfo::deviceName(), host);
    struct Case {
        const char* lang;
        const char* identifier;
    };
    EnvironmentScope environment;
    // With these two cleared, only LANG decides the identifier inside the loop.
    environment.set("LC_ALL", nullptr);
    environment.set("LC_MESSAGES", nullptr);
    // The encoding after '.' and the modifier after '@' are dropped. Both the C locale and an
    // empty LANG give en_US_POSIX.
    for (Case c : { Case { "en_US.UTF-8", "en_US" }, Case { "zh_CN.GB18030", "zh_CN" }, Case { "de_DE@euro", "de_DE" }, Case { "C", "en_US_POSIX" }, Case { "", "en_US_POSIX" } }) {
        environment.set("LANG", c.lang);
        EXPECT_EQ(DeviceInfo::currentLocaleIdentifier(), c.identifier) << c.lang;
    }
    // LANG is still the empty string from the last case, so fi_FI can only come from LC_ALL.
    environment.set("LC_ALL", "fi_FI.UTF-8");
    EXPECT_EQ(DeviceInfo::currentLocaleIdentifier(), "fi_FI");
}

TEST(DeviceInfo, TheModelIsTheMachinesUnlessATestSetsAnother)
{
    const std::string machine = DeviceInfo::model();
    DeviceInfo::setModelOverride("iPad3,1");
    EXPECT_EQ(DeviceInfo::model(), "iPad3,1");
    DeviceInfo::setModelOverride(std::nullopt);
    EXPECT_EQ(DeviceInfo::model(), machine);
}

TEST(DeviceInfo, LanguageAndCountryFollowTheLocale)
{
    struct Case {
        const char* language; // $LANGUAGE
        const char* lang;     // $LANG
        const char* languageCode;
        const char* country;
        std::vector<std::string> preferred;
    };
    // For preferred languages, Chinese is mapped to a script: CN gives zh-Hans, while TW or an
    // explicit Hant gives zh-Hant. A numeric region such as 419 is kept as the country, a bare
    // language gives an empty country, and C or an unset LANG falls back to en and US. LANGUAGE, a
    // colon-separated list, sets the preferred order without changing languageCode. A list with
    // only empty entries falls back to LANG's language.
    const Case cases[] = {
        { nullptr, "en_US.UTF-8", "en", "US", { "en" } },
        { nullptr, "zh_CN.UTF-8", "zh", "CN", { "zh-Hans" } },
        { nullptr, "zh_TW.UTF-8", "zh", "TW", { "zh-Hant" } },
        { nullptr, "zh_Hant_HK", "zh", "HK", { "zh-Hant" } },
        { nullptr, "es_419.UTF-8", "es", "419", { "es" } },
        { nullptr, "hi_in", "hi", "IN", { "hi" } }, // upper-cased in ASCII (Turkish has no capital of 'i')
        { nullptr, "fi", "fi", "", { "fi" } },
        { nullptr, "C", "en", "US", { "en" } },
        { nullptr, nullptr, "en", "US", { "en" } },
        { "fi:zh_TW:en_GB", "en_US.UTF-8", "en", "US", { "fi", "zh-Hant", "en" } },
        { "::", "de_DE@euro", "de", "DE", { "de" } },
    };
    EnvironmentScope environment;
    environment.set("LC_ALL", nullptr);
    environment.set("LC_MESSAGES", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lang ? c.lang : "-"));
        // A null entry unsets the variable, so the null cases test "unset" and not the empty
        // string.
        environment.set("LANGUAGE", c.language);
        environment.set("LANG", c.lang);
        EXPECT_EQ(DeviceInfo::languageCode(), c.languageCode);
        EXPECT_EQ(DeviceInfo::countryCode(), c.country);
        EXPECT_EQ(DeviceInfo::preferredLanguages(), c.preferred);
    }
}

TEST(DeviceInfo, TimeZoneNameAndOffsetAtTheClocksMoment)
{
    struct Case {
        const char* tz;
        double when;
        const char* name;
        long offset;
    };
    // Each moment is handed to the virtual clock, so the offset checked is the one in force at
    // that moment and not at real time. Helsinki's two cases differ by the 3600 seconds of summer
    // time.
    const double winter = 1767225600.0; // 2026-01-01
    const double summer = 1782864000.0; // 2026-07-01
    // A leading ':' and a full zoneinfo path both reduce to the zone name. An unknown zone and a
    // bare POSIX rule string are both reported as GMT with offset 0.
    const Case cases[] = {
        { "Europe/Helsinki", winter, "Europe/Helsinki", 7200 },
        { "Europe/Helsinki", summer, "Europe/Helsinki", 10800 },
        { ":America/New_York", winter, "America/New_York", -18000 },
        { "Asia/Shanghai", summer, "Asia/Shanghai", 28800 },
        { "Asia/Kolkata", winter, "Asia/Kolkata", 19800 },
        { "UTC", summer, "UTC", 0 },
        { "/usr/share/zoneinfo/Europe/Helsinki", summer, "Europe/Helsinki", 10800 },
        { "Nowhere/Atlantis", winter, "GMT", 0 },
        { "<+03>-3", winter, "GMT", 0 },
    };
    EnvironmentScope environment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        environment.set("TZ", c.tz);
        Clock::useVirtualTime(c.when);
        EXPECT_EQ(DeviceInfo::timeZoneName(), c.name);
        EXPECT_EQ(DeviceInfo::secondsFromGMT(), c.offset);
    }
    Clock::useRealTime();
}

TEST(DeviceInfo, DatesFormattedInTheDefaultTimeZone)
{
    struct Case {
        const char* tz;
        double when;
        const char* date;
        const char* time;
    };
    // Worked example: 1767225599 plus Shanghai's 28800 seconds is one second before 08:00, giving
    // 07:59:59. The Helsinki case's half second is dropped, so its 10800-second summer offset
    // gives exactly 03:00:00.
    const Case cases[] = {
        { "Asia/Shanghai", 1767225599.0, "2026-01-01", "07:59:59" }, // 2025-12-31 23:59:59 UTC
        { "America/New_York", 1767225600.0, "2025-12-31", "19:00:00" },
        { "Europe/Helsinki", 1782864000.5, "2026-07-01", "03:00:00" }, // summer time
        { "UTC", 1782864000.0, "2026-07-01", "00:00:00" },
    };
    EnvironmentScope environment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        environment.set("TZ", c.tz);
        EXPECT_EQ(Date(c.when).formattedInDefaultTimeZone("%Y-%m-%d"), c.date);
        EXPECT_EQ(Date(c.when).formattedInDefaultTimeZone("%H:%M:%S"), c.time);
    }
    // Names are the C locale's, whatever the process locale: the text goes to servers.
    environment.set("TZ", "UTC");
    EXPECT_EQ(Date(1782864000.0).formattedInDefaultTimeZone("%a, %d %b %Y"), "Wed, 01 Jul 2026");
}

TEST(DeviceInfo, DiskSpaceOfTheAppsHome)
{
    // A folder under the test temp directory becomes the app home, so the disk figures can be
    // checked against statvfs of that same path.
    const std::string home = ::testing::TempDir() + "device-info-home";
    std::filesystem::create_directories(home);
    setAppHomeDirectoryOverride(home);
    struct statvfs info {};
    ASSERT_EQ(::statvfs(home.c_str(), &info), 0);
    // Total space is the block count times the fragment size. It is widened to 64 bits before
    // multiplying, so large disks do not overflow.
    EXPECT_EQ(DeviceInfo::totalDiskSpace(), std::uint64_t(info.f_blocks) * info.f_frsize);
    EXPECT_GT(DeviceInfo::totalDiskSpace(), 0u);
    EXPECT_LE(DeviceInfo::freeDiskSpace(), DeviceInfo::totalDiskSpace());
    setAppHomeDirectoryOverride("");
    std::filesystem::remove_all(home);
}

TEST(DeviceInfo, InterfacesAreTheMachinesUnlessATestSetsThem)
{
    auto interfaces = DeviceInfo::ipv4Interfaces();
    bool loopback = false;
    for (const auto& interface : interfaces) {
        EXPECT_FALSE(interface.name.empty());
        // A loopback interface not flagged as wireless must be among the machine's interfaces.
        loopback = loopback || (interface.isLoopback && !interface.isWireless);
    }
    EXPECT_TRUE(loopback) << "every machine has one";

    const std::vector<DeviceInfo::NetworkInterface> injected { { "lo", true, false }, { "wlan0", false, true }, { "eth0", false, false } };
    // An override is returned exactly as given. An empty list is not the same as no override: it
    // means no interfaces at all. nullopt goes back to the machine's list, which is checked here
    // by its count.
    DeviceInfo::setIPv4InterfacesOverride(injected);
    EXPECT_EQ(DeviceInfo::ipv4Interfaces(), injected);
    DeviceInfo::setIPv4InterfacesOverride(std::vector<DeviceInfo::NetworkInterface> {});
    EXPECT_TRUE(DeviceInfo::ipv4Interfaces().empty()) << "no network at all";
    DeviceInfo::setIPv4InterfacesOverride(std::nullopt);
    EXPECT_EQ(DeviceInfo::ipv4Interfaces().size(), interfaces.size());
}

TEST(DeviceInfo, HardwareCountersAreClampedTo32Bits)
{
    // Any value above 4294967295 saturates to it, including 2^32 and 2^40. Values that fit, such
    // as 212992, pass unchanged.
    const std::pair<std::uint64_t, std::uint32_t> clamps[] = {
        { 0, 0 }, { 4294967295ull, 4294967295u }, { 4294967296ull, 4294967295u }, { 1ull << 40, 4294967295u }, { 212992, 212992 },
    };
    for (auto [value, clamped] : clamps)
        EXPECT_EQ(DeviceInfo::clampedToUInt32(value), clamped) << value;

    // Physical memory is page count times page size in 64 bits. The reported total is that product
    // clamped to 32 bits.
    const std::uint64_t physical = std::uint64_t(::sysconf(_SC_PHYS_PAGES)) * std::uint64_t(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(DeviceInfo::totalMemory(), DeviceInfo::clampedToUInt32(physical));
    EXPECT_GT(DeviceInfo::userMemory(), 0u);
    EXPECT_LE(std::uint64_t(DeviceInfo::userMemory()), physical);
    // The limit is the larger of the kernel's receive and send maxima, clamped to 32 bits.
    EXPECT_EQ(DeviceInfo::maxSocketBufferSize(),
              DeviceInfo::clampedToUInt32(std::max(numberInFile("/proc/sys/net/core/rmem_max"), numberInFile("/proc/sys/net/core/wmem_max"))));
    EXPECT_GT(DeviceInfo::maxSocketBufferSize(), 0u);
    EXPECT_EQ(DeviceInfo::busFrequency(), 0u);
}

TEST(DeviceInfo, TheScreenIsNoneUntilOneIsSetAndReadsSafelyFromAnyThread)
{
    // With no screen set, the main screen reads as zero size with scale 1.
    EXPECT_EQ(DeviceInfo::mainScreen(), (DeviceInfo::Screen { 0, 0, 1 }));
    std::atomic<bool> torn { false };
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            DeviceInfo::Screen screen = DeviceInfo::mainScreen();
            // Any value other than the initial one or one the writer stored means the reader saw
            // parts of two different writes.
            if (!(screen == DeviceInfo::Screen { 0, 0, 1 } || screen == DeviceInfo::Screen { 320, 480, 2 }
                  || screen == DeviceInfo::Screen { 320, 568, 2 }))
                torn = true;
            DeviceInfo::model();
            DeviceInfo::ipv4Interfaces();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // The writer alternates heights and toggles the model and interface overrides, so the
        // reader's calls race with every setter.
        DeviceInfo::setMainScreen({ 320, i % 2 ? 480.0 : 568.0, 2 });
        DeviceInfo::setModelOverride(i % 2 ? std::optional<std::string>("iPhone5,2") : std::nullopt);
        DeviceInfo::setIPv4InterfacesOverride(i % 2 ? std::optional(std::vector<DeviceInfo::NetworkInterface> { { "eth0" } }) : std::nullopt);
    }
    reader.join();
    EXPECT_FALSE(torn);
    // Clears both overrides and resets the screen to a default-constructed value, so later tests
    // start unset.
    DeviceInfo::setModelOverride(std::nullopt);
    DeviceInfo::setIPv4InterfacesOverride(std::nullopt);
    DeviceInfo::setMainScreen({});
}
