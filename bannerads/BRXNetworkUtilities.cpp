/*
 * URL, query-string, header and HTTP-date helpers for the banner kit, plus a User-Agent shared
 * across threads. Expiry dates come from headers through headerValue and dateFromHttpDateString.
 * That function tries the RFC 1123, asctime and RFC 850 forms in turn, each a chain of DateScanner
 * steps that must reach the end of the text. The User-Agent lives in a leaked, lock-guarded
 * holder.
 */
#include "bannerads/BRXNetworkUtilities.h"

#include "bannerads/BRXSettings.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HttpHeaders.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The kit's User-Agent, set on the main thread and read from any (the MRAID script fetch runs on
// the interceptor's threads). Never freed: those threads may still read while the process exits.
struct StoredUserAgent {
    std::mutex lock;
    std::optional<std::string> value;
};

StoredUserAgent& storedUserAgent()
{
    static auto* stored = new StoredUserAgent;
    return *stored;
}

// ---- HTTP dates

// A cursor over a date text; every step answers whether it matched.
struct DateScanner {
    std::string_view text;
    // Index of the next unread character; a failed step may already have moved it, so a parser
    // treats any false as the end of its whole attempt.
    size_t at = 0;

    bool atEnd() const { return at == text.size(); }
    bool literal(char c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    bool spaces() // one or more blanks
    {
        size_t start = at;
        while (at < text.size() && text[at] == ' ')
            ++at;
        return at > start;
    }
    bool number(size_t minDigits, size_t maxDigits, int& out)
    {
        size_t start = at;
        int value = 0;
        // Stops at maxDigits even when more digits follow: number(4, 4) on "12345" reads 1234 and
        // leaves "5", which then fails the next step.
        while (at < text.size() && at - start < maxDigits && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + (text[at++] - '0');
        if (at - start < minDigits)
            return false;
        out = value;
        return true;
    }
    std::string_view word()
    {
        size_t start = at;
        while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') || (text[at] >= 'A' && text[at] <= 'Z')))
            ++at;
        return text.substr(start, at - start);
    }
    // One of the names, in any case; the index into the list.
    template <size_t N>
    bool name(const std::array<const char*, N>& names, int& index)
    {
        // The whole run of letters must equal a name, so "Mo" or "Monday" do not match the short
        // weekday list.
        std::string_view w = word();
        for (size_t i = 0; i < N; ++i)
            if (pf::asciiCaseInsensitiveCompare(w, names[i]) == 0) {
                index = int(i);
                return true;
            }
        return false;
    }
    bool time(int& h, int& m, int& s)
    {
        // Seconds up to 60 are accepted, leaving room for a leap second.
        return number(1, 2, h) && literal(':') && number(1, 2, m) && literal(':') && number(1, 2, s) && h < 24 && m < 60 && s < 61;
    }
    // GMT, UTC, UT, Z, a US zone name, GMT+hh[:mm], or +hhmm: the offset east of GMT in seconds.
    bool zone(int& offset)
    {
        static const std::array<std::pair<const char*, int>, 12> names { { { "GMT", 0 }, { "UTC", 0 }, { "UT", 0 }, { "Z", 0 },
            { "EST", -5 }, { "EDT", -4 }, { "CST", -6 }, { "CDT", -5 }, { "MST", -7 }, { "MDT", -6 }, { "PST", -8 }, { "PDT", -7 } } };
        offset = 0;
        std::string_view w = word();
        if (!w.empty()) {
            bool found = false;
            for (auto& [zoneName, hours] : names)
                if (pf::asciiCaseInsensitiveCompare(w, zoneName) == 0) {
                    // The names are distinct, so at most one matches; a US zone's non-zero offset
                    // then makes the check below return before any trailing offset is read.
                    offset = hours * 3600;
                    found = true;
                }
            // "GMT+08:00" and the like: a name of offset 0 may carry an offset of its own.
            if (!found || offset != 0 || at == text.size() || (text[at] != '+' && text[at] != '-'))
                return found;
        } else if (at == text.size() || (text[at] != '+' && text[at] != '-')) {
            return false;
        }
        int sign = text[at++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0;
        size_t digitsAt = at;
        if (!number(1, 4, hours))
            return false;
        // More than two digits read means no colon was used, so the last two are minutes: "+0530"
        // reads 530, giving 5 h 30 min, 19800 s, while "GMT+08:00" takes the colon path and gives
        // 28800 s.
        if (at - digitsAt > 2) { // +hhmm
            minutes = hours % 100;
            hours /= 100;
        } else if (literal(':') && !number(2, 2, minutes)) {
            return false;
        }
        // An hour above 23 or a minute above 59 rejects the whole zone, e.g. "+2400".
        if (hours > 23 || minutes > 59)
            return false;
        offset = sign * (hours * 3600 + minutes * 60);
        return true;
    }
};

const std::array<const char*, 7> kShortWeekdays { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const std::array<const char*, 7> kLongWeekdays { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
const std::array<const char*, 12> kMonths { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

std::optional<pf::Date> makeDate(int year, int month, int day, int h, int m, int s, int offset)
{
    using namespace std::chrono;
    year_month_day ymd { std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day)) };
    // Day and month come straight from the text; ok() rejects impossible dates such as 30
    // February.
    if (!ymd.ok())
        return std::nullopt;
    double days = double(sys_days(ymd).time_since_epoch().count());
    // Local time minus the zone's offset east gives GMT seconds since 1970: 13:00 at +3600 becomes
    // 12:00 GMT.
    return pf::Date(days * 86400.0 + h * 3600 + m * 60 + s - offset);
}

// "EEE, dd MMM yyyy HH:mm:ss z"
std::optional<pf::Date> parseRFC1123(std::string_view text)
{
    DateScanner c { text };
    int weekday, day, month, year, h, m, s, offset;
    // The weekday only has to fit the pattern; it is never compared with the date.
    if (!(c.name(kShortWeekdays, weekday) && c.literal(',') && c.spaces() && c.number(1, 2, day) && c.spaces()
            && c.name(kMonths, month) && c.spaces() && c.number(4, 4, year) && c.spaces() && c.time(h, m, s) && c.spaces()
            && c.zone(offset) && c.atEnd()))
        return std::nullopt;
    return makeDate(year, month + 1, day, h, m, s, offset);
}

// "EEE MMM d HH:mm:ss yyyy"
std::optional<pf::Date> parseAsctime(std::string_view text)
{
    DateScanner c { text };
    int weekday, day, month, year, h, m, s;
    if (!(c.name(kShortWeekdays, weekday) && c.spaces() && c.name(kMonths, month) && c.spaces() && c.number(1, 2, day)
            && c.spaces() && c.time(h, m, s) && c.spaces() && c.number(4, 4, year) && c.atEnd()))
        return std::nullopt;
    return makeDate(year, month + 1, day, h, m, s, 0);
}

// "EEEE, dd-MMM-yy HH:mm:ss z"; a two-digit year falls within 80 years before and 20 after now.
std::optional<pf::Date> parseRFC850(std::string_view text)
{
    DateScanner c { text };
    int weekday, day, month, year, h, m, s, offset;
    if (!(c.name(kLongWeekdays, weekday) && c.literal(',') && c.spaces() && c.number(1, 2, day) && c.literal('-')
            && c.name(kMonths, month) && c.literal('-') && c.number(2, 2, year) && c.spaces() && c.time(h, m, s) && c.spaces()
            && c.zone(offset) && c.atEnd()))
        return std::nullopt;
    using namespace std::chrono;
    // Two-digit years: with start = this year − 80, the digits go into start's century and move
    // one century on when that falls before start. With start 2010, "15" gives 2015 and "05" gives
    // 2105.
    auto today = year_month_day { floor<days>(sys_seconds(seconds(static_cast<long long>(pf::Date::now().timeIntervalSince1970())))) };
    int start = int(today.year()) - 80;
    int full = start - start % 100 + year;
    if (full < start)
        full += 100;
    return makeDate(full, month + 1, day, h, m, s, offset);
}

} // namespace

std::optional<pf::URL> BRXNetworkUtilities::sdkJavaScriptURL()
{
    std::string host = BRXSettings::scriptHost();
    if (host.empty())
        return std::nullopt;
    // None when no script host is configured, so isSDKJavaScriptURL is then false for every URL.
    return pf::URL::URLWithString("https://" + host + kSDKJavaScriptPath);
}

bool BRXNetworkUtilities::isMediationURL(const pf::URL& url)
{
    // A plain substring test on the whole URL text, so the marker counts in a path, query or
    // fragment alike.
    return url.absoluteString().find("mediate?") != std::string::npos;
}

bool BRXNetworkUtilities::isSDKJavaScriptURL(const pf::URL& url)
{
    std::optional<pf::URL> script = sdkJavaScriptURL();
    return script && script->absoluteString() == url.absoluteString();
}

bool BRXNetworkUtilities::isXFPURL(const pf::URL& url)
{
    std::string pub = BRXSettings::pubAdHost();
    std::optional<std::string> host = url.host();
    if (pub.empty() || !host)
        return false;
    std::optional<int> port = url.port();
    // The configured host may carry a port: "h" matches any URL on host h, "h:8080" only one with
    // that explicit port.
    return *host == pub || (port && *host + ":" + std::to_string(*port) == pub);
}

std::optional<std::string> BRXNetworkUtilities::userAgentString()
{
    StoredUserAgent& stored = storedUserAgent();
    std::lock_guard guard(stored.lock);
    return stored.value;
}

void BRXNetworkUtilities::setUserAgentString(std::string_view userAgent)
{
    // Empty text is ignored, so once set the value is never cleared.
    if (userAgent.empty())
        return;
    StoredUserAgent& stored = storedUserAgent();
    std::lock_guard guard(stored.lock);
    if (stored.value != userAgent)
        stored.value = std::string(userAgent);
}

std::optional<pf::URL> BRXNetworkUtilities::appendQueryKey_value_toURL(std::string_view key, const std::optional<std::string>& value,
                                                                       const std::optional<pf::URL>& url)
{
    pf::Dictionary pair;
    pair.set(std::string(key), pf::Value(value.value_or("")));
    return appendQueryParameters_toURL(pair, url);
}

std::optional<pf::URL> BRXNetworkUtilities::appendQueryParameters_toURL(const pf::Dictionary& parameters, const std::optional<pf::URL>& url)
{
    if (!url)
        return std::nullopt;
    std::string text = url->absoluteString();
    std::string tail;
    // Everything from "&adurl=" on is cut off and re-appended after the new pairs, so it stays
    // last: "a?x=1&adurl=z" with k=v becomes "a?x=1&k=v&adurl=z".
    if (size_t cut = text.find("&adurl="); cut != std::string::npos) {
        tail = text.substr(cut);
        text.resize(cut);
    }
    std::optional<std::string> query = url->query();
    // The first separator follows the URL's own query; every later one is "&".
    const char* separator = query && !query->empty() ? "&" : "?";
    for (const auto& [key, value] : parameters) {
        text += separator;
        text += key;
        separator = "&";
        // Values are escaped, keys are taken as given; a value that escapes to nothing leaves the
        // bare key without "=".
        std::string escaped = encodeURL(value.description());
        if (!escaped.empty()) {
            text += '=';
            text += escaped;
        }
    }
    text += tail;
    return pf::URL::URLWithString(text);
}

pf::Dictionary BRXNetworkUtilities::dictionaryFromQueryString_withLowercaseKeys(const std::optional<std::string_view>& query, bool lowercaseKeys)
{
    pf::Dictionary out;
    if (!query)
        return out;
    std::string_view text = *query;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("&;", at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(at, end - at);
        at = end + 1;
        size_t equals = piece.find('=');
        // Empty pieces, pieces without "=" and pieces with a second "=" are skipped:
        // "a=1;b=2&c&d=x=y" yields only a and b.
        if (piece.empty() || equals == std::string_view::npos || piece.find('=', equals + 1) != std::string_view::npos)
            continue;
        std::optional<std::string> name = pf::removingPercentEscapes(piece.substr(0, equals));
        std::optional<std::string> value = pf::removingPercentEscapes(piece.substr(equals + 1));
        // A name or value whose percent escapes cannot be undone drops the whole pair.
        if (!name || !value)
            continue;
        out.set(lowercaseKeys ? pf::lowercase(*name) : *name, pf::Value(*value));
    }
    return out;
}

std::string BRXNetworkUtilities::encodeURL(std::string_view text)
{
    // Reserved characters are escaped too, so an escaped value cannot end a parameter or start
    // another.
    return pf::addingPercentEscapes(text, pf::PercentEscaping::URLCharacters, "!*'();:@&=+$,/?%#[]");
}

std::optional<std::string> BRXNetworkUtilities::parameterValueForKey_fromURL(std::string_view key, const pf::URL& url)
{
    std::optional<std::string> query = url.query();
    if (!query)
        return std::nullopt;
    // The first pair whose name equals key wins, with no unescaping: "k=a=b" yields "a" and "k="
    // yields "".
    for (const std::string& pair : pf::componentsSeparatedByString(*query, "&")) {
        std::vector<std::string> parts = pf::componentsSeparatedByString(pair, "=");
        if (parts.size() >= 2 && parts[0] == key)
            return parts[1];
    }
    return std::nullopt;
}

std::string BRXNetworkUtilities::urlStringWithoutHashFragment(std::string_view urlString)
{
    // Cuts at the last "#", so text with several keeps everything before the final one.
    size_t hash = urlString.rfind('#');
    return std::string(hash == std::string_view::npos ? urlString : urlString.substr(0, hash));
}

std::optional<pf::Value> BRXNetworkUtilities::headersFromResponse(const pf::URLResponse& response)
{
    // A non-HTTP response has no headers, so no expiry can be derived from it.
    if (!response.isHTTPResponse())
        return std::nullopt;
    return response.allHeaderFields();
}

std::optional<pf::Date> BRXNetworkUtilities::dateFromHttpDateString(std::string_view text)
{
    if (auto date = parseRFC1123(text))
        return date;
    if (auto date = parseAsctime(text))
        return date;
    return parseRFC850(text);
}

std::optional<std::string> BRXNetworkUtilities::headerValue(const pf::Value& headers, std::string_view name)
{
    // The first key namesEqual accepts is used, its value read through stringValue.
    for (const auto& [key, value] : headers.dictionary())
        if (pf::HttpHeaders::namesEqual(key, name))
            return value.stringValue();
    return std::nullopt;
}

std::optional<pf::Date> BRXNetworkUtilities::expirationDateFromHeaders(const pf::Value& headers)
{
    if (headerValue(headers, "Pragma") == "no-cache")
        return std::nullopt;
    pf::Date now = pf::Date::now();
    pf::Date base = now;
    // A readable Date header replaces now as the base; without one, now is the base.
    if (std::optional<std::string> date = headerValue(headers, "Date")) {
        std::optional<pf::Date> parsed = dateFromHttpDateString(*date);
        if (!parsed)
            return std::nullopt; // a Date the kit cannot read gives no base to count from
        base = *parsed;
    }
    if (std::optional<std::string> cacheControl = headerValue(headers, "Cache-Control")) {
        // "no-store" anywhere in Cache-Control overrides both max-age and Expires.
        if (cacheControl->find("no-store") != std::string::npos)
            return std::nullopt;
        if (size_t at = cacheControl->find("max-age="); at != std::string::npos) {
            std::string_view rest = std::string_view(*cacheControl).substr(at + 8);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            if (!rest.empty() && rest.front() == '+')
                rest.remove_prefix(1);
            long long seconds = 0;
            // After blanks and one "+" are skipped, from_chars needs a digit or "-", so
            // "max-age=abc" falls through to Expires.
            auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
            // An overflowing count is clamped to the type's extreme with its sign kept, so a huge
            // negative age still means no caching.
            if (ec == std::errc::result_out_of_range)
                seconds = rest.front() == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
            if (ec == std::errc() || ec == std::errc::result_out_of_range) {
                if (seconds < 1)
                    return std::nullopt;
                // Counted from the server's Date: a Date 10 s old with max-age=60 gives an expiry
                // 50 s from now; max-age=0 gives none.
                return base.addingTimeInterval(double(seconds));
            }
        }
    }
    std::optional<std::string> expires = headerValue(headers, "Expires");
    if (!expires)
        return std::nullopt;
    std::optional<pf::Date> expiry = dateFromHttpDateString(*expires);
    if (!expiry)
        return std::nullopt;
    // Expires is taken relative to Date and that span is added to now, so a clock difference
    // between server and device cancels out: Date 12:00:00 with Expires 12:05:00 gives now + 300
    // s.
    double interval = expiry->timeIntervalSince(base);
    if (!(interval > 0))
        return std::nullopt;
    return now.addingTimeInterval(interval);
}

std::optional<std::vector<pf::URL>> BRXNetworkUtilities::createArrayOfURLsfromHeader(std::string_view header)
{
    std::vector<pf::URL> urls;
    // URLs are separated by single spaces; extra blanks give empty pieces, which are skipped along
    // with text that makes no URL.
    for (const std::string& piece : pf::componentsSeparatedByString(header, " ")) {
        std::string_view trimmed = pf::trimmed(piece);
        if (trimmed.empty())
            continue;
        std::optional<pf::URL> url = pf::URL::URLWithString(trimmed);
        if (url && !url->absoluteString().empty())
            urls.push_back(std::move(*url));
    }
    // Returns none, not an empty list, when nothing usable was found.
    if (urls.empty())
        return std::nullopt;
    return urls;
}

std::optional<std::string> BRXNetworkUtilities::getImpressionTicketFromUrlPath(std::string_view path)
{
    // The leading "/" gives an empty first piece, so "/a/b/c" splits into "", "a", "b", "c" and
    // yields "b/c"; fewer than four pieces give none.
    std::vector<std::string> pieces = pf::componentsSeparatedByString(path, "/");
    if (pieces.size() < 4)
        return std::nullopt;
    return pieces[2] + "/" + pieces[3];
}
