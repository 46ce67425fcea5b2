/*
 * Answers device facts from the kernel and the environment: uname, the host name, the locale and
 * TZ variables, /proc and /sys files, statvfs on the app's home and getifaddrs, with ICU only to
 * check zone names. A mutex guards file-level test overrides for the model, the system version and
 * the interfaces, plus the screen the user interface sets. Readers check an override first and ask
 * the system only without one. Locale identifiers are split on '_' and '-' by one helper that
 * serves the language, country and preferred-language answers. Hardware counters are read as
 * 64-bit values and clamped into 32 bits.
 */
#include "platform/foundation/DeviceInfo.h"

#include "platform/foundation/Date.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <ifaddrs.h>
#include <limits>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unicode/timezone.h>
#include <unistd.h>

namespace pf {

namespace {

// The kernel's names do not change while the process runs: asked once (every request's user
// agent string uses them).
const utsname* systemNames()
{
    // A function-local static, so uname runs once, even under concurrent first calls. A failing
    // uname leaves nullopt, and model() then answers "unknown".
    static const std::optional<utsname> names = [] {
        utsname name {};
        return uname(&name) == 0 ? std::optional<utsname>(name) : std::nullopt;
    }();
    return names ? &*names : nullptr;
}

std::mutex stateMutex; // guards the four below
std::optional<std::string> modelOverride;
std::optional<std::string> systemVersionOverride;
std::optional<std::vector<DeviceInfo::NetworkInterface>> interfacesOverride;
// Starts as the struct's defaults (0 x 0, scale 1) until setMainScreen is called.
DeviceInfo::Screen screen;

// The parts of a locale identifier ("zh_Hant_TW", "en-GB"): language, then the rest.
std::vector<std::string> localeParts(const std::string& identifier)
{
    // Splits at every separator: "zh_Hant_TW" gives {"zh", "Hant", "TW"}. The last part is always
    // pushed, so even "" yields one empty part and callers may read parts[0] without a check.
    std::vector<std::string> parts;
    std::string part;
    for (char c : identifier) {
        if (c == '_' || c == '-') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

} // namespace

std::string DeviceInfo::languageForLocale(const std::string& locale)
{
    std::string identifier = locale;
    // Drops the codeset and modifier: "zh_TW.UTF-8@euro" becomes "zh_TW". With neither present,
    // find_first_of gives npos and the whole string is kept.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    if (identifier.empty() || identifier == "C" || identifier == "POSIX")
        return "";
    auto parts = localeParts(identifier);
    std::string language = lowercaseASCII(parts[0]);
    // Only Chinese keeps a script. "en-GB" gives "en", and "EN_us" gives "en".
    if (language != "zh")
        return language;
    // Any later part naming the traditional script or a region that uses it gives "zh-Hant":
    // "zh_Hant" or "zh_HK". Everything else, such as "zh_CN", "zh_SG" or plain "zh", falls to
    // "zh-Hans".
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == "Hant" || part == "TW" || part == "HK" || part == "MO")
            return "zh-Hant";
    }
    return "zh-Hans";
}

namespace {

// The first number in a text file (a /proc or /sys value); nullopt when there is none.
std::optional<std::uint64_t> numberInFile(const std::string& path)
{
    // A missing or unreadable file reads as empty text, so the extraction fails and gives nullopt.
    std::istringstream in(readFileText(path).value_or(""));
    std::uint64_t value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// A "<key>: <number> kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> memoryInfo(const std::string& key)
{
    std::istringstream in(readFileText("/proc/meminfo").value_or(""));
    std::string name;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Reads the text as repeated name-number-unit triples. A line "MemAvailable: 2048 kB" matches
    // key "MemAvailable" and gives 2048 * 1024 = 2097152.
    while (in >> name >> kilobytes >> unit)
        if (name == key + ":")
            return kilobytes * 1024;
    return std::nullopt;
}

std::optional<struct statvfs> homeFileSystem()
{
    struct statvfs info {};
    // Both disk-space answers come from this one call on the app's home directory, so they
    // describe whichever file system holds it.
    if (::statvfs(appHomeDirectory().c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::string DeviceInfo::model()
{
    {
        // The lock covers only the override check. uname is not consulted under it.
        std::lock_guard lock(stateMutex);
        if (modelOverride)
            return *modelOverride;
    }
    const utsname* names = systemNames();
    return names ? std::string(names->machine) : std::string("unknown");
}

std::string DeviceInfo::systemName()
{
    return "Linux";
}

std::string DeviceInfo::systemVersion()
{
    std::lock_guard lock(stateMutex);
    // With no override the constant is answered, whatever the kernel's release is.
    return systemVersionOverride.value_or(kSystemVersion);
}

std::string DeviceInfo::deviceName()
{
    // The buffer has one byte more than HOST_NAME_MAX, and gethostname gets one byte less than the
    // buffer. The zeroed last byte therefore always terminates the name, even if it is cut short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !*name)
        return "localhost";
    return name;
}

std::string DeviceInfo::currentLocaleIdentifier()
{
    const char* value = nullptr;
    // The first variable that is set and non-empty wins. If none is, value ends as null or "", and
    // both lead to "en_US_POSIX" below.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        value = std::getenv(variable);
        if (value && *value)
            break;
    }
    std::string locale = value ? value : "";
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en_US_POSIX";
    return locale;
}

std::string DeviceInfo::languageCode()
{
    // parts[0] always exists (see localeParts). Unlike languageForLocale, this does not lowercase
    // it and adds no script. The fallback "en_US_POSIX" gives "en".
    return localeParts(currentLocaleIdentifier())[0];
}

std::string DeviceInfo::countryCode()
{
    // A region is two letters or three digits, after the language and an optional script.
    auto parts = localeParts(currentLocaleIdentifier());
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // "zh_Hant_TW" skips the four-letter "Hant" and answers "TW". "es_419" answers "419". The
        // fallback "en_US_POSIX" answers "US".
        bool letters = part.size() == 2 && isASCIIAlpha(part[0]) && isASCIIAlpha(part[1]);
        bool digits = part.size() == 3 && std::all_of(part.begin(), part.end(), isASCIIDigit);
        if (letters || digits)
            return uppercaseASCII(part);
    }
    return "";
}

std::vector<std::string> DeviceInfo::preferredLanguages()
{
    std::vector<std::string> languages;
    // Keeps the first position of each language and drops empties. "" comes from languageForLocale
    // for C, POSIX or blank entries.
    auto add = [&languages](const std::string& language) {
        if (!language.empty() && std::find(languages.begin(), languages.end(), language) == languages.end())
            languages.push_back(language);
    };
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string entries = list;
        size_t start = 0;
        // The <= lets the segment after the last colon be read, even an empty one. The loop ends
        // when start passes the end. "fr_FR:de:" adds "fr" and "de", and the trailing empty entry
        // is dropped by add.
        while (start <= entries.size()) {
            size_t end = entries.find(':', start);
            if (end == std::string::npos)
                end = entries.size();
            add(languageForLocale(entries.substr(start, end - start)));
            start = end + 1;
        }
    }
    std::string current = currentLocaleIdentifier();
    add(languageForLocale(current == "en_US_POSIX" ? "en" : current));
    // Reached only when every entry, the current locale included, gave an empty language, such as
    // a locale of "-". It keeps the list non-empty.
    if (languages.empty())
        languages.push_back("en");
    return languages;
}

std::string DeviceInfo::timeZoneName()
{
    // Read afresh each time, by hand: ICU's own detection of the host's zone is not safe on every
    // thread. A name ICU does not know (a POSIX rule such as "<+03>-3") counts as none.
    std::string name;
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // A leading ':' (":Europe/Helsinki") is stripped.
        name = tz[0] == ':' ? tz + 1 : tz;
    } else if (std::istringstream file(readFileText("/etc/timezone").value_or("")); std::getline(file, name)) {
        name.erase(name.find_last_not_of(" \t\r") + 1);
    } else {
        std::error_code error;
        // The error_code form does not throw. A missing link or a plain file gives an empty path,
        // and the answer becomes "GMT".
        name = std::filesystem::read_symlink("/etc/localtime", error).string();
    }
    // Keeps what follows "zoneinfo/", which is 9 characters long.
    // "/usr/share/zoneinfo/Europe/Helsinki" gives "Europe/Helsinki". This applies to TZ values
    // that are paths too.
    if (size_t zoneinfo = name.find("zoneinfo/"); zoneinfo != std::string::npos)
        name = name.substr(zoneinfo + 9);
    if (name.empty())
        return "GMT";
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    icu::UnicodeString id;
    // The name is returned as it was found, not ICU's canonical ID for it.
    if (!zone || zone->getID(id) == icu::UnicodeString(u"Etc/Unknown"))
        return "GMT";
    return name;
}

long DeviceInfo::secondsFromGMT() { return Date::now().defaultTimeZoneOffset(); }

std::uint64_t DeviceInfo::totalDiskSpace()
{
    auto info = homeFileSystem();
    // f_frsize is the unit of the block counts. f_bavail counts only blocks open to unprivileged
    // users, so free space can be less than the file system's raw free blocks.
    return info ? std::uint64_t(info->f_blocks) * info->f_frsize : 0;
}

std::uint64_t DeviceInfo::freeDiskSpace()
{
    auto info = homeFileSystem();
    return info ? std::uint64_t(info->f_bavail) * info->f_frsize : 0;
}

DeviceInfo::Screen DeviceInfo::mainScreen()
{
    std::lock_guard lock(stateMutex);
    // Returns a copy made under the lock, so a concurrent setMainScreen cannot tear the three
    // values.
    return screen;
}

void DeviceInfo::setMainScreen(const Screen& newScreen)
{
    std::lock_guard lock(stateMutex);
    screen = newScreen;
}

std::vector<DeviceInfo::NetworkInterface> DeviceInfo::ipv4Interfaces()
{
    {
        std::lock_guard lock(stateMutex);
        if (interfacesOverride)
            return *interfacesOverride;
    }
    std::vector<NetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    // On failure the list is empty.
    if (::getifaddrs(&list) != 0)
        return interfaces;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives one entry per address, and some entries carry no address. Only IPv4
        // entries are kept.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        NetworkInterface interface;
        interface.name = entry->ifa_name;
        interface.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // The kernel gives wireless links a "wireless" folder (or a "phy80211" link) in sysfs.
        struct stat ignored {};
        const std::string sysfs = "/sys/class/net/" + interface.name;
        // A name with '/' is never looked up in sysfs and counts as not wireless.
        interface.isWireless = interface.name.find('/') == std::string::npos
            && (::stat((sysfs + "/wireless").c_str(), &ignored) == 0 || ::stat((sysfs + "/phy80211").c_str(), &ignored) == 0);
        // An interface with several IPv4 addresses would otherwise appear once per address.
        // Equality compares all three fields, and the first occurrence keeps its place.
        if (std::find(interfaces.begin(), interfaces.end(), interface) == interfaces.end())
            interfaces.push_back(interface);
    }
    ::freeifaddrs(list);
    return interfaces;
}

std::uint32_t DeviceInfo::clampedToUInt32(std::uint64_t value)
{
    // 5000000000 becomes 4294967295. Values up to that limit pass unchanged.
    return std::uint32_t(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t DeviceInfo::cpuFrequency()
{
    // The file holds kHz: 3600000 kHz gives 3600000000 Hz, which fits. A 5 GHz maximum would be
    // clamped.
    if (auto kilohertz = numberInFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
        return clampedToUInt32(*kilohertz * 1000);
    // Without a frequency driver (virtual machines): the "cpu MHz" line of /proc/cpuinfo.
    std::istringstream in(readFileText("/proc/cpuinfo").value_or(""));
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("cpu MHz")) {
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                break;
            double megahertz = readDouble(std::string_view(line).substr(colon + 1));
            if (megahertz > 0)
                return clampedToUInt32(std::uint64_t(megahertz * 1e6));
            break;
        }
    return 0;
}

std::uint32_t DeviceInfo::busFrequency()
{
    return 0;
}

std::uint32_t DeviceInfo::totalMemory()
{
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, and either failure gives 0. 16 GiB of memory clamps to
    // 4294967295.
    return pages > 0 && pageSize > 0 ? clampedToUInt32(std::uint64_t(pages) * std::uint64_t(pageSize)) : 0;
}

std::uint32_t DeviceInfo::userMemory()
{
    // MemAvailable estimates what programs can still get without swapping. A missing line gives 0.
    auto available = memoryInfo("MemAvailable");
    return available ? clampedToUInt32(*available) : 0;
}

std::uint32_t DeviceInfo::maxSocketBufferSize()
{
    // The larger of the receive and send limits. A file that cannot be read counts as 0, so 0
    // results only when neither can be read.
    std::uint64_t largest = std::max(numberInFile("/proc/sys/net/core/rmem_max").value_or(0),
                                     numberInFile("/proc/sys/net/core/wmem_max").value_or(0));
    return clampedToUInt32(largest);
}

void DeviceInfo::setModelOverride(std::optional<std::string> model)
{
    std::lock_guard lock(stateMutex);
    // nullopt brings back the machine's own model on the next call.
    modelOverride = std::move(model);
}

void DeviceInfo::setSystemVersionOverride(std::optional<std::string> version)
{
    std::lock_guard lock(stateMutex);
    systemVersionOverride = std::move(version);
}

void DeviceInfo::setIPv4InterfacesOverride(std::optional<std::vector<NetworkInterface>> interfaces)
{
    std::lock_guard lock(stateMutex);
    interfacesOverride = std::move(interfaces);
}

} // namespace pf
