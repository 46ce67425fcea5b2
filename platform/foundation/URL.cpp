/*
 * Parses URL text into components kept in escaped form (scheme, user info, host, port, path,
 * query, fragment), each with a flag telling whether it was present. parse cuts the fragment at
 * the first '#' and the query at the first '?', then takes the scheme, authority and path,
 * checking the characters and percent escapes of each piece. The accessors decode a piece when
 * asked, and reference resolution follows RFC 3986. Every operation that makes a new path calls
 * keepPathUnambiguous, so a path's "//" is never read as an authority, nor its first colon as a
 * scheme. Percent-escaping and query-item helpers complete it.
 */
#include "platform/foundation/URL.h"

#include "platform/foundation/Strings.h"

#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace pf {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
// strchr also finds the string's terminating NUL, so without the c != 0 test a zero byte would
// count as a sub-delim.
bool isSubDelim(char c) { return c != 0 && std::strchr("!$&'()*+,;=", c) != nullptr; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    // OR-ing 0x20 lower-cases an ASCII letter: 'F' (0x46) becomes 'f' (0x66), and 'f' - 'a' + 10 =
    // 15. Callers pass only characters already known to be hex digits.
    return (c | 0x20) - 'a' + 10;
}

// Every character is allowed by `allowed`, or starts a well-formed "%XX" escape.
template <typename Allowed>
bool matches(std::string_view text, Allowed allowed)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // An escape cut short by the end is rejected: for "%4", i = 0 and 0 + 2 >= 2.
            if (i + 2 >= text.size())
                return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view s)
{
    // A scheme starts with a letter: "svn+ssh" is valid, "1http" is not.
    if (s.empty() || !isAlpha(s[0]))
        return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The inside of "[...]": an IPv6 address (with an optional "%25" zone, RFC 6874) or IPvFuture.
bool isValidIPLiteral(std::string_view inside)
{
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
        size_t dot = inside.find('.');
        // IPvFuture needs at least one hex digit between 'v' and the dot, and something after the
        // dot: "v1.x" passes, "v.x" and "v1." fail.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= inside.size())
            return false;
        for (size_t i = 1; i < dot; ++i)
            if (!isHex(inside[i]))
                return false;
        for (size_t i = dot + 1; i < inside.size(); ++i)
            if (!isUnreserved(inside[i]) && !isSubDelim(inside[i]) && inside[i] != ':')
                return false;
        return true;
    }
    std::string_view address = inside;
    // The zone follows an escaped percent: "fe80::1%25eth0" gives address "fe80::1" and zone
    // "eth0".
    if (size_t zone = inside.find("%25"); zone != std::string_view::npos) {
        address = inside.substr(0, zone);
        std::string_view zoneID = inside.substr(zone + 3);
        if (zoneID.empty() || !matches(zoneID, isUnreserved))
            return false;
    }
    // 45 characters is the longest textual IPv6 form (eight groups with an embedded IPv4 address);
    // longer text is refused before inet_pton does the full check.
    if (address.size() > 45)
        return false;
    unsigned char buffer[16];
    return inet_pton(AF_INET6, std::string(address).c_str(), buffer) == 1;
}

// Percent-decoding of text already checked to hold only well-formed escapes; bytes that do not
// form UTF-8 become U+FFFD.
std::string decoded(std::string_view text)
{
    // The strict decoding is tried first; if it fails, bytes are decoded one at a time, a
    // malformed '%' is kept literally, and bytes that are not UTF-8 become U+FFFD: "%FF" decodes
    // to U+FFFD.
    if (auto d = removingPercentEscapes(text))
        return *d;
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return validUTF8(bytes);
}

// RFC 3986 section 5.2.3: the reference's path merged with the base's.
std::string mergePaths(const URL& base, std::string_view basePath, std::string_view referencePath)
{
    if (base.hasAuthority() && basePath.empty())
        return std::string("/").append(referencePath);
    // Otherwise the base path is kept through its last slash: "c" against "/a/b" gives "/a/c"; a
    // base path with no slash, such as "a", gives just "c".
    size_t slash = basePath.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(referencePath);
    return std::string(basePath.substr(0, slash + 1)) + std::string(referencePath);
}

// Path characters plus '/', so escapedPath leaves the separators between segments alone.
bool isPathSegmentChar(char c) { return isPathChar(c) || c == '/'; }

