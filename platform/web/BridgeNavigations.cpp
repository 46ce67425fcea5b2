#include "platform/web/BridgeNavigations.h"

#include <algorithm>
#include <cctype>

namespace pf {

namespace {

bool startsWithIgnoringCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace

BridgeNavigations::BridgeNavigations(Now now) : now_(std::move(now)) { }

void BridgeNavigations::admit(std::string uri, WebViewNavigationType type, bool userGesture)
{
    forgetExpired();
    waiting_.push_back(Navigation { std::move(uri), type, userGesture, now_() });
    if (waiting_.size() > kLimit)
        waiting_.pop_front();
}

std::optional<BridgeNavigations::Navigation> BridgeNavigations::answer(const std::string& uri, const URLRequest& request)
{
    forgetExpired();
    if (!isNavigationRequest(request))
        return std::nullopt;
    auto latest = std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const Navigation& n) { return n.uri == uri; });
    if (latest == waiting_.rend())
        return std::nullopt;
    Navigation navigation = *latest;
    waiting_.erase(std::next(latest).base());
    return navigation;
}

void BridgeNavigations::forgetExpired()
{
    double now = now_();
    // Admitted in order, so the expired ones are at the front (a clock set back keeps them).
    while (!waiting_.empty() && (now - waiting_.front().admittedAt > kLife))
        waiting_.pop_front();
}

bool BridgeNavigations::isNavigationRequest(const URLRequest& request)
{
    if (request.HTTPMethod() != "GET")
        return false;
    if (request.valueForHTTPHeaderField("Origin") || request.valueForHTTPHeaderField("Upgrade-Insecure-Requests") != "1")
        return false;
    auto accept = request.valueForHTTPHeaderField("Accept");
    return accept && startsWithIgnoringCase(*accept, "text/html");
}

} // namespace pf
