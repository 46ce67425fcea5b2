#pragma once

#include "net/http/HttpRequest.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

// The game's statistics server: GET "/app/qmrd/a.php" on the host of the "statisticsHost" setting,
// with the query t=r (registration at the first launch), t=a (one user action) or t=l (a level
// loaded or solved). Replies are JSON objects whose fields switch features: "a" the home screen's
// extra buttons ("adshow"), "b" the banner network ("banner_own"), "w" the done card's text
// ("winner"). A request that fails is dropped without a word. Main thread only.
class StatisticsChannel {
public:
    static constexpr const char* kPath = "/app/qmrd/a.php";
    static constexpr const char* kDeviceKey = "nowSharedUDID";
    static constexpr const char* kAdShowKey = "adshow";
    static constexpr const char* kBannerKey = "banner_own";
    static constexpr const char* kWinnerKey = "winner";

    // "http://" + host + path + "?" + query; the query is used as it stands (no escaping).
    static std::optional<pf::URL> requestURL(const std::string& query);
    // Sends a GET with the query; the delegate (not retained) hears of the reply. With no host set
    // the request is made but not started (nothing is sent, the delegate hears nothing) and the
    // missing host is logged once.
    static std::shared_ptr<HttpRequest> send(const std::string& query, std::weak_ptr<HttpRequestDelegate> delegate);

    // The queries: "t=r&u=<device>", "t=a&u=<device>&a=<action>", "t=l&u=<device>&a=<level>".
    static std::shared_ptr<HttpRequest> sendRegistration(const std::string& device, std::weak_ptr<HttpRequestDelegate> delegate);
    static std::shared_ptr<HttpRequest> sendAction(const std::string& action, std::weak_ptr<HttpRequestDelegate> delegate);
    static std::shared_ptr<HttpRequest> sendLevel(int level, std::weak_ptr<HttpRequestDelegate> delegate);

    // The reply body as a JSON object. A body that does not parse, or parses to anything but an
    // object (an array, a string, a number), counts as an empty object.
    static pf::Value replyObject(const std::string& body);

    // What a reply to t=r or t=a decides: "adshow" becomes "2" when the reply's "a" is the string
    // "2", else "1".
    static void storeActionReply(const pf::Value& reply);
    // What a reply to t=l decides: "banner_own" becomes the reply's "b" (removed when there is
    // none); a "w" is stored as "winner" and returned for the done card.
    static std::optional<std::string> storeLevelReply(const pf::Value& reply);

    // The stored device identifier ("nowSharedUDID"), empty when there is none.
    static std::string deviceIdentifier();
};
