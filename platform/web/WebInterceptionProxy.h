#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace pf {

// The web engine's proxy: an HTTP proxy on 127.0.0.1 that the web layer runs on threads of its own
// and sets as its engine's only proxy. Each plain-http request of a page is offered to the
// registered WebRequestInterceptors (on the connection's thread); one that is not claimed is
// loaded through pf's URL loading (so the system's proxies apply) and passed back as it came,
// redirects included. https goes through CONNECT tunnels to its server and is never seen.
//
// It listens on the loopback address only. Every connection gets one request and is closed
// after the answer. A request whose server cannot be reached (unknown host, refused connection)
// or whose answer breaks off (dropped before the head, cut in the body) gets no answer: its
// connection is reset, so the engine fails the load as it would without a proxy, and URL
// loading's error for it (NSURLErrorDomain, e.g. CannotConnectToHost or NetworkConnectionLost) is
// kept for takeFailure(). An interceptor's error is still answered as a 502 page.
class WebInterceptionProxy {
public:
    // URL loading's error for the latest failed request of the URL (its fragment aside), taken
    // once; nothing when no such request failed here lately. Any thread.
    static std::optional<Error> takeFailure(const std::string& url);

    // Started on first use; lives for the process.
    static WebInterceptionProxy& shared();
    // "http://127.0.0.1:<port>", "" when it could not start.
    std::string proxyURL() const;
    int port() const { return port_; }

private:
    WebInterceptionProxy();
    void acceptLoop();

    int listenFd_ = -1;
    int port_ = 0;
};

} // namespace pf
