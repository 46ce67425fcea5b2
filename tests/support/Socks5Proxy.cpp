/*
 * Serves each accepted peer through handle(), which walks the SOCKS5 greeting, method choice and
 * CONNECT request, records the requested destination under the mutex, then either refuses or
 * relays the rest of the connection to a loopback port until one side closes.
 */
#include "tests/support/Socks5Proxy.h"

#include "tests/support/SocketRelay.h"

#include <arpa/inet.h>
#include <unistd.h>

namespace tk::test {

Socks5Proxy::Socks5Proxy()
    : server_([this](TestPeer& peer) { handle(peer); })
{
}

std::vector<std::string> Socks5Proxy::destinations() const
{
    std::lock_guard lock(mutex_);
    return destinations_;
}

void Socks5Proxy::handle(TestPeer& peer)
{
    auto greeting = peer.readExact(2);
    if (!greeting || (*greeting)[0] != 5)
        return;
    // The second greeting byte is the method count; the peer gets method 0xFF and is closed unless
    // method 0 (no authentication) is among those offered.
    auto methods = peer.readExact(size_t((unsigned char)(*greeting)[1]));
    if (!methods || methods->find('\0') == std::string::npos) {
        peer.send(std::string("\x05\xff", 2));
        return;
    }
    peer.send(std::string("\x05\x00", 2));
    auto request = peer.readExact(4);
    // Only command 1 (CONNECT) goes on; address types other than 1 (four-byte IPv4) and 3
    // (length-prefixed name) close without a reply.
    if (!request || (*request)[1] != 1)
        return;
    std::string host;
    char type = (*request)[3];
    if (type == 1) {
        auto a = peer.readExact(4);
        char text[INET_ADDRSTRLEN] = "";
        if (a)
            inet_ntop(AF_INET, a->data(), text, sizeof text);
        host = text;
    } else if (type == 3) {
        auto length = peer.readExact(1);
        auto name = length ? peer.readExact(size_t((unsigned char)(*length)[0])) : std::nullopt;
        host = name.value_or("");
    } else {
        return;
    }
    auto portBytes = peer.readExact(2);
    if (!portBytes)
        return;
    int port = ((unsigned char)(*portBytes)[0] << 8) | (unsigned char)(*portBytes)[1];
    {
        // The destination is logged before reachability is checked, so refused hosts still appear
        // in destinations().
        std::lock_guard lock(mutex_);
        destinations_.push_back(host + ":" + std::to_string(port));
    }
    int upstream = host == "127.0.0.1" || host == "localhost" ? connectToLoopback(port) : -1;
    // Version 5, status 0, reserved byte, address type 1 and a zero address and port; on refusal
    // byte 1 becomes 4.
    std::string reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (upstream < 0) {
        reply[1] = 4;
        peer.send(reply);
        return;
    }
    peer.send(reply);
    relayUntilClosed(peer.fd(), upstream);
    ::close(upstream);
}

} // namespace tk::test
