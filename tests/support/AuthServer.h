#pragma once

#include "tests/support/TestServer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// An HTTP server (or, as a proxy, an HTTP proxy answering requests in absolute form itself) on
// 127.0.0.1 that wants one user and password by Basic, Digest (RFC 7616, MD5 with qop=auth, the
// "uri" being the request target) or NTLM (v2 responses, the handshake on one connection). A
// request without valid credentials gets 401 (407 as a proxy) with the scheme's challenge; a valid
// one gets 200 "welcome". As a proxy, a CONNECT host:port with valid credentials opens a tunnel to
// that port on 127.0.0.1 (see ConnectProxy::tunnel).
class AuthServer {
public:
    enum class Scheme { Basic, Digest, NTLM };

    AuthServer(Scheme scheme, std::string user, std::string password, bool asProxy = false);

    int port() const { return server_.port(); }
    int connectionCount() const { return server_.connectionCount(); }
    std::string url(const std::string& path = "/") const { return server_.url(path); }
    // The credentials header of every request received ("" when it had none), in order.
    std::vector<std::string> authorizations() const;
    // "METHOD target" of every request received, in order.
    std::vector<std::string> requestLines() const;
    // Makes every challenge say "Connection: close" and end the connection.
    void setClosesAfterChallenge(bool closes) { closesAfterChallenge_ = closes; }
    // Requests answered with 200.
    int accepted() const;
    // NTLM: authenticate messages that arrived on another connection than their challenge.
    int handshakesAcrossConnections() const;

    static constexpr const char* kRealm = "tests@127.0.0.1";

private:
    void handle(TestPeer& peer);
    std::string challengeResponse(const std::string& challenge) const;
    bool verifyNtlm(const std::string& message) const;

    Scheme scheme_;
    std::string user_;
    std::string password_;
    bool asProxy_;
    mutable std::mutex mutex_;
    std::vector<std::string> authorizations_;
    std::vector<std::string> requestLines_;
    std::atomic<bool> closesAfterChallenge_ { false };
    int accepted_ = 0;
    int crossConnection_ = 0;
    TestServer server_;
};

} // namespace tk::test
