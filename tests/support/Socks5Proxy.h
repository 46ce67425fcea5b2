#pragma once

#include "tests/support/TestServer.h"

#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// A SOCKS5 proxy on 127.0.0.1 without authentication: CONNECT to a name or address, reaching only
// 127.0.0.1 ("localhost" and 127.0.0.1); other hosts are refused with reply 4 (host unreachable).
class Socks5Proxy {
public:
    Socks5Proxy();
    int port() const { return server_.port(); }
    // "host:port" of each CONNECT, in order.
    std::vector<std::string> destinations() const;

private:
    void handle(TestPeer& peer);

    mutable std::mutex mutex_;
    std::vector<std::string> destinations_;
    TestServer server_;
};

} // namespace tk::test
