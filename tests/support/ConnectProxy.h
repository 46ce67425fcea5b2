#pragma once

#include "tests/support/TestServer.h"

#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// An HTTP proxy on 127.0.0.1: CONNECT host:port opens a tunnel to that port on 127.0.0.1; any other
// request (absolute form) is answered by the proxy itself with "proxied <request line>".
class ConnectProxy {
public:
    static constexpr const char* kRealm = "proxy@127.0.0.1";

    ConnectProxy();
    int port() const { return server_.port(); }
    int connectionCount() const { return server_.connectionCount(); }
    // Makes a CONNECT need exactly this Proxy-Authorization value. Without it the answer is 407
    // with a Basic challenge for kRealm and the body "credentials needed"; the connection then
    // stays open for another CONNECT, or is closed ("Connection: close") when `closeAfterRefusal`.
    void requireAuthorization(std::string value, bool closeAfterRefusal);
    // The request lines received, in order.
    std::vector<std::string> requestLines() const;
    // The Proxy-Authorization value of every request received ("" when it had none), in order.
    std::vector<std::string> authorizations() const;
    // Answers a CONNECT for `authority` ("host:port"): 200 and a relay to that port on 127.0.0.1
    // until either side closes, or 502 when it cannot be reached.
    static void tunnel(TestPeer& peer, const std::string& authority);

private:
    void handle(TestPeer& peer);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> authorizations_;
    std::string requiredAuthorization_;
    bool closeAfterRefusal_ = false;
    TestServer server_;
};

} // namespace tk::test
