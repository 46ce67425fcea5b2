/*
 * Parses Set-Cookie header fields into HttpCookie values, decides which URLs a stored cookie is
 * sent to, and builds the Cookie request header. cookiesWithResponseHeaderFields parses each
 * Set-Cookie field against the response URL. The result gets a domain that is either the bare host
 * or a ".domain", a path, and an expiry taken from Max-Age or Expires. matchesURL applies the same
 * domain and path helpers to a later request URL. parseCookieDate turns the Expires text into a
 * Date.
 */
#include "platform/net/HttpCookie.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/net/NetURL.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ctime>

namespace pf {

namespace {

// inet_pton returns 1 only for a well-formed literal, so an IPv4 or IPv6 address counts and any
// host name does not.
bool isAddress(const std::string& host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The host is the domain or one of its sub-domains (never for addresses).
bool domainMatches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    return !isAddress(host) && host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0
        && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (requestPath.rfind(cookiePath, 0) != 0)
        return false;
    // The prefix must end at a path boundary. Cookie path "/docs" matches "/docs/a" (the next
    // character is '/') but not "/docsx". A cookie path ending in '/' matches any request path
    // that starts with it.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The path of the URL without its query.
std::string requestPath(const NetURL& url)
{
    std::string path = url.path.substr(0, url.path.find('?'));
    return path.empty() ? "/" : path;
}

// The default cookie path: the request path up to (not including) its last "/".
std::string defaultPath(const std::string& path)
{
    // For "/a/b/c" the last slash is at 4, giving "/a/b". For "/a" the slash is at 0, and a path
    // with no leading '/' also gives "/".
    size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == 0 || slash == std::string::npos)
        return "/";
    return path.substr(0, slash);
}

std::optional<HttpCookie> parseSetCookie(const std::string& field, const NetURL& url, double now)
{
    HttpCookie cookie;
    std::vector<std::string_view> parts;
    std::string_view rest = field;
    // Splits the field at every ';'. The first part is always the name=value pair, and a field
    // with no ';' yields that single part.
    while (true) {
        size_t semi = rest.find(';');
        parts.push_back(rest.substr(0, semi));
        if (semi == std::string_view::npos)
            break;
        rest = rest.substr(semi + 1);
    }
    std::string_view pair = parts[0];
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    cookie.name = std::string(trimmed(pair.substr(0, eq)));
    cookie.value = std::string(trimmed(pair.substr(eq + 1)));
    // A missing '=', an empty name, whitespace in the name, or CR/LF in the value drops the whole
    // field.
    if (cookie.name.empty() || cookie.name.find_first_of(" \t\r\n") != std::string::npos || cookie.value.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    std::optional<double> maxAge;
    std::optional<Date> expires;
    std::string domainAttribute;
    std::string pathAttribute;
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string_view attribute = parts[i];
        size_t e = attribute.find('=');
        std::string key = lowercaseASCII(trimmed(attribute.substr(0, e)));
        std::string value = e == std::string_view::npos ? std::string() : std::string(trimmed(attribute.substr(e + 1)));
        if (key == "expires") {
            expires = HttpCookie::parseCookieDate(value);
        } else if (key == "max-age") {
            // Only values starting with a digit or '-' are taken, so "Max-Age=abc" is ignored
            // rather than read as 0.
            if (!value.empty() && (isASCIIDigit(value[0]) || value[0] == '-'))
                maxAge = double(integerValueOfString(value));
        } else if (key == "domain") {
            domainAttribute = lowercaseASCII(value);
            // A leading dot in the attribute is dropped before matching and then added back when
            // stored, so "Domain=.Example.com" and "Domain=example.com" both store ".example.com".
            if (!domainAttribute.empty() && domainAttribute[0] == '.')
                domainAttribute.erase(0, 1);
        } else if (key == "path") {
            pathAttribute = value;
        } else if (key == "secure") {
            cookie.isSecure = true;
        } else if (key == "httponly") {
            cookie.isHTTPOnly = true;
        }
    }
    if (domainAttribute.empty()) {
        cookie.domain = url.host;
    } else {
        // A domain the request host is not inside rejects the cookie entirely instead of falling
        // back to host-only.
        if (!domainMatches(url.host, domainAttribute))
            return std::nullopt;
        // An address domain is stored without a dot, which keeps it host-only.
        cookie.domain = isAddress(domainAttribute) ? domainAttribute : "." + domainAttribute;
    }
    cookie.path = !pathAttribute.empty() && pathAttribute[0] == '/' ? pathAttribute : defaultPath(requestPath(url));
    // Max-Age takes precedence over Expires. A value of 0 or less gives Date(0), an already-passed
    // expiry that removes a stored cookie. Max-Age=60 at now=1000 gives 1060.
    if (maxAge)
        cookie.expiresDate = Date(*maxAge <= 0 ? 0 : now + *maxAge);
    else if (expires)
        cookie.expiresDate = expires;
    return cookie;
}

} // namespace

bool HttpCookie::matchesURL(const std::string& text) const
{
    auto url = NetURL::parse(text);
    if (!url || url->host.empty())
        return false;
    if (isSecure && !url->isSecure())
        return false;
    // A domain cookie's leading '.' is stripped before matching, so ".example.com" is sent to
    // example.com and its sub-domains. Expiry is not checked here.
    bool domainOk = isHostOnly() ? url->host == domain : domainMatches(url->host, domain.substr(1));
    return domainOk && pathMatches(requestPath(*url), path);
}

bool HttpCookie::sameIdentity(const HttpCookie& other) const
{
    return name == other.name && domain == other.domain && path == other.path;
}

Value HttpCookie::properties() const
{
    Dictionary d;
    d.set("Name", Value(name));
    d.set("Value", Value(value));
    d.set("Domain", Value(domain));
    d.set("Path", Value(path));
    if (expiresDate)
        d.set("Expires", Value(*expiresDate));
    d.set("Secure", Value(isSecure));
    d.set("HttpOnly", Value(isHTTPOnly));
    return Value(std::move(d));
}

std::vector<HttpCookie> HttpCookie::cookiesWithResponseHeaderFields(const HttpHeaders& headers, const std::string& text)
{
    std::vector<HttpCookie> out;
    auto url = NetURL::parse(text);
    if (!url || url->host.empty())
        return out;
    double now = Clock::now();
    // Every Set-Cookie field is parsed with the same `now`, and fields that fail to parse are
    // skipped.
    for (const std::string& field : headers.values("Set-Cookie"))
        if (auto cookie = parseSetCookie(field, *url, now))
            out.push_back(*cookie);
    return out;
}

Value HttpCookie::requestHeaderFieldsWithCookies(const std::vector<HttpCookie>& cookies)
{
    Dictionary d;
    std::string header;
    for (const HttpCookie& c : cookies)
        header += (header.empty() ? "" : "; ") + c.name + "=" + c.value;
    if (!header.empty())
        d.set("Cookie", Value(header));
    return Value(std::move(d));
}

std::optional<Date> HttpCookie::parseCookieDate(const std::string& text)
{
    static const char* months[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec" };
    int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
    std::string token;
    auto handle = [&](const std::string& t) {
        if (t.empty())
            return;
        int h, m, s;
        char extra;
        // The sscanf result is 3 only when a fourth character cannot be read, so "12:30:00" counts
        // as the time and "12:30:00x" does not. Only the first time token is used.
        if (hour < 0 && std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) == 3) {
            hour = h, minute = m, second = s;
            return;
        }
        // An all-digit token is the day if it has at most two digits and no day is set yet.
        // Otherwise it is the year if it has two or four digits. Any other length is ignored.
        if (std::all_of(t.begin(), t.end(), isASCIIDigit)) {
            if (day < 0 && t.size() <= 2)
                day = std::stoi(t);
            else if (year < 0 && (t.size() == 2 || t.size() == 4))
                year = std::stoi(t);
            return;
        }
        std::string l = lowercaseASCII(t.substr(0, 3));
        // A month is recognised by its first three letters, case-insensitively, so "December" and
        // "dec" both give 11. Only the first month token counts.
        for (int i = 0; i < 12 && month < 0; ++i)
            if (l == months[i] && t.size() >= 3)
                month = i;
    };
    // Characters other than letters, digits and ':' separate tokens, so ", - /" and spaces all
    // split the text.
    for (char c : text) {
        if (isASCIIAlphanumeric(c) || c == ':')
            token += c;
        else {
            handle(token);
            token.clear();
        }
    }
    handle(token);
    // Two-digit years are mapped as 00-69 to 2000-2069 and 70-99 to 1970-1999.
    if (year >= 0 && year < 70)
        year += 2000;
    else if (year >= 70 && year < 100)
        year += 1900;
    // A time of day is required, and so are a day, a month and a year of 1601 or later. Minutes
    // and seconds default to 0 when no time token sets them.
    if (day < 1 || day > 31 || month < 0 || year < 1601 || hour < 0 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so "Sun, 06 Nov 1994 08:49:37 GMT" becomes seconds since the
    // epoch with no local-zone shift.
    return Date(double(timegm(&tm)));
}

} // namespace pf
