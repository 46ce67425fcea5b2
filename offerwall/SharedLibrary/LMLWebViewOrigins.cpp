/*
 * Decides which origins the script bridge admits. It compares origins in one normalized form. The
 * list is rebuilt on each kitOrigins call from the bundle setting, then from the process-wide
 * origins that addKitOrigin collected, without duplicates.
 */
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"

#include <algorithm>

namespace {

std::vector<pf::WebOrigin>& addedOrigins()
{
    static std::vector<pf::WebOrigin> origins;
    return origins;
}

// Unknown origins and ones already listed are skipped, so the list's order is that of each
// origin's first appearance.
void addOnce(std::vector<pf::WebOrigin>& origins, const pf::WebOrigin& origin)
{
    if (origin.isKnown() && std::find(origins.begin(), origins.end(), origin) == origins.end())
        origins.push_back(origin);
}

} // namespace

pf::WebOrigin LMLWebViewOrigins::normalized(const pf::WebOrigin& origin)
{
    if (!origin.isKnown())
        return {};
    pf::WebOrigin out { pf::lowercaseASCII(origin.scheme), pf::lowercaseASCII(origin.host), origin.port };
    // The scheme's default port is kept as 0, as pf::WebOrigin names it.
    if ((out.scheme == "http" && out.port == 80) || (out.scheme == "https" && out.port == 443))
        out.port = 0;
    return out;
}

pf::WebOrigin LMLWebViewOrigins::originOfText(std::string_view text)
{
    auto url = pf::URL::URLWithString(text);
    if (!url || !url->hasScheme() || url->host().value_or("").empty())
        return {};
    return normalized(pf::WebOrigin::ofURL(*url));
}

bool LMLWebViewOrigins::addKitOrigin(std::string_view text)
{
    pf::WebOrigin origin = originOfText(text);
    if (!origin.isKnown()) {
        pf::logMessage("<ERROR>: \"" + std::string(text) + "\" names no origin: not added to the kit's origins");
        return false;
    }
    addOnce(addedOrigins(), origin);
    return true;
}

void LMLWebViewOrigins::removeAddedKitOrigins() { addedOrigins().clear(); }

std::vector<pf::WebOrigin> LMLWebViewOrigins::kitOrigins()
{
    std::vector<pf::WebOrigin> origins;
    // Setting entries that are not strings, or name no origin, are silently skipped.
    pf::Value setting = pf::Bundle::mainBundle()->settingForKey(kSetting);
    if (setting.isArray())
        for (const pf::Value& item : setting.array())
            if (item.isString())
                addOnce(origins, originOfText(item.string()));
    for (const pf::WebOrigin& origin : addedOrigins())
        addOnce(origins, origin);
    return origins;
}

bool LMLWebViewOrigins::isKitOrigin(const pf::WebOrigin& origin) { return origin.isKnown() && isKitOrigin(origin, kitOrigins()); }

bool LMLWebViewOrigins::isKitOrigin(const pf::WebOrigin& origin, const std::vector<pf::WebOrigin>& kitOrigins)
{
    if (!origin.isKnown())
        return false;
    // The list is compared as given, so its entries must already be normalized, as kitOrigins
    // returns them.
    pf::WebOrigin wanted = normalized(origin);
    return std::find(kitOrigins.begin(), kitOrigins.end(), wanted) != kitOrigins.end();
}

bool LMLWebViewOrigins::sameOrigin(const pf::WebOrigin& a, const pf::WebOrigin& b)
{
    return a.isKnown() && b.isKnown() && normalized(a) == normalized(b);
}
