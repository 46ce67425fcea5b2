#pragma once

#include <string>

namespace pf {

// The web engine's proxy: an HTTP proxy on 127.0.0.1 that the web layer runs on threads of its own
// and sets as its engine's only proxy. Each plain-http request of a page is offered to the
// registered WebRequestInterceptors (on the connection's thread); one that is not claimed is
// loaded through pf's URL loading (so the system's proxies apply) and passed back as it came,
// redirects included. https goes through CONNECT tunnels to its server and is never seen.
//
// It listens on the loopback address only. Every connection gets one request and is closed
// after the answer.
class WebInterceptionProxy {
public:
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
