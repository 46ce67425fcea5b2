#pragma once

#include "tests/support/TestPeer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace tk::test {

// A TCP server on 127.0.0.1 and a free port; each accepted connection runs the handler on a thread
// of its own (after the TLS handshake when a context is given). Stops and joins in its destructor.
class TestServer {
public:
    using Handler = std::function<void(TestPeer& peer)>;

    // A port of 0 takes a free one.
    explicit TestServer(Handler handler, SSL_CTX* tls = nullptr, int port = 0);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    int connectionCount() const { return connections_; }
    // TLS handshakes that failed (the client refused the certificate, for example).
    int failedHandshakes() const { return failedHandshakes_; }

private:
    void acceptLoop();

    Handler handler_;
    SSL_CTX* tls_;
    int listenFd_ = -1;
    int stopPipe_[2] = { -1, -1 };
    int port_ = 0;
    std::atomic<int> connections_ { 0 };
    std::atomic<int> failedHandshakes_ { 0 };
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<int> peerFds_;
};

} // namespace tk::test
