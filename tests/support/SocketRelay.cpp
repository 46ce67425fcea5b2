/*
 * Opens loopback TCP connections and pumps bytes between two sockets in both directions on the
 * calling thread; the relay never closes either descriptor, so callers own and close both.
 */
#include "tests/support/SocketRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tk::test {

int connectToLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns when nothing becomes readable for 10 seconds, when either side reaches end of stream or
// errors, or when a send fails; each chunk read is sent in full before the next poll.
void relayUntilClosed(int a, int b)
{
    char buffer[16384];
    while (true) {
        pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
        if (::poll(fds, 2, 10000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            long n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            int to = i == 0 ? b : a;
            for (long sent = 0; sent < n;) {
                // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
                // SIGPIPE, so the loop just ends.
                long m = ::send(to, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (m <= 0)
                    return;
                sent += m;
            }
        }
    }
}

} // namespace tk::test
