#include "platform/net/NetURL.h"

#include "platform/foundation/Strings.h"

namespace pf {

namespace {

int defaultPort(const std::string& scheme)
{
    if (scheme == "https")
        return 443;
    if (scheme == "http")
        return 80;
    return 0;
}

std::string bracketed(const std::string& host)
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

std::optional<NetURL> NetURL::parse(std::string_view text)
{
    // A request reads its URL several times on its way out (the proxy choice, the stream, the
    // request head, the cookies): the last answer on each thread is kept for the next asker.
    thread_local std::string lastText;
    thread_local std::optional<NetURL> lastAnswer;
    if (!lastText.empty() && text == lastText)
        return lastAnswer;
    auto url = URL::URLWithString(text);
    lastAnswer = url ? fromURL(*url) : std::nullopt;
    lastText = text;
    return lastAnswer;
}

std::optional<NetURL> NetURL::fromURL(const URL& url)
{
    if (!url.hasScheme())
        return std::nullopt;
    NetURL out;
    out.scheme = lowercaseASCII(url.scheme());
    out.host = lowercaseASCII(url.host().value_or(""));
    out.port = url.port().value_or(0);
    if (out.scheme == "file") {
        out.path = url.path();
        return out;
    }
    if (out.host.empty())
        return std::nullopt;
    out.path = url.percentEncodedPath().empty() ? "/" : url.percentEncodedPath();
    if (auto query = url.query())
        out.path += "?" + *query;
    return out;
}

int NetURL::effectivePort() const
{
    return port != 0 ? port : defaultPort(scheme);
}

std::string NetURL::hostHeader() const
{
    std::string h = bracketed(host);
    if (port != 0 && port != defaultPort(scheme))
        h.append(":").append(std::to_string(port));
    return h;
}

std::string NetURL::absoluteForm() const
{
    return scheme + "://" + bracketed(host) + (port != 0 ? std::string(":").append(std::to_string(port)) : std::string()) + path;
}

} // namespace pf
