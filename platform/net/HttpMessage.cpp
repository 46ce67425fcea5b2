/*
 * Builds request and response messages and writes a request head as text. serializedHead parses
 * the stored URL and chooses origin or absolute form for the target. It adds Host and
 * Content-Length only when the caller has not set them. If the method, target or any header could
 * break the head's line structure, it returns an empty string instead.
 */
#include "platform/net/HttpMessage.h"

namespace pf {

namespace {

// A header name or value that holds CR or LF would let a caller's text end the head early.
bool safeForHead(std::string_view text)
{
    return text.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

HttpMessage HttpMessage::request(std::string method, std::string url, std::string version)
{
    HttpMessage m;
    // Only request() sets isRequest_. A message made by response() or the default constructor
    // reports false.
    m.isRequest_ = true;
    m.method_ = std::move(method);
    m.url_ = std::move(url);
    m.version_ = std::move(version);
    return m;
}

HttpMessage HttpMessage::response(int statusCode, std::string reason, std::string version)
{
    HttpMessage m;
    m.statusCode_ = statusCode;
    m.reason_ = std::move(reason);
    m.version_ = std::move(version);
    return m;
}

std::string HttpMessage::statusLine() const
{
    std::string line = version_ + " " + std::to_string(statusCode_);
    if (!reason_.empty())
        line += " " + reason_;
    return line;
}

std::string HttpMessage::serializedHead(long long bodyLength, bool absoluteForm) const
{
    auto parsed = NetURL::parse(url_);
    // The method must be non-empty with no space, CR or LF, because it is written as the first
    // token of the request line.
    if (!parsed || parsed->host.empty() || !safeForHead(method_) || method_.empty() || method_.find(' ') != std::string::npos)
        return {};
    std::string target = absoluteForm ? parsed->absoluteForm() : parsed->path;
    if (!safeForHead(target) || target.find(' ') != std::string::npos)
        return {};
    // One buffer, sized once: the head is written straight into it.
    size_t size = method_.size() + target.size() + version_.size() + 64 + parsed->host.size();
    for (const auto& [name, value] : headers_.fields())
        size += name.size() + value.size() + 4;
    std::string head;
    head.reserve(size);
    head.append(method_).append(" ").append(target).append(" ").append(version_).append("\r\n");
    if (!headers_.contains("Host"))
        head.append("Host: ").append(parsed->hostHeader()).append("\r\n");
    // A negative length adds nothing. POST and PUT get "Content-Length: 0" even with an empty
    // body, while other methods with no body get no length.
    if (bodyLength >= 0 && !headers_.contains("Content-Length") && !headers_.contains("Transfer-Encoding")
        && (bodyLength > 0 || method_ == "POST" || method_ == "PUT"))
        head.append("Content-Length: ").append(std::to_string(bodyLength)).append("\r\n");
    for (const auto& [name, value] : headers_.fields()) {
        // A header that is empty, contains a colon in its name, or contains CR/LF anywhere
        // discards the partly written head, and the result is empty.
        if (name.empty() || !safeForHead(name) || !safeForHead(value) || name.find(':') != std::string::npos)
            return {};
        head.append(name).append(": ").append(value).append("\r\n");
    }
    head.append("\r\n");
    return head;
}

} // namespace pf
