/*
 * Reads the host bundle's name, version and identifier. infoString turns a missing or non-string
 * entry into an empty string.
 */
#include "offerwall/SharedLibrary/LMLAppInfo.h"

#include "platform/foundation/Bundle.h"

namespace {

std::string infoString(const char* key)
{
    const pf::Value& value = pf::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
    return value.isString() ? value.string() : std::string();
}

} // namespace

std::string LMLAppInfo::name()
{
    auto bundle = pf::Bundle::mainBundle();
    // The fallback value is a single space. A result of " " or an empty string means there is no
    // localized name, so the info dictionary is read instead.
    std::string localized = bundle->localizedStringForKey_value_table("CFBundleDisplayName", " ", "InfoPlist");
    if (!localized.empty() && localized != " ")
        return localized;
    std::string display = infoString("CFBundleDisplayName");
    return display.empty() ? infoString("CFBundleName") : display;
}

std::string LMLAppInfo::version() { return infoString("CFBundleVersion"); }

std::string LMLAppInfo::identifier() { return infoString("CFBundleIdentifier"); }
