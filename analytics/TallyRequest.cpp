/*
 * Builds server URLs from host settings and sends blocking form POSTs; a failure comes back as an
 * error string with no reply text.
 */
#include "analytics/TallyRequest.h"

#include "platform/foundation/Bundle.h"
#include "platform/net/URLConnection.h"

std::string TallyRequest::url(const char* hostKey, const char* path)
{
    // Every call tells the bundle whether the host is set; an empty setting gives "", so post
    // fails without network work.
    std::string host = pf::Bundle::mainBundle()->stringSetting(hostKey);
    if (host.empty()) {
        pf::Bundle::noteHostNotSet(hostKey);
        return std::string();
    }
    pf::Bundle::noteHostSet(hostKey);
    return "http://" + host + path;
}

double TallyRequest::timeout()
{
    pf::Value value = pf::Bundle::mainBundle()->settingForKey(kTimeoutKey);
    // A missing, non-numeric, zero or negative setting gives the default: -5 gives 20.
    double seconds = value.isNumber() ? value.doubleValue() : 0;
    return seconds > 0 ? seconds : kDefaultTimeout;
}

TallyRequest::Reply TallyRequest::post(const std::string& url, pf::Data body, const std::vector<std::pair<std::string, std::string>>& headers, bool reload)
{
    Reply reply;
    // An empty URL (an unset host) and one that cannot be parsed both fail before any request,
    // each with its own message.
    auto target = url.empty() ? std::nullopt : pf::URL::URLWithString(url);
    if (!target) {
        reply.error = url.empty() ? "no host is set" : "bad URL " + url;
        return reply;
    }
    pf::URLRequest request(*target, reload ? pf::URLRequest::ReloadIgnoringLocalCacheData : pf::URLRequest::UseProtocolCachePolicy, timeout());
    request.setHTTPMethod("POST");
    request.setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    for (const auto& [name, value] : headers)
        request.setValue_forHTTPHeaderField(value, name);
    request.setHTTPBody(std::move(body));
    std::optional<pf::URLResponse> response;
    std::optional<pf::Error> error;
    auto data = pf::URLConnection::sendSynchronousRequest_returningResponse_error(request, &response, &error);
    // Any data returned counts as a reply whatever the HTTP status; the response object is not
    // examined.
    if (data)
        reply.text = std::string(data->begin(), data->end());
    else
        reply.error = error ? error->localizedDescription() : "no reply";
    return reply;
}
