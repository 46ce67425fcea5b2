/*
 * Reports device facts from uname() and the locale environment variables, and falls back to fixed
 * values when these are unavailable.
 */
#include "platform/net/DeviceInfo.h"

#include <cctype>
#include <cstdlib>
#include <sys/utsname.h>

namespace pf {

std::string DeviceInfo::model()
{
    utsname name {};
    return uname(&name) == 0 ? std::string(name.machine) : std::string("unknown");
}

std::string DeviceInfo::systemName()
{
    return "Linux";
}

std::string DeviceInfo::systemVersion()
{
    utsname name {};
    if (uname(&name) != 0)
        return "0";
    std::string release = name.release;
    size_t end = 0;
    // Keeps only the leading digits and dots, so "5.15.0-91-generic" gives "5.15.0". A trailing
    // dot is then trimmed, and an empty result becomes "0".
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
    // Takes the first variable that is set and not empty. If none is, value may end up as an empty
    // string or null, and both lead to the default below.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        value = std::getenv(variable);
        if (value && *value)
            break;
    }
    std::string locale = value ? value : "";
    // Cuts the codeset and the modifier, so "de_DE.UTF-8" gives "de_DE". An unset locale, "C" or
    // "POSIX" is reported as "en_US_POSIX".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en_US_POSIX";
    return locale;
}

} // namespace pf
