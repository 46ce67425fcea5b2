/*
 * Serves https on a TestServer. Each request is recorded under the mutex and answered with a body
 * that names its target.
 */
#include "tests/support/SecureOrigin.h"

#include <openssl/ssl.h>

namespace tk::test {

namespace {

// The server keeps its own reference to the context it is given.
struct OwnedContext {
    // The temporary frees its reference at the end of the constructor's full expression, after the
    // server has taken its own.
    SSL_CTX* context;
    ~OwnedContext() { SSL_CTX_free(context); }
};

} // namespace

SecureOrigin::SecureOrigin(const TestCertificates& certificates)
    : server_([this](TestPeer& peer) { handle(peer); },
          OwnedContext { certificates.serverContext(certificates.serverCertificate({ "localhost" }, { "127.0.0.1" })) }.context)
{
}

std::string SecureOrigin::url(const std::string& path) const
{
    return "https://" + authority() + path;
}

std::string SecureOrigin::authority() const
{
    return "127.0.0.1:" + std::to_string(server_.port());
}

std::vector<ReceivedRequest> SecureOrigin::requests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so requests recorded later do not change what the caller holds.
    return requests_;
}

void SecureOrigin::handle(TestPeer& peer)
{
    while (auto request = peer.readRequest()) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        std::string body = "secret for " + request->target;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // HEAD gets the same Content-Length with no body. A failed send ends this connection.
        if (!peer.send(request->method == "HEAD" ? head : head + body))
            return;
    }
}

} // namespace tk::test
