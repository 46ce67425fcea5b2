/*
 * Derives web origins (scheme, host, port) from URLs and prints them. It builds the load errors
 * the web layer reports, each carrying its failing URL when one is given, and tells whether a
 * URL's scheme is a bridge scheme.
 */
#include "platform/foundation/Strings.h"
#include "platform/net/URLConnection.h"
#include "platform/web/WebPage.h"
#include "platform/web/WebViewDelegate.h"

#include <algorithm>

namespace pf {

WebOrigin WebOrigin::ofURL(const URL& url)
{
    WebOrigin origin;
    if (!url.hasScheme())
        return origin;
    origin.scheme = lowercaseASCII(url.scheme());
    origin.host = url.host().value_or("");
    origin.port = url.port().value_or(0);
    // Default ports become 0, like a missing port, so an https URL with port 443 and one with no
    // port print the same.
    if ((origin.scheme == "http" && origin.port == 80) || (origin.scheme == "https" && origin.port == 443))
        origin.port = 0;
    return origin;
}

WebOrigin WebOrigin::ofDocumentURL(const URL& url)
{
    WebOrigin origin = ofURL(url);
    // Documents of these schemes have no origin of their own and get the empty default one.
    for (const char* opaque : { "about", "data", "blob", "javascript" })
        if (origin.scheme == opaque)
            return WebOrigin {};
    return origin;
}

std::string WebOrigin::toString() const
{
    if (!isKnown())
        return std::string();
    std::string text = scheme + "://" + host;
    if (port != 0)
        text.append(":").append(std::to_string(port));
    return text;
}

namespace {

Error loadError(const char* domain, long code, const std::string& description, const std::string& url)
{
    Error error = Error::make(domain, code, description);
    // The failing URL is set only when one is given.
    if (!url.empty())
        error.userInfo.mutableDictionary().set(kURLErrorFailingURLStringKey, Value(url));
    return error;
}

} // namespace

bool isBridgeURL(const std::vector<std::string>& schemes, const URL& url)
{
    if (schemes.empty() || !url.hasScheme())
        return false;
    // Compared in lower case, since the bridge schemes are given in lower case.
    std::string scheme = lowercaseASCII(url.scheme());
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

Error webViewError(long code, const std::string& description, const std::string& url)
{
    return loadError(kWebViewErrorDomain, code, description, url);
}

Error cancelledLoadError(const std::string& url)
{
    return loadError(kURLErrorDomain, URLErrorCode::Cancelled, "cancelled", url);
}

Error timedOutLoadError(const std::string& url)
{
    return loadError(kURLErrorDomain, URLErrorCode::TimedOut, "timed out", url);
}

Error unsupportedURLError(const std::string& url)
{
    return loadError(kURLErrorDomain, URLErrorCode::UnsupportedURL, "unsupported URL", url);
}

} // namespace pf
