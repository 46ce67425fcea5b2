/*
 * Serves the pages, redirects and delays a test sets, through a TestServer. Each connection's
 * worker reads requests in turn; answer() logs each one and builds its reply under mutex_, and
 * serve() waits out the path's delay on ending_ before sending. The destructor body sets ended_
 * and wakes those waits before server_ is destroyed. server_ is declared last, so it is destroyed
 * first and joins the workers while the mutex, maps and condition variable still exist.
 */
#include "tests/support/WebPageServer.h"

#include <openssl/ssl.h>

#include <chrono>

namespace tk::test {

namespace {

// The server keeps its own reference to the context it is given; this one ends with the
// expression that made the server.
struct OwnedContext {
    // Null over http; otherwise freed at the end of the constructor's expression, after TestServer
    // has taken its own reference.
    SSL_CTX* context;
    ~OwnedContext()
    {
        if (context)
            SSL_CTX_free(context);
    }
};

PemPair serverPair(const TestCertificates& certificates)
{
    return certificates.serverCertificate({ "localhost" }, { "127.0.0.1" });
}

} // namespace

WebPageServer::WebPageServer() : WebPageServer(nullptr, PemPair {}) { }

WebPageServer::WebPageServer(const TestCertificates& certificates) : WebPageServer(&certificates, serverPair(certificates)) { }

WebPageServer::WebPageServer(const TestCertificates* certificates, const PemPair& pair)
    : certificate_(pair.certificate)
    , server_([this](TestPeer& peer) { serve(peer); }, OwnedContext { certificates ? certificates->serverContext(pair) : nullptr }.context)
{
}

WebPageServer::~WebPageServer()
{
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ending_.notify_all();
}

void WebPageServer::serve(TestPeer& peer)
{
    // One connection can carry several requests, until readRequest yields nothing or a send fails.
    while (auto request = peer.readRequest()) {
        std::string reply = answer(*request);
        {
            std::unique_lock lock(mutex_);
            // The query is cut off, as in answer(): "/slow?x=1" takes the delay of "/slow".
            auto delay = delays_.find(request->target.substr(0, request->target.find('?')));
            // wait_for returns true only when ended_ is set; a server ending mid-delay returns
            // without replying.
            if (delay != delays_.end()
                && ending_.wait_for(lock, std::chrono::duration<double>(delay->second), [this] { return ended_; }))
                return;
        }
        if (!peer.send(reply))
            return;
    }
}

void WebPageServer::delay(const std::string& path, double seconds)
{
    std::lock_guard lock(mutex_);
    delays_[path] = seconds;
}

// An empty path leaves just scheme, host and port.
std::string WebPageServer::origin() const { return server_.url(""); }

void WebPageServer::put(const std::string& path, const std::string& mimeType, const std::string& body)
{
    std::lock_guard lock(mutex_);
    pages_[path] = { mimeType, body };
}

void WebPageServer::redirect(const std::string& path, const std::string& location)
{
    std::lock_guard lock(mutex_);
    redirects_[path] = location;
}

std::vector<WebPageServer::Logged> WebPageServer::requests() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::string WebPageServer::answer(const ReceivedRequest& request)
{
    std::lock_guard lock(mutex_);
    log_.push_back({ request.target, request.headers.value("Referer").value_or("") });
    const std::string path = request.target.substr(0, request.target.find('?'));
    // Redirects are looked up before pages, so a path in both answers 302.
    if (auto redirect = redirects_.find(path); redirect != redirects_.end())
        return "HTTP/1.1 302 Found\r\nLocation: " + redirect->second + "\r\nCache-Control: no-store\r\nContent-Length: 0\r\n\r\n";
    auto it = pages_.find(path);
    int status = it == pages_.end() ? 404 : 200;
    std::string type = it == pages_.end() ? "text/plain" : it->second.first;
    std::string body = it == pages_.end() ? "not found" : it->second.second;
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\nContent-Type: " + type
        + "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace tk::test