std::string escapedPath(std::string_view path)
{
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    // Each byte is read as unsigned, so c >> 4 indexes 0..15 even for bytes of 0x80 and above; a
    // space (0x20) becomes "%20".
    for (unsigned char c : path) {
        if (isPathSegmentChar(char(c))) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text)
{
    URL url;
    std::string_view rest = text;

    // Fragment and query first: "#" ends everything before it, "?" ends the path.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.hasFragment_ = true;
        url.fragment_ = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        if (!matches(url.fragment_, [](char c) { return isPathChar(c) || c == '/' || c == '?'; }))
            return std::nullopt;
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        url.hasQuery_ = true;
        url.query_ = rest.substr(question + 1);
        rest = rest.substr(0, question);
        if (!matches(url.query_, [](char c) { return isPathChar(c) || c == '/' || c == '?'; }))
            return std::nullopt;
    }

    // A scheme is the text before a ":" that comes ahead of any "/". Anything else before such
    // a ":" is invalid: a relative path may not have a colon in its first segment.
    if (size_t colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
        if (!isValidScheme(rest.substr(0, colon)))
            return std::nullopt;
        url.hasScheme_ = true;
        url.scheme_ = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }

    // The authority runs to the first '/'; query and fragment are already cut off, so without a
    // slash the path is empty.
    if (rest.starts_with("//")) {
        url.hasAuthority_ = true;
        rest = rest.substr(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);

        // User info cannot hold an unescaped '@', so the first '@' ends it: "u:p@h" gives user
        // info "u:p" and host "h".
        if (size_t at = authority.find('@'); at != std::string_view::npos) {
            url.hasUserInfo_ = true;
            url.userInfo_ = authority.substr(0, at);
            authority = authority.substr(at + 1);
            if (!matches(url.userInfo_, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }))
                return std::nullopt;
        }
        std::string_view portText;
        // A bracketed host keeps its brackets in host_; only ":port" may follow the closing
        // bracket.
        if (authority.starts_with('[')) {
            size_t close = authority.find(']');
            if (close == std::string_view::npos || !isValidIPLiteral(authority.substr(1, close - 1)))
                return std::nullopt;
            url.host_ = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':')
                    return std::nullopt;
                url.hasPort_ = true;
                portText = after.substr(1);
            }
        } else {
            // The first colon starts the port; "h:" sets hasPort_ with empty port text, which
            // port() reports as absent.
            size_t colon = authority.find(':');
            url.host_ = authority.substr(0, colon);
            if (colon != std::string_view::npos) {
                url.hasPort_ = true;
                portText = authority.substr(colon + 1);
            }
            if (!matches(url.host_, [](char c) { return isUnreserved(c) || isSubDelim(c); }))
                return std::nullopt;
        }
        // At most five digits are allowed, so stoi cannot overflow: "65536" is rejected, "00080"
        // is accepted and reads as 80.
        if (portText.size() > 5)
            return std::nullopt;
        for (char c : portText)
            if (!isDigit(c))
                return std::nullopt;
        if (!portText.empty() && std::stoi(std::string(portText)) > 65535)
            return std::nullopt;
        url.port_ = portText;
    }

    // What remains is the path, which may be empty.
    if (!matches(rest, isPathSegmentChar))
        return std::nullopt;
    url.path_ = rest;
    return url;
}

std::optional<URL> URL::URLWithString(std::string_view text) { return parse(text); }

std::optional<URL> URL::URLWithString_relativeToURL(std::string_view text, const URL& base)
{
    auto reference = parse(text);
    if (!reference)
        return std::nullopt;
    return reference->resolvedAgainst(base);
}

URL URL::resolvedAgainst(const URL& base) const
{
    URL target;
    // RFC 3986 section 5.2.2: a reference with a scheme is taken whole, with only its dot segments
    // removed.
    if (hasScheme_) {
        target = *this;
        target.path_ = removeDotSegments(path_);
    } else {
        if (hasAuthority_) {
            target = *this;
            target.path_ = removeDotSegments(path_);
        } else {
            if (path_.empty()) {
                target.path_ = base.path_;
                target.hasQuery_ = hasQuery_ || base.hasQuery_;
                target.query_ = hasQuery_ ? query_ : base.query_;
            } else {
                if (path_.starts_with('/'))
                    target.path_ = removeDotSegments(path_);
                else
                    target.path_ = removeDotSegments(mergePaths(base, base.path_, path_));
                target.hasQuery_ = hasQuery_;
                target.query_ = query_;
            }
            target.hasAuthority_ = base.hasAuthority_;
            target.hasUserInfo_ = base.hasUserInfo_;
            target.userInfo_ = base.userInfo_;
            target.host_ = base.host_;
            target.hasPort_ = base.hasPort_;
            target.port_ = base.port_;
        }
        target.hasScheme_ = base.hasScheme_;
        target.scheme_ = base.scheme_;
    }
    // The fragment always comes from the reference, never from the base.
    target.hasFragment_ = hasFragment_;
    target.fragment_ = fragment_;
    target.keepPathUnambiguous();
    return target;
}

