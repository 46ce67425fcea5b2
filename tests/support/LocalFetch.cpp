/*
 * Makes a one-shot HTTP/1.1 GET to the loopback address over a raw socket. It sends Connection:
 * close, so reading until recv returns 0 collects the whole reply. Only the part after the
 * header's blank line is returned, whatever the status. A failed socket or connect, a short send,
 * or a reply with no complete header gives "".
 */
#include "tests/support/LocalFetch.h"

#include "platform/foundation/URL.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tk::test {

std::string fetchLocal(int port, const std::string& pathAndQuery)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    // With this timeout, a recv that waits over 10 s returns -1 and ends the read loop, keeping
    // what had arrived.
    timeval cap { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &cap, sizeof cap);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
            + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; a partial send skips the read.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                response.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? "" : response.substr(body + 4);
}

// Space and '&' come out as %20 and %26, so "a b&c" becomes "a%20b%26c".
std::string escapeQueryValue(const std::string& value) { return pf::addingPercentEscapes(value, pf::PercentEscaping::UnreservedOnly); }

} // namespace tk::test
