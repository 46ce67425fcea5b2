#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpHeaders.h"

#include <optional>
#include <string>
#include <vector>

namespace pf {

// One cookie: what a Set-Cookie header set for a URL, and the rules for the URLs it goes back to.
class HttpCookie {
public:
    std::string name;
    std::string value;
    // The host (a host-only cookie) or ".domain" (sent to the domain and its sub-domains).
    std::string domain;
    std::string path = "/";
    // Absent for a session cookie, which lives until the process ends.
    std::optional<Date> expiresDate;
    bool isSecure = false;
    bool isHTTPOnly = false;

    bool isSessionOnly() const { return !expiresDate.has_value(); }
    bool isHostOnly() const { return domain.empty() || domain[0] != '.'; }
    bool isExpired(Date now) const { return expiresDate && *expiresDate <= now; }
    // Sent with a request to this URL (domain, path and secure rules; not its expiry).
    bool matchesURL(const std::string& url) const;
    // Same name, domain and path: one replaces the other.
    bool sameIdentity(const HttpCookie& other) const;
    // {"Name", "Value", "Domain", "Path", "Expires" (a date, when set), "Secure", "HttpOnly"}.
    Value properties() const;

    // The cookies that the Set-Cookie fields of a response to the URL set. Fields that are
    // malformed, or name a domain the URL's host is not in, are ignored. An expiry in the past
    // gives a cookie whose expiresDate has passed (it deletes the stored one).
    static std::vector<HttpCookie> cookiesWithResponseHeaderFields(const HttpHeaders& headers, const std::string& url);
    // {"Cookie": "a=1; b=2"} for a non-empty list, else an empty dictionary.
    static Value requestHeaderFieldsWithCookies(const std::vector<HttpCookie>& cookies);
    // A cookie date: the forms of RFC 1123, RFC 850 and asctime (any order of the parts).
    static std::optional<Date> parseCookieDate(const std::string& text);

    friend bool operator==(const HttpCookie&, const HttpCookie&) = default;
};

} // namespace pf
