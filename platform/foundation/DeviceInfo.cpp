#include "platform/net/DeviceInfo.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <sys/utsname.h>

namespace pf {

namespace {

// The kernel's names do not change while the process runs: asked once (every request's user
// agent string uses them).
const utsname* systemNames()
{
    static const std::optional<utsname> names = [] {
        utsname name {};
        return uname(&name) == 0 ? std::optional<utsname>(name) : std::nullopt;
    }();
    return names ? &*names : nullptr;
}

} // namespace

std::string DeviceInfo::model()
{
    const utsname* names = systemNames();
    return names ? std::string(names->machine) : std::string("unknown");
}

std::string DeviceInfo::systemName()
{
    return "Linux";
}

std::string DeviceInfo::systemVersion()
{
    const utsname* names = systemNames();
    if (!names)
        return "0";
    std::string release = names->release;
    size_t end = 0;
    while (end < release.size() && (std::isdigit((unsigned char)release[end]) || release[end] == '.'))
        ++end;
    std::string version = release.substr(0, end);
    while (!version.empty() && version.back() == '.')
        version.pop_back();
    return version.empty() ? "0" : version;
}

std::string DeviceInfo::currentLocaleIdentifier()
{
    const char* value = nullptr;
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

} // namespace pf
