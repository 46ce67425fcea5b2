#pragma once

#include "tests/support/TestServer.h"

#include <atomic>
#include <mutex>
#include <string>

namespace tk::test {

// Takes one request with a Content-Length body per connection and counts the body bytes as they
// come off the socket, so a test can see how much of an upload has gone out so far. Once the body
// is complete it answers 200 "received N" and closes the connection.
class UploadServer {
public:
    UploadServer();

    std::string url(const std::string& path = "/") const { return server_.url(path); }
    // Body bytes of the current (or last) upload received so far.
    size_t bodyBytesReceived() const { return received_; }
    // The last complete body.
    std::string body() const;
    int connectionCount() const { return server_.connectionCount(); }

private:
    void serve(TestPeer& peer);

    std::atomic<size_t> received_ { 0 };
    mutable std::mutex mutex_;
    std::string body_;
    TestServer server_;
};

} // namespace tk::test