void URL::keepPathUnambiguous()
{
    // Without an authority, a path starting "//" would reparse as one; "/." in front gives
    // "/.//x", which removeDotSegments reduces back to "//x".
    if (!hasAuthority_ && path_.starts_with("//"))
        path_.insert(0, "/.");
    // A relative path with a colon in its first segment would reparse as a scheme: "a:b" becomes
    // "./a:b".
    if (!hasScheme_ && !hasAuthority_ && path_.substr(0, path_.find('/')).find(':') != std::string::npos)
        path_.insert(0, "./");
}

// RFC 3986 section 5.2.4. For "/a/b/../c", "/a" and "/b" go to output, then "/../" drops "/b",
// leaving "/a", and "/c" gives "/a/c".
std::string removeDotSegments(std::string_view path)
{
    std::string output;
    std::string_view input = path;
    auto dropLastSegment = [&] {
        size_t slash = output.rfind('/');
        // With no slash in the output, the whole output goes.
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        // Leading "../" and "./" can only appear at the start of a relative path, and are simply
        // dropped.
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts at 1, so a segment's own leading '/' does not end it; the segment
            // moves to output with its slash.
            size_t next = input.find('/', 1);
            output.append(input.substr(0, next));
            input = next == std::string_view::npos ? std::string_view() : input.substr(next);
        }
    }
    return output;
}

std::string URL::absoluteString() const
{
    std::string out;
    // The 8 covers the separators ':', "//", '@', ':', '?' and '#' (7 characters).
    out.reserve(scheme_.size() + userInfo_.size() + host_.size() + port_.size() + path_.size() + query_.size() + fragment_.size() + 8);
    if (hasScheme_) {
        out += scheme_;
        out += ':';
    }
    if (hasAuthority_) {
        out += "//";
        if (hasUserInfo_) {
            out += userInfo_;
            out += '@';
        }
        out += host_;
        if (hasPort_) {
            out += ':';
            out += port_;
        }
    }
    out += path_;
    if (hasQuery_) {
        out += '?';
        out += query_;
    }
    if (hasFragment_) {
        out += '#';
        out += fragment_;
    }
    return out;
}

std::optional<std::string> URL::user() const
{
    if (!hasUserInfo_)
        return std::nullopt;
    // The user name is the text before the first colon, decoded: "a%20b:pw" gives "a b".
    return decoded(std::string_view(userInfo_).substr(0, userInfo_.find(':')));
}

std::optional<std::string> URL::password() const
{
    // A colon with nothing after it gives an empty password rather than none.
    size_t colon = userInfo_.find(':');
    if (!hasUserInfo_ || colon == std::string::npos)
        return std::nullopt;
    return decoded(std::string_view(userInfo_).substr(colon + 1));
}

std::optional<std::string> URL::host() const
{
    if (!hasAuthority_)
        return std::nullopt;
    // The brackets are stripped, so "[::1]" gives "::1"; a zone's "%25" decodes to '%'.
    if (host_.starts_with('['))
        return decoded(std::string_view(host_).substr(1, host_.size() - 2));
    return decoded(host_);
}

std::optional<int> URL::port() const
{
    if (!hasPort_ || port_.empty())
        return std::nullopt;
    // parse allowed only up to five digits here, so stoi reads it without overflow.
    return std::stoi(port_);
}

std::string URL::path() const
{
    std::string p = decoded(path_);
    // A trailing slash is dropped except from the root: "/a/b/" gives "/a/b", and "/" stays "/".
    if (p.size() > 1 && p.ends_with('/'))
        p.pop_back();
    return p;
}

std::optional<std::string> URL::query() const
{
    if (!hasQuery_)
        return std::nullopt;
    return query_;
}

std::optional<std::string> URL::fragment() const
{
    if (!hasFragment_)
        return std::nullopt;
    return fragment_;
}

// The scheme is compared without case, so "FILE:" also counts.
bool URL::isFileURL() const { return asciiCaseInsensitiveCompare(scheme_, "file") == 0; }

std::string URL::lastPathComponent() const
{
    std::string p = path();
    if (p.empty() || p == "/")
        return p;
    // npos + 1 wraps to 0, so a path with no slash is returned whole: "a" gives "a", "/a/b" gives
    // "b".
    return p.substr(p.rfind('/') + 1);
}

std::string URL::pathExtension() const
{
    std::string last = lastPathComponent();
    size_t dot = last.rfind('.');
    // No extension for "archive", ".profile" (dot at 0) or "name."; "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return "";
    return last.substr(dot + 1);
}

