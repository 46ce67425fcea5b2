/*
 * Turns an ad's open type and target address into a plan of what a click does, which the banner
 * then carries out. planFor switches on the open type: 11 for a web page, 21 for the store, 31 for
 * photos, and 41 to 44 for call, text message, map and mail. A target that does not fit its type
 * leaves the default-built plan. The utility helpers drop the target's scheme prefix and split the
 * rest at '&' into positional fields.
 */
#include "offerwall/ads/LMADBannerClickPlan.h"

#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"

#include <algorithm>
#include <cmath>

namespace {

using Plan = LMADBannerClickPlan;

// Splits at every separator and keeps empty pieces, so "a&&b" gives "a", "" and "b". Empty text
// gives one empty piece, so the result is never empty.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// The text with its escapes removed; empty when they do not decode.
std::string unescaped(std::string_view text) { return pf::removingPercentEscapes(text).value_or(std::string()); }

Plan textMessage(const std::string& target)
{
    Plan plan;
    // The first piece is the recipient and the second the body. "sms:123" gives recipient "123"
    // and no body; the recipient may be empty.
    auto parts = split(std::string_view(target).substr(4), '&');
    if (parts.size() > 2) // neither recipient nor body can be told apart
        return plan;
    plan.action = Plan::Action::TextMessage;
    plan.recipients = { parts[0] };
    if (parts.size() == 2)
        plan.body = unescaped(parts[1]);
    return plan;
}

Plan map(const std::string& target)
{
    Plan plan;
    // The fields are longitude, latitude, then an optional title and subtitle.
    // "loc:2.35&48.85&Paris" gives longitude 2.35, latitude 48.85 and title Paris. Pieces after
    // the fourth are ignored.
    auto parts = split(std::string_view(target).substr(4), '&');
    if (parts.size() < 2 || parts[0].empty() || parts[1].empty())
        return plan;
    const double longitude = pf::doubleValueOfString(parts[0]), latitude = pf::doubleValueOfString(parts[1]);
    // Only a place on the earth is shown ("inf", "nan" and "1e300" read as numbers too).
    if (!(std::fabs(longitude) <= 180 && std::fabs(latitude) <= 90)) {
        pf::log("<ERROR>: [Banner] the map target's place is not on the earth; the click does nothing");
        return plan;
    }
    plan.action = Plan::Action::Map;
    plan.longitude = longitude;
    plan.latitude = latitude;
    if (parts.size() > 2)
        plan.title = parts[2];
    if (parts.size() > 3)
        plan.subtitle = parts[3];
    return plan;
}

std::vector<std::string> addresses(const std::string& list)
{
    // An empty list gives no addresses, where split would give one empty address.
    if (list.empty())
        return {};
    return split(list, ',');
}

Plan mail(const std::string& target)
{
    Plan plan;
    plan.action = Plan::Action::Mail;
    // Padding to six pieces makes missing fields read empty: to, cc, bcc, subject, body and the
    // HTML flag. The Mail action is set even for a bare "mailto:".
    auto parts = split(std::string_view(target).substr(7), '&');
    parts.resize(std::max<size_t>(parts.size(), 6));
    plan.recipients = addresses(parts[0]);
    plan.cc = addresses(parts[1]);
    plan.bcc = addresses(parts[2]);
    plan.subject = parts[3];
    // Only the body is unescaped; the subject and addresses stay as written.
    plan.body = unescaped(parts[4]);
    plan.bodyIsHTML = pf::boolValueOfString(parts[5]);
    return plan;
}

} // namespace

bool LMADBannerClickPlan::isWebAddress(std::string_view url)
{
    auto address = pf::URL::URLWithString(url);
    if (!address)
        return false;
    const std::string scheme = pf::lowercaseASCII(address->scheme());
    auto host = address->host();
    return (scheme == "http" || scheme == "https") && host && !host->empty();
}

LMADBannerClickPlan LMADBannerClickPlan::planFor(int openType, int browserType, unsigned appStoreID, const std::string& targetURL,
                                                 const pf::Value& imagesArray)
{
    Plan plan;
    switch (openType) {
    case 11:
        if (isWebAddress(targetURL)) {
            // browserType 1 opens outside the app; any other value opens the landing page in the
            // banner.
            plan.action = browserType == 1 ? Action::OutsideBrowser : Action::LandingPage;
            plan.url = targetURL;
        }
        return plan;
    case 21:
        if (isWebAddress(targetURL) || LMLNetworkToolkit::isAppStoreLink(targetURL)) {
            plan.action = Action::AppStore;
            plan.url = targetURL;
            // The banner opens the URL itself when the ID is 0.
            plan.appStoreID = appStoreID;
        }
        return plan;
    case 31:
        // Non-string and empty entries are dropped, so ["a", 5, "", "b"] gives "a" and "b".
        if (imagesArray.isArray())
            for (size_t i = 0; i < imagesArray.count(); ++i)
                if (imagesArray[i].isString() && !imagesArray[i].stringValue().empty())
                    plan.images.push_back(imagesArray[i].stringValue());
        if (!plan.images.empty()) {
            plan.action = Action::Photos;
            plan.url = isWebAddress(targetURL) ? targetURL : std::string();
        }
        return plan;
    case 41:
        if (pf::hasPrefixIgnoringASCIICase(targetURL, "tel:") && targetURL.size() > 4 && pf::URL::URLWithString(targetURL)) {
            plan.action = Action::Call;
            plan.url = targetURL;
            // The number is the text after the prefix, kept as written.
            plan.number = targetURL.substr(4);
        }
        return plan;
    case 42:
        return pf::hasPrefixIgnoringASCIICase(targetURL, "sms:") ? textMessage(targetURL) : plan;
    case 43:
        return pf::hasPrefixIgnoringASCIICase(targetURL, "loc:") ? map(targetURL) : plan;
    case 44:
        return pf::hasPrefixIgnoringASCIICase(targetURL, "mailto:") ? mail(targetURL) : plan;
    default:
        return plan;
    }
}
