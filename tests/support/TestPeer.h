#pragma once

#include "platform/net/HttpHeaders.h"

#include <optional>
#include <string>

typedef struct ssl_st SSL;

namespace tk::test {

// A request as a test server received it.
struct ReceivedRequest {
    std::string method;
    std::string target;
    std::string version;
    pf::HttpHeaders headers;
    std::string body;
};

// The server side of one accepted connection (plain or TLS), with blocking calls that give up after
// a real-time cap so that a fault fails a test instead of hanging it.
class TestPeer {
public:
    TestPeer(int fd, SSL* ssl);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // The next request head and its Content-Length body; nothing when the client closed or stalled.
    std::optional<ReceivedRequest> readRequest();
    // Reads up to a CR LF CR LF (inclusive), for proxies and raw tests.
    std::optional<std::string> readHead();
    // Exactly n bytes, or nothing.
    std::optional<std::string> readExact(size_t n);
    // Sends everything; false when the client is gone.
    bool send(const std::string& bytes);
    // True when the client closed its side (reads until the end of the stream).
    bool waitForClientClose();
    // Ends the connection (TLS close, then both directions of the socket).
    void close();
    int fd() const { return fd_; }

private:
    // One read into pending_; false at the end or on an error or time-out.
    bool fill();

    int fd_;
    SSL* ssl_;
    std::string pending_;
};

} // namespace tk::test
