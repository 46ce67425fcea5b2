/*
 * Parses an HTTP/1.0 or 1.1 request head from the bytes received so far. It returns Incomplete
 * until the blank line arrives, Malformed once a limit or the syntax is broken, and otherwise
 * Complete. A Complete result carries the method, target, version, headers, the head's length and
 * the body's length.
 */
#include "platform/web/WebProxyRequest.h"

namespace pf {

namespace {

// A token is one or more visible ASCII characters, none of them a separator.
bool isToken(std::string_view text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

WebProxyRequestHead::Parse WebProxyRequestHead::parse(std::string_view bytes, WebProxyRequestHead& head)
{
    std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return bytes.size() > kMaximumHeadLength ? Parse::Malformed : Parse::Incomplete;
    if (end + 4 > kMaximumHeadLength)
        return Parse::Malformed;
    // Reset only once a whole head is present, so an Incomplete result leaves the caller's head
    // untouched.
    head = WebProxyRequestHead();
    head.headLength = end + 4;
    // Keeps the last header line's CRLF, so every line, the last included, ends in CRLF and the
    // loops below can cut each one the same way.
    std::string_view rest = bytes.substr(0, end + 2);

    std::size_t lineEnd = rest.find("\r\n");
    std::string_view line = rest.substr(0, lineEnd);
    rest.remove_prefix(lineEnd + 2);
    std::size_t s1 = line.find(' ');
    std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    // The request line must have exactly two spaces.
    if (s2 == std::string_view::npos || line.find(' ', s2 + 1) != std::string_view::npos)
        return Parse::Malformed;
    std::string_view method = line.substr(0, s1), target = line.substr(s1 + 1, s2 - s1 - 1), version = line.substr(s2 + 1);
    if (!isToken(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return Parse::Malformed;
    for (unsigned char c : target)
        if (c <= 32 || c >= 127)
            return Parse::Malformed;
    head.method = std::string(method);
    head.target = std::string(target);
    head.version = std::string(version);

    std::optional<std::size_t> length;
    while (!rest.empty()) {
        lineEnd = rest.find("\r\n");
        line = rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd + 2);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return Parse::Malformed;
        std::string_view name = line.substr(0, colon), value = trim(line.substr(colon + 1));
        for (unsigned char c : value)
            if ((c < 32 && c != '\t') || c == 127)
                return Parse::Malformed;
        if (head.headers.size() >= kMaximumFields)
            return Parse::Malformed;
        if (HttpHeaders::namesEqual(name, "Transfer-Encoding"))
            return Parse::Malformed; // requests with bodies in chunks are not taken
        if (HttpHeaders::namesEqual(name, "Content-Length")) {
            // At most nine digits, so the value stays below 10^9 and cannot overflow.
            if (value.empty() || value.size() > 9)
                return Parse::Malformed;
            std::size_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return Parse::Malformed;
                n = n * 10 + std::size_t(c - '0');
            }
            // A repeated Content-Length is accepted only with the same value.
            if ((length && *length != n) || n > kMaximumBodyLength)
                return Parse::Malformed;
            length = n;
        }
        head.headers.add(name, value);
    }
    // No Content-Length means no body.
    head.contentLength = length.value_or(0);
    return Parse::Complete;
}

} // namespace pf
