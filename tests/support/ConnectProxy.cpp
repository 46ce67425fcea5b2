/*
 * Runs an HTTP proxy whose handle reads the requests on each connection and logs each request line
 * and Proxy-Authorization value under the mutex. It answers any request other than CONNECT itself
 * and closes. It relays a CONNECT through tunnel once the credentials match the value set by
 * requireAuthorization. tunnel is static so that AuthServer can use it in its proxy mode.
 */
#include "tests/support/ConnectProxy.h"

#include "tests/support/SocketRelay.h"

#include <unistd.h>

namespace tk::test {

ConnectProxy::ConnectProxy()
    : server_([this](TestPeer& peer) { handle(peer); })
{
}

std::vector<std::string> ConnectProxy::requestLines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

void ConnectProxy::requireAuthorization(std::string value, bool closeAfterRefusal)
{
    std::lock_guard lock(mutex_);
    requiredAuthorization_ = std::move(value);
    closeAfterRefusal_ = closeAfterRefusal;
}

std::vector<std::string> ConnectProxy::authorizations() const
{
    std::lock_guard lock(mutex_);
    return authorizations_;
}

void ConnectProxy::handle(TestPeer& peer)
{
    while (auto request = peer.readRequest()) {
        std::string line = request->method + " " + request->target + " " + request->version;
        std::string authorization = request->headers.value("Proxy-Authorization").value_or("");
        std::string required;
        bool closeAfterRefusal;
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            authorizations_.push_back(authorization);
            required = requiredAuthorization_;
            closeAfterRefusal = closeAfterRefusal_;
        }
        if (request->method != "CONNECT") {
            std::string body = "proxied " + line;
            peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            return;
        }
        // An empty required value means no check; otherwise the value must match byte for byte.
        if (!required.empty() && authorization != required) {
            std::string body = "credentials needed";
            bool sent = peer.send(std::string("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"") + kRealm + "\"\r\n"
                + (closeAfterRefusal ? "Connection: close\r\n" : "") + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            if (!sent || closeAfterRefusal)
                return;
            continue;
        }
        tunnel(peer, request->target);
        return;
    }
}

void ConnectProxy::tunnel(TestPeer& peer, const std::string& authority)
{
    std::string host = authority.substr(0, authority.rfind(':'));
    int port = std::stoi(authority.substr(authority.rfind(':') + 1));
    int upstream = host == "127.0.0.1" || host == "localhost" ? connectToLoopback(port) : -1;
    if (upstream < 0) {
        peer.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    peer.send("HTTP/1.1 200 Connection established\r\n\r\n");
    // The peer's socket stays with TestPeer; only the upstream socket opened here is closed.
    relayUntilClosed(peer.fd(), upstream);
    ::close(upstream);
}

} // namespace tk::test