URL URL::URLByAppendingPathComponent(std::string_view component, bool isDirectory) const
{
    URL copy = *this;
    // '/' is not escaped, so a component "a/b" appends two segments.
    std::string piece = escapedPath(component);
    if (path_.empty())
        copy.path_ = hasAuthority_ ? "/" + piece : piece;
    else if (path_.ends_with('/'))
        copy.path_ = path_ + piece;
    else
        copy.path_ = path_ + "/" + piece;
    if (isDirectory && !copy.path_.ends_with('/'))
        copy.path_ += '/';
    copy.keepPathUnambiguous();
    return copy;
}

URL URL::URLByDeletingLastPathComponent() const
{
    URL copy = *this;
    std::string p = path_;
    // The trailing slash is dropped first, so "/a/b/" and "/a/b" both give "/a/".
    if (p.size() > 1 && p.ends_with('/'))
        p.pop_back();
    size_t slash = p.rfind('/');
    // A path with no slash becomes empty: "a" gives "".
    copy.path_ = slash == std::string::npos ? "" : p.substr(0, slash + 1);
    copy.keepPathUnambiguous();
    return copy;
}

URL URL::standardizedURL() const
{
    URL copy = *this;
    // A relative path not starting with '/' keeps its dots, since there is nothing to resolve them
    // against: "../a" stays as it is.
    if (hasScheme_ || hasAuthority_ || path_.starts_with('/'))
        copy.path_ = removeDotSegments(path_);
    copy.keepPathUnambiguous();
    return copy;
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory)
{
    std::string absolute(path);
    // A relative path is made absolute from the working directory, or from "/" if getcwd fails.
    if (!absolute.starts_with('/')) {
        char buffer[PATH_MAX];
        std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        absolute = cwd + (cwd.ends_with('/') ? "" : "/") + absolute;
    }
    if (isDirectory && !absolute.ends_with('/'))
        absolute += '/';
    URL url;
    url.hasScheme_ = true;
    url.scheme_ = "file";
    url.hasAuthority_ = true;
    url.path_ = escapedPath(absolute);
    return url;
}

// ---- percent escaping

std::string addingPercentEscapes(std::string_view text, PercentEscaping set, std::string_view alsoEscape)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // UnreservedOnly keeps only letters, digits and "-._~"; the other set also keeps the
        // sub-delims and ":/?#@".
        bool keep = set == PercentEscaping::UnreservedOnly
            ? isUnreserved(char(c))
            : (isUnreserved(char(c)) || isSubDelim(char(c)) || (c != 0 && std::strchr(":/?#@", c)));
        // alsoEscape only takes characters out of the kept set; every other character is escaped
        // anyway.
        if (keep && c != 0 && alsoEscape.find(char(c)) != std::string_view::npos)
            keep = false;
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> removingPercentEscapes(std::string_view text)
{
    // Text without '%' is returned unchanged, but only if it is valid UTF-8.
    if (text.find('%') == std::string_view::npos) // nothing to decode: the text as it stands
        return isValidUTF8(text) ? std::optional<std::string>(text) : std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A malformed escape such as "%G1" or a trailing "%" fails; the decoded bytes must also be
        // UTF-8: "%C3%A9" gives "é", while "%FF" fails.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return std::nullopt;
        out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

// ---- query strings

std::string queryStringFromItems(const QueryItems& items)
{
    std::string out;
    for (const auto& [key, value] : items) {
        if (!out.empty())
            out += '&';
        // Everything but unreserved characters is escaped, so an '&' or '=' inside a key or value
        // cannot split it: key "a&b" with value "c d" gives "a%26b=c%20d".
        out += addingPercentEscapes(key, PercentEscaping::UnreservedOnly);
        out += '=';
        out += addingPercentEscapes(value, PercentEscaping::UnreservedOnly);
    }
    return out;
}

QueryItems queryItemsFromString(std::string_view query)
{
    QueryItems items;
    for (const std::string& piece : componentsSeparatedByString(query, "&")) {
        // Empty pieces from "&&" or a trailing '&' are skipped; a piece with no '=' gets the value
        // "".
        if (piece.empty())
            continue;
        size_t equals = piece.find('=');
        std::string key = piece.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : piece.substr(equals + 1);
        // A piece that fails to decode is kept as written ("%zz" stays "%zz"); '+' is not turned
        // into a space.
        items.emplace_back(removingPercentEscapes(key).value_or(key), removingPercentEscapes(value).value_or(value));
    }
    return items;
}

} // namespace pf
