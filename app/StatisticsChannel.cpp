/*
 * Builds the statistics server's GET requests and stores what its replies switch on. send() builds
 * every request from requestURL() and starts it only when the host setting exists. replyObject()
 * turns each reply into an object before storeActionReply() or storeLevelReply() write its fields
 * to the user defaults.
 */
#include "app/StatisticsChannel.h"

#include "net/json/NSString_JsonParsing.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

std::optional<pf::URL> StatisticsChannel::requestURL(const std::string& query)
{
    std::string host = pf::Bundle::mainBundle()->stringSetting("statisticsHost");
    return pf::URL::URLWithString("http://" + host + kPath + "?" + query);
}

std::shared_ptr<HttpRequest> StatisticsChannel::send(const std::string& query, std::weak_ptr<HttpRequestDelegate> delegate)
{
    // Even with no host, the request is built, given its delegate and returned.
    auto request = HttpRequest::requestWithURL(requestURL(query));
    request->setDelegate(std::move(delegate));
    // Without a host the game plays offline: the report is not sent (said once).
    if (pf::Bundle::mainBundle()->hostIsSet("statisticsHost"))
        request->startAsynchronous();
    return request;
}

std::shared_ptr<HttpRequest> StatisticsChannel::sendRegistration(const std::string& device,
                                                                 std::weak_ptr<HttpRequestDelegate> delegate)
{
    return send(pf::format("t=r&u=%@", device), std::move(delegate));
}

std::shared_ptr<HttpRequest> StatisticsChannel::sendAction(const std::string& action, std::weak_ptr<HttpRequestDelegate> delegate)
{
    // sendAction and sendLevel read the stored device identifier on every call, which is empty
    // when none is stored. sendRegistration takes the identifier from its caller.
    return send(pf::format("t=a&u=%@&a=%@", deviceIdentifier(), action), std::move(delegate));
}

std::shared_ptr<HttpRequest> StatisticsChannel::sendLevel(int level, std::weak_ptr<HttpRequestDelegate> delegate)
{
    return send(pf::format("t=l&u=%@&a=%d", deviceIdentifier(), level), std::move(delegate));
}

pf::Value StatisticsChannel::replyObject(const std::string& body)
{
    auto value = NSString_JsonParsing::JSONValue(body);
    // A body such as "[1]" or "3" parses but is not an object, so it becomes an empty object.
    if (!value || !value->isDictionary())
        return pf::Value(pf::Dictionary {});
    return *value;
}

void StatisticsChannel::storeActionReply(const pf::Value& reply)
{
    const pf::Value& show = reply["a"];
    // Only the string "2" turns the extras on. A number 2, a missing field or any other value
    // stores "1".
    bool extras = show.isString() && show.string() == "2";
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value(extras ? "2" : "1"), kAdShowKey);
}

std::optional<std::string> StatisticsChannel::storeLevelReply(const pf::Value& reply)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    const pf::Value& banner = reply["b"];
    // A null "b" removes the key, and any other value of any type is stored unchanged.
    if (banner.isNull())
        defaults->removeObjectForKey(kBannerKey);
    else
        defaults->setObject_forKey(banner, kBannerKey);
    const pf::Value& winner = reply["w"];
    if (winner.isNull())
        return std::nullopt;
    defaults->setObject_forKey(winner, kWinnerKey);
    // The winner is stored as received but returned formatted as text.
    return pf::format("%@", winner);
}

std::string StatisticsChannel::deviceIdentifier()
{
    pf::Value device = pf::UserDefaults::standardUserDefaults()->stringForKey(kDeviceKey);
    return device.isString() ? device.string() : std::string();
}
