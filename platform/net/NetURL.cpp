#include "platform/net/NetURL.h"

#include <algorithm>
#include <cctype>

namespace pf {

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

int defaultPort(const std::string& scheme)
{
    if (scheme == "https")
        return 443;
    if (scheme == "http")
        return 80;
    return 0;
}

} // namespace

std::optional<NetURL> NetURL::parse(std::string_view text)
{
    NetURL url;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = text[i];
        if (!(std::isalnum(c) || ((c == '+' || c == '-' || c == '.') && i > 0)))
            return std::nullopt;
    }
    url.scheme = lowered(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//")
        return std::nullopt;
    rest.remove_prefix(2);

    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t pathStart = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    url.path = path.empty() ? "/" : (path[0] == '?' ? "/" + std::string(path) : std::string(path));

    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        size_t c = info.find(':');
        url.user = std::string(info.substr(0, c));
        if (c != std::string_view::npos)
            url.password = std::string(info.substr(c + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        url.host = lowered(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        size_t c = authority.rfind(':');
        url.host = lowered(authority.substr(0, c));
        if (c != std::string_view::npos)
            portText = authority.substr(c + 1);
    }
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        url.port = std::stoi(std::string(portText));
        if (url.port > 65535)
            return std::nullopt;
    }
    if (url.host.empty() && url.scheme != "file")
        return std::nullopt;
    return url;
}

int NetURL::effectivePort() const
{
    return port != 0 ? port : defaultPort(scheme);
}

std::string NetURL::hostHeader() const
{
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != 0 && port != defaultPort(scheme))
        h += ":" + std::to_string(port);
    return h;
}

std::string NetURL::absoluteString() const
{
    std::string out = scheme + "://";
    if (!user.empty()) {
        out += user;
        if (!password.empty())
            out += ":" + password;
        out += "@";
    }
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != 0)
        out += ":" + std::to_string(port);
    return out + path;
}

} // namespace pf
