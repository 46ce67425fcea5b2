/*
 * Pairs navigations to bridge URLs, admitted after the policy decision, with the engine's later
 * request for the same URL. admit appends to a deque in admission order, dropping expired entries
 * first and the oldest entry once the deque holds more than kLimit. answer classifies the request
 * by its header fields, then removes and returns the newest matching entry.
 */
#include "platform/web/BridgeNavigations.h"

#include "platform/foundation/Ascii.h"

#include <algorithm>

namespace pf {

BridgeNavigations::BridgeNavigations(Now now) : now_(std::move(now)) { }

void BridgeNavigations::admit(std::string uri, WebViewNavigationType type, bool userGesture)
{
    forgetExpired();
    waiting_.push_back(Navigation { std::move(uri), type, userGesture, now_() });
    // The size stays at most kLimit (64): the 65th admission pushes out the oldest.
    if (waiting_.size() > kLimit)
        waiting_.pop_front();
}

std::optional<BridgeNavigations::Navigation> BridgeNavigations::answer(const std::string& uri, const URLRequest& request)
{
    forgetExpired();
    Made made = madeFor(request);
    if (made == Made::Other)
        return std::nullopt;
    // The deque is searched from the back, so the latest match wins. A POST classed as a posted
    // form matches only a form-submitted entry.
    auto latest = std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const Navigation& n) {
        return n.uri == uri && (made == Made::Navigation || n.type == WebViewNavigationType::FormSubmitted);
    });
    if (latest == waiting_.rend())
        return std::nullopt;
    Navigation navigation = *latest;
    // For a reverse iterator r, std::next(r).base() points at the same element as r, so exactly
    // the matched entry is erased.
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

BridgeNavigations::Made BridgeNavigations::madeFor(const URLRequest& request)
{
    const auto& fields = request.allHTTPHeaderFields().fields();
    auto position = [&](std::string_view name) {
        return std::find_if(fields.begin(), fields.end(), [&](const HttpHeaders::Field& field) { return HttpHeaders::namesEqual(field.first, name); });
    };
    auto accept = position("Accept");
    auto upgrade = position("Upgrade-Insecure-Requests");
    // Accept needs a case-insensitive "text/html" prefix, and Upgrade-Insecure-Requests must be
    // exactly "1". Each lookup takes the first field with a matching name.
    if (accept == fields.end() || !hasPrefixIgnoringASCIICase(accept->second, "text/html") || upgrade == fields.end() || upgrade->second != "1")
        return Made::Other;
    auto origin = position("Origin");
    if (request.HTTPMethod() == "GET" && origin == fields.end())
        return Made::Navigation;
    // These compare positions. Fields [Origin, Accept, Upgrade-Insecure-Requests] give PostedForm,
    // while [Accept, Upgrade-Insecure-Requests, Origin] give Other. A missing Origin is end(),
    // which is never before a found Accept, so a POST without Origin is Other.
    if (request.HTTPMethod() == "POST" && origin < accept && origin < upgrade)
        return Made::PostedForm;
    return Made::Other;
}

} // namespace pf
