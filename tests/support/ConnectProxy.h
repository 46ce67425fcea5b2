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
    ConnectProxy();
    int port() const { return server_.port(); }
    // The request lines received, in order.
    std::vector<std::string> requestLines() const;

private:
    void handle(TestPeer& peer);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    TestServer server_;
};

} // namespace tk::test
