#pragma once

#include "platform/foundation/Data.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/NetURL.h"

#include <string>

namespace pf {

inline const std::string kHTTPVersion1_0 = "HTTP/1.0";
inline const std::string kHTTPVersion1_1 = "HTTP/1.1";

// An HTTP message: a request (method, URL, version, headers, body) that a read stream sends, or the
// head of a response that it received (status line, status code, reason, version, headers).
class HttpMessage {
public:
    HttpMessage() = default;

    // A request for an absolute http or https URL (as text, or as a URL).
    static HttpMessage request(std::string method, std::string url, std::string version = kHTTPVersion1_1);
    static HttpMessage request(std::string method, const URL& url, std::string version = kHTTPVersion1_1)
    {
        return request(std::move(method), url.absoluteString(), std::move(version));
    }
    // A response head, as the parser builds it.
    static HttpMessage response(int statusCode, std::string reason, std::string version);

    bool isRequest() const { return isRequest_; }
    const std::string& version() const { return version_; }

    // ---- Requests
    const std::string& method() const { return method_; }
    const std::string& url() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    const Data& body() const { return body_; }
    void setBody(Data body) { body_ = std::move(body); }

    // ---- Responses
    int statusCode() const { return statusCode_; }
    const std::string& reasonPhrase() const { return reason_; }
    // "HTTP/1.1 200 OK", as received.
    std::string statusLine() const;
    // True once the whole head (status line, headers, blank line) has been read.
    bool isHeaderComplete() const { return headerComplete_; }
    void setHeaderComplete(bool complete) { headerComplete_ = complete; }

    // ---- Both
    HttpHeaders& headers() { return headers_; }
    const HttpHeaders& headers() const { return headers_; }
    std::optional<std::string> headerField(std::string_view name) const { return headers_.value(name); }
    void setHeaderField(std::string_view name, std::string_view value) { headers_.set(name, value); }

    // The request head as sent: request line, a Host header when none is set, "Content-Length"
    // when the body length is known and no length or transfer coding is set, then every header.
    // Through a plain HTTP proxy the request line carries the absolute URL; otherwise the path.
    // An empty string when the URL cannot be parsed or a header would split the head.
    std::string serializedHead(long long bodyLength, bool absoluteForm) const;

private:
    bool isRequest_ = false;
    std::string method_;
    std::string url_;
    std::string version_ = kHTTPVersion1_1;
    int statusCode_ = 0;
    std::string reason_;
    bool headerComplete_ = false;
    HttpHeaders headers_;
    Data body_;
};

} // namespace pf
