#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpHeaders.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// An http request a page makes (the page itself, a script, an image, a frame).
struct WebInterceptedRequest {
    URL url;          // set by whoever makes one (URL has no empty value)
    std::string method = "GET";
    HttpHeaders headers; // as the page sends them, Referer included
};

// A claimed request's answer: a body with its MIME type, or an error.
struct WebInterceptedResponse {
    std::string mimeType = "application/octet-stream";
    Data body;
    std::optional<Error> error;
    std::size_t expectedLength() const { return body.size(); }
};

// Lets native code answer some of a page's http requests itself. Registered interceptors see every
// http request of every web view's page; the first that claims a request answers it and the rest
// load unchanged. Both operations may be called on any thread other than the main thread, at once
// for several requests. https requests are tunnelled to their server and never seen here.
class WebRequestInterceptor {
public:
    virtual ~WebRequestInterceptor() = default;
    virtual bool canInterceptRequest(const WebInterceptedRequest& request) = 0;
    virtual WebInterceptedResponse interceptRequest(const WebInterceptedRequest& request) = 0;

    // The process-wide list, asked in registration order. From any thread.
    static void registerInterceptor(const std::shared_ptr<WebRequestInterceptor>& interceptor);
    static void unregisterInterceptor(const std::shared_ptr<WebRequestInterceptor>& interceptor);
    static std::vector<std::shared_ptr<WebRequestInterceptor>> registeredInterceptors();
    // The answer of the first interceptor that claims the request, none when none does.
    static std::optional<WebInterceptedResponse> intercept(const WebInterceptedRequest& request);
};

} // namespace pf
