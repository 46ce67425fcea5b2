/*
 * Runs a loopback TCP server whose constructor binds, listens and starts an accept thread. That
 * thread polls the listening socket and a stop pipe, and hands each accepted socket to a worker
 * thread of its own, which does the TLS handshake when a context is set and then runs the handler
 * on a TestPeer. The destructor writes to the pipe to end the accept loop, shuts down each client
 * socket to wake blocked handlers, joins every worker and then closes the descriptors. The accept
 * thread and the destructor share peerFds_ and workers_ under mutex_.
 */
#include "tests/support/TestServer.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tk::test {

namespace {
// The test servers write to clients that may have gone; that must fail the write, not end the
// test program.
const bool ignoreBrokenPipes = [] { signal(SIGPIPE, SIG_IGN); return true; }();
}

TestServer::TestServer(Handler handler, SSL_CTX* tls, int port)
    : handler_(std::move(handler))
    , tls_(tls)
{
    // The server holds its own reference until the destructor, so the caller may free theirs at
    // once.
    if (tls_)
        SSL_CTX_up_ref(tls_);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With port 0 the kernel picks a free port, which getsockname then reads back into port_.
    address.sin_port = htons(uint16_t(port));
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listenFd_, 64);
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        stopPipe_[0] = stopPipe_[1] = -1;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer()
{
    char byte = 0;
    [[maybe_unused]] auto written = ::write(stopPipe_[1], &byte, 1);
    // Joined first, so no worker is added while the loop below walks workers_ without the lock.
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : peerFds_)
            ::shutdown(fd, SHUT_RDWR); // wakes handlers blocked on their client
    }
    for (auto& worker : workers_)
        worker.join();
    // Closed only after the workers are joined, so no handler still uses a descriptor.
    for (int fd : peerFds_)
        ::close(fd);
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    if (tls_)
        SSL_CTX_free(tls_);
}

std::string TestServer::url(const std::string& path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::acceptLoop()
{
    while (true) {
        pollfd fds[2] = { { listenFd_, POLLIN, 0 }, { stopPipe_[0], POLLIN, 0 } };
        // A stop byte ends the loop even when a connection is also waiting.
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++connections_;
        std::lock_guard lock(mutex_);
        peerFds_.push_back(fd);
        workers_.emplace_back([this, fd] {
            SSL* ssl = nullptr;
            if (tls_) {
                ssl = SSL_new(tls_);
                SSL_set_fd(ssl, fd);
                // A failed handshake skips the handler; its descriptor stays in peerFds_ for the
                // destructor to close.
                if (SSL_accept(ssl) != 1) {
                    ++failedHandshakes_;
                    SSL_free(ssl);
                    ::shutdown(fd, SHUT_RDWR);
                    return;
                }
            }
            TestPeer peer(fd, ssl);
            handler_(peer);
            peer.close();
        });
    }
}

} // namespace tk::test
