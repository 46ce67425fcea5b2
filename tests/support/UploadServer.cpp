#include "tests/support/UploadServer.h"

#include "platform/foundation/Strings.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>

namespace tk::test {

namespace {

constexpr int kCapMilliseconds = 10000;

// The Content-Length of a request head, 0 when it names none.
size_t contentLength(const std::string& rawHead)
{
    std::string head = pf::lowercaseASCII(rawHead);
    size_t at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

} // namespace

UploadServer::UploadServer()
    : server_([this](TestPeer& peer) { serve(peer); })
{
}

std::string UploadServer::body() const
{
    std::lock_guard lock(mutex_);
    return body_;
}

void UploadServer::serve(TestPeer& peer)
{
    // The socket is read directly (not through the peer's buffered reads) so that the count
    // follows the bytes as the client sends them.
    std::string data;
    size_t headEnd = std::string::npos;
    size_t length = 0;
    received_ = 0;
    char buffer[16384];
    while (headEnd == std::string::npos || data.size() - headEnd < length) {
        pollfd p { peer.fd(), POLLIN, 0 };
        if (::poll(&p, 1, kCapMilliseconds) <= 0)
            return;
        long n = ::recv(peer.fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        data.append(buffer, size_t(n));
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            length = contentLength(data.substr(0, headEnd));
            headEnd += 4;
        }
        if (headEnd != std::string::npos)
            received_ = std::min(data.size() - headEnd, length);
    }
    {
        std::lock_guard lock(mutex_);
        body_ = data.substr(headEnd, length);
    }
    std::string reply = "received " + std::to_string(length);
    peer.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply);
}

} // namespace tk::test
