#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tk::test {

// A port on 127.0.0.1 that nothing listens on while this lives: a socket bound to it and not
// listening keeps it, so a connection is refused and no other server (of this program or another
// test's) can be given it meanwhile. 0 when the system gave none.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ClosedLoopbackPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace tk::test
