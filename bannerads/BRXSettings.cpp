/*
 * Reads the banner kit's server hosts, ad-domain suffixes and numeric limits from the main
 * bundle's settings on every call, with no caching, so a changed setting shows up on the next
 * call. Each limit falls back to its default when the setting is missing, is not a number, or is
 * out of range.
 */
#include "bannerads/BRXSettings.h"

#include "platform/foundation/Bundle.h"

namespace BRXSettings {

namespace {
std::string host(std::string_view key) { return pf::Bundle::mainBundle()->stringSetting(key); }
// A number setting within [lowest, highest], else the fallback.
double number(std::string_view key, double lowest, double highest, double fallback)
{
    pf::Value value = pf::Bundle::mainBundle()->settingForKey(key);
    // A boolean setting is rejected even when the value also reports itself as a number, so true
    // does not count as 1.
    if (!value.isNumber() || value.isBool())
        return fallback;
    double number = value.doubleValue();
    // The range is inclusive at both ends: bannerMaxAdSide 16384 is kept, while 20000 gives 1366.
    return number >= lowest && number <= highest ? number : fallback;
}
}

std::string scriptHost() { return host("bannerScriptHost"); }
std::string secondScriptHost() { return host("bannerSecondScriptHost"); }
std::string adRequestHost() { return host("bannerAdRequestHost"); }
std::string mediationPingHost() { return host("bannerMediationPingHost"); }
std::string reachabilityHost() { return host("bannerReachabilityHost"); }
std::string pubAdHost() { return host("bannerPubAdHost"); }
std::string badAdReportHost() { return host("bannerBadAdReportHost"); }

std::vector<std::string> adDomainSuffixes()
{
    std::vector<std::string> out;
    // Held here: a range over the array of a temporary would outlive the value.
    const pf::Value suffixes = pf::Bundle::mainBundle()->settingForKey("bannerAdDomainSuffixes");
    // Entries that are not strings, or are empty strings, are dropped, so the result can have
    // fewer entries than the array.
    for (const pf::Value& v : suffixes.array())
        if (v.isString() && !v.string().empty())
            out.push_back(v.string());
    return out;
}

double maxAdSide() { return number("bannerMaxAdSide", 1, 16384, kDefaultMaxAdSide); }

// The cast comes after the range check, so the double always fits size_t; 4096 gives 4096 bytes.
std::size_t maxAdReplyBytes() { return std::size_t(number("bannerMaxAdReplyBytes", 1024, 268435456, double(kDefaultMaxAdReplyBytes))); }

} // namespace BRXSettings
