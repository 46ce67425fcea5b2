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

void ConnectProxy::handle(TestPeer& peer)
{
    auto head = peer.readHead();
    if (!head)
        return;
    std::string line = head->substr(0, head->find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    if (line.rfind("CONNECT ", 0) != 0) {
        std::string body = "proxied " + line;
        peer.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    std::string authority = line.substr(8, line.find(' ', 8) - 8);
    std::string host = authority.substr(0, authority.rfind(':'));
    int port = std::stoi(authority.substr(authority.rfind(':') + 1));
    int upstream = host == "127.0.0.1" || host == "localhost" ? connectToLoopback(port) : -1;
    if (upstream < 0) {
        peer.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    peer.send("HTTP/1.1 200 Connection established\r\n\r\n");
    relayUntilClosed(peer.fd(), upstream);
    ::close(upstream);
}

} // namespace tk::test
