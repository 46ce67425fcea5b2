/*
 * Helpers for offer-wall links: pinging URLs in the background, recognising store links and their
 * numeric ids, splitting query strings and re-escaping URL text. Pings go through one shared
 * operation queue, made on first use and set to keep running while the app is in the background;
 * each ping is sent synchronously inside its operation. The other helpers depend only on their
 * text, except isAppStoreLink, which reads the store host from the main bundle's settings.
 */
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"

#include "offerwall/SharedLibrary/Tool/LMLOrderedOperationQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLRequest.h"

#include <algorithm>
#include <climits>
#include <mutex>

std::shared_ptr<LMLOrderedOperationQueue> LMLNetworkToolkit::pingQueue()
{
    // call_once makes the queue exactly once, even with concurrent first callers, and configures
    // it before any caller can add work.
    static std::once_flag once;
    static std::shared_ptr<LMLOrderedOperationQueue> queue;
    std::call_once(once, [] {
        queue = LMLOrderedOperationQueue::create();
        queue->setShouldContinueWhenAppEnterBackground(true);
    });
    return queue;
}

void LMLNetworkToolkit::pingURL(std::string_view text)
{
    if (text.empty())
        return;
    // Only http and https are accepted. Text that does not parse, or has another scheme, is logged
    // and dropped without a request.
    std::optional<pf::URL> url = pf::URL::URLWithString(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        pf::log("<ERROR>: ping error: %@", "only http and https URLs are pinged: " + std::string(text));
        return;
    }
    // The URL is copied into the block, so the caller's text need not outlive this call.
    pingQueue()->addOperationWithBlock([url = *url] {
        pf::URLRequest request(url, pf::URLRequest::ReloadIgnoringLocalCacheData, 15.0);
        request.setNetworkServiceType(pf::URLRequest::Background);
        std::optional<pf::URLResponse> response;
        std::optional<pf::Error> error;
        // The request ignores local cache, times out after 15 seconds and is marked as background
        // traffic. The response is discarded, and only an error is logged.
        pf::URLConnection::sendSynchronousRequest_returningResponse_error(request, &response, &error);
        if (error)
            pf::log("<ERROR>: ping error: %@", error->localizedDescription());
    });
}

bool LMLNetworkToolkit::isAppStoreLink(std::string_view text)
{
    // The store app's own links are known by their beginning alone: the store app reads the rest,
    // and the text need not parse as a URL here (opening one that does not fails as any other).
    for (std::string_view prefix : { "itms-apps://", "itms://" })
        if (pf::hasPrefixIgnoringASCIICase(text, prefix))
            return true;
    std::optional<pf::URL> url = pf::URL::URLWithString(text);
    if (!url || !url->hasScheme())
        return false;
    const std::string scheme = pf::lowercaseASCII(url->scheme());
    if (scheme == "itms-apps" || scheme == "itms")
        return true; // the store app's own links without "//"
    if (scheme != "http" && scheme != "https")
        return false;
    // The store host's page: the setting names its host, with its port when not the default.
    const std::string setting = pf::Bundle::mainBundle()->stringSetting(kStoreHostSetting);
    // A setting with a path, query, fragment, user part, backslash or whitespace is rejected, so
    // the setting can only name a host with an optional port.
    if (setting.empty() || setting.find_first_of("/?#@\\ \t\r\n") != std::string::npos)
        return false;
    std::optional<pf::URL> store = pf::URL::URLWithString(scheme + "://" + setting);
    if (!store || !store->host() || store->host()->empty() || !url->host())
        return false;
    // Ports are compared with the scheme's default filled in, so an https link without a port
    // matches a setting with port 443 but not one with port 8443.
    const int defaultPort = scheme == "https" ? 443 : 80;
    return pf::lowercaseASCII(*url->host()) == pf::lowercaseASCII(*store->host()) && url->port().value_or(defaultPort) == store->port().value_or(defaultPort);
}

std::optional<long long> LMLNetworkToolkit::extractAppStoreID(std::string_view text)
{
    const std::string lower = pf::lowercaseASCII(text);
    // The search ignores case. Indices found in lower apply to text because ASCII lowercasing
    // keeps the length.
    const size_t mark = lower.find("/id");
    if (mark == std::string::npos)
        return std::nullopt;
    long long value = 0;
    // Example: "/id123?x=1" reads 123 and stops at '?'. "/id" followed by no digit gives 0, not
    // nullopt.
    for (size_t i = mark + 3; i < text.size() && pf::isASCIIDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // The check keeps value * 10 + digit within long long, so a longer run of digits saturates
        // at LLONG_MAX instead of overflowing.
        value = value > (LLONG_MAX - digit) / 10 ? LLONG_MAX : value * 10 + digit;
    }
    return value;
}

std::optional<std::map<std::string, std::string>> LMLNetworkToolkit::parseURLQuery(std::string_view query)
{
    if (query.empty())
        return std::nullopt;
    std::map<std::string, std::string> result;
    size_t at = 0;
    const size_t n = query.size();
    while (at < n) {
        // Example: "a=1&b&=x" gives a = "1" and b = "", and the pair with an empty key is skipped.
        const size_t keyEnd = std::min(query.find_first_of("=&", at), n);
        const std::string key(query.substr(at, keyEnd - at));
        at = keyEnd;
        // A key that ends at or just before the end of the query, as in "a" or "a=", is stored
        // with an empty value.
        if (at + 1 >= n) { // at the last character (the delimiter) or beyond
            if (!key.empty())
                result[key] = "";
            break;
        }
        const char delimiter = query[at++];
        if (delimiter == '&') {
            if (!key.empty())
                result[key] = "";
            continue;
        }
        const size_t valueEnd = std::min(query.find('&', at), n);
        const std::string_view value = query.substr(at, valueEnd - at);
        at = valueEnd;
        // A later pair with the same key replaces the earlier value, and a value that does not
        // decode removes the key.
        if (!key.empty()) {
            if (std::optional<std::string> decoded = pf::removingPercentEscapes(value))
                result[key] = *decoded;
            else
                result.erase(key);
        }
        if (at + 1 >= n)
            break;
        ++at; // the "&"
    }
    // A query with no usable pair gives nullopt, not an empty map.
    if (result.empty())
        return std::nullopt;
    return result;
}

std::optional<std::string> LMLNetworkToolkit::encodeURLStringSavely(std::string_view text)
{
    // Decoding first means escapes already in the text are not escaped a second time; text whose
    // escapes do not decode gives nullopt.
    std::optional<std::string> decoded = pf::removingPercentEscapes(text);
    if (!decoded)
        return std::nullopt;
    return pf::addingPercentEscapes(*decoded, pf::PercentEscaping::URLCharacters);
}
