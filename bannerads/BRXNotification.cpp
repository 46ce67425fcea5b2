/*
 * Turns a web-action URL into a BRXNotification, with the scheme choosing the form. A "bxmsg" URL
 * takes its name from the path and its parameters from the whole query. A "banrix" URL maps a few
 * hosts to fixed names. The query is parsed once, with keys kept in the case they are written,
 * before the scheme is checked. A URL of neither scheme gives none.
 */
#include "bannerads/BRXNotification.h"

#include "bannerads/BRXNetworkUtilities.h"
#include "platform/foundation/Strings.h"

bool BRXNotification::isBXMSGNotificationURL(const pf::URL& url) { return url.scheme() == "bxmsg"; }
bool BRXNotification::isBanrixNotificationURL(const pf::URL& url) { return url.scheme() == "banrix"; }
bool BRXNotification::isNotificationURL(const pf::URL& url) { return isBXMSGNotificationURL(url) || isBanrixNotificationURL(url); }

std::optional<BRXNotification> BRXNotification::notificationFromURL(const pf::URL& url)
{
    std::optional<std::string> query = url.query();
    pf::Dictionary queryItems = BRXNetworkUtilities::dictionaryFromQueryString_withLowercaseKeys(
        query ? std::optional<std::string_view>(*query) : std::nullopt, false);
    BRXNotification n;
    if (isBXMSGNotificationURL(url)) {
        std::string path = url.path();
        n.name_ = path.empty() ? "" : path.substr(1);
        n.parameters_ = std::move(queryItems);
        return n;
    }
    if (!isBanrixNotificationURL(url))
        return std::nullopt;
    std::string host = url.host().value_or("");
    if (host == "launch") {
        n.name_ = "open";
        pf::Dictionary p;
        p.set("a", "browser");
        // Only a key written exactly "url" matches, since keys were not lowercased; without it the
        // "open" parameters hold just "a".
        if (const pf::Value* target = queryItems.find("url"))
            p.set("u", *target);
        n.parameters_ = std::move(p);
    } else if (host == "closecanvas") {
        // No parameters are set, so parameters() stays absent and the centre posts "close" without
        // user info.
        n.name_ = "close";
    } else if (host == "log") {
        n.name_ = "log";
        n.parameters_ = std::move(queryItems);
    } else {
        return std::nullopt;
    }
    return n;
}

std::string BRXNotification::description() const
{
    // Absent parameters print as "(null)", so "close" can be told apart from an action with an
    // empty dictionary.
    return pf::format("BRXNotification<%p>: name:%@ parameters:%@", static_cast<const void*>(this), name_,
        parameters_ ? pf::Value(*parameters_).description() : std::string("(null)"));
}
