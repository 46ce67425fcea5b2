#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLResponse.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// URL, query-string, HTTP-date and cache-expiry operations the whole banner-ad kit uses.
class BRXNetworkUtilities {
public:
    // The ad script every ad request is built with: https on the script host; none while the
    // script host is not configured.
    static std::optional<pf::URL> sdkJavaScriptURL();
    static constexpr const char* kSDKJavaScriptPath = "/ad-script-v40.js";

    static bool isMediationURL(const pf::URL& url);
    static bool isSDKJavaScriptURL(const pf::URL& url);
    static bool isXFPURL(const pf::URL& url);

    // The User-Agent the kit's own requests carry (the ad web view's); none until set. Safe to
    // read from any thread.
    static std::optional<std::string> userAgentString();
    // An empty string changes nothing. Any thread (the ad web views set it on the main thread).
    static void setUserAgentString(std::string_view userAgent);

    // key = value appended (an absent value appends the bare key).
    static std::optional<pf::URL> appendQueryKey_value_toURL(std::string_view key, const std::optional<std::string>& value,
                                                             const std::optional<pf::URL>& url);
    // The dictionary's pairs appended in order, escaped with encodeURL; an empty value appends the
    // bare key; an "&adurl=" part of the URL stays last. None for an absent URL.
    static std::optional<pf::URL> appendQueryParameters_toURL(const pf::Dictionary& parameters, const std::optional<pf::URL>& url);
    // The pairs of a query (pieces between runs of "&" and ";", each "name=value" unescaped); a
    // piece that is not one such pair, or does not unescape, is skipped; later pairs win.
    static pf::Dictionary dictionaryFromQueryString_withLowercaseKeys(const std::optional<std::string_view>& query, bool lowercaseKeys);
    // Percent-escapes the UTF-8 text, including every one of !*'();:@&=+$,/?%#[]
    static std::string encodeURL(std::string_view text);
    // The value of the first "key=value" pair of the query, as written in the URL.
    static std::optional<std::string> parameterValueForKey_fromURL(std::string_view key, const pf::URL& url);
    static std::string urlStringWithoutHashFragment(std::string_view urlString);

    // The header fields of an HTTP response as a dictionary; none for other responses.
    static std::optional<pf::Value> headersFromResponse(const pf::URLResponse& response);
    // "Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov 6 08:49:37 1994" or "Sunday, 06-Nov-94 08:49:37 GMT".
    static std::optional<pf::Date> dateFromHttpDateString(std::string_view text);
    // Pragma, Cache-Control (no-store, max-age), Date and Expires, field names in any case.
    static std::optional<pf::Date> expirationDateFromHeaders(const pf::Value& headers);
    // The URLs of a header value listed between single blanks; none when no URL remains.
    static std::optional<std::vector<pf::URL>> createArrayOfURLsfromHeader(std::string_view header);
    // "/x/a/b/c" gives "a/b"; a path of fewer than four pieces gives none.
    static std::optional<std::string> getImpressionTicketFromUrlPath(std::string_view path);

    // A header field of a header dictionary, the name in any case.
    static std::optional<std::string> headerValue(const pf::Value& headers, std::string_view name);
};
