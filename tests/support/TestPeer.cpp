/*
 * Serves one accepted connection as a test server sees it, reading through TLS when an SSL object
 * is given and from the raw socket otherwise. All reads go through fill(), which appends to
 * pending_, so bytes after a request head stay buffered for its body or the next request.
 * readRequest() reads the head with readHead(), splits the request line and header fields, then
 * reads exactly Content-Length body bytes.
 */
#include "tests/support/TestPeer.h"

#include <openssl/ssl.h>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tk::test {

namespace {
// The cap applies to each poll and not to a whole read, so a client that keeps trickling bytes
// keeps a read going.
constexpr int kCapMilliseconds = 10000;
}

TestPeer::TestPeer(int fd, SSL* ssl)
    : fd_(fd)
    , ssl_(ssl)
{
}

TestPeer::~TestPeer()
{
    close();
}

void TestPeer::close()
{
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        // The server that accepted the socket closes the descriptor once its handlers are done,
        // so that the number is never reused while another thread may still name it.
        ::shutdown(fd_, SHUT_RDWR);
        fd_ = -1;
    }
}

bool TestPeer::fill()
{
    if (fd_ < 0)
        return false;
    char buffer[16384];
    // Bytes TLS has already decrypted sit in the SSL buffer and do not wake poll on the socket, so
    // the poll is skipped when any are pending.
    if (!(ssl_ && SSL_pending(ssl_) > 0)) {
        pollfd p { fd_, POLLIN, 0 };
        if (::poll(&p, 1, kCapMilliseconds) <= 0)
            return false;
    }
    long n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    pending_.append(buffer, size_t(n));
    return true;
}

std::optional<std::string> TestPeer::readHead()
{
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (!fill())
            return std::nullopt;
    // The head keeps its blank-line terminator; anything after it stays in pending_.
    std::string head = pending_.substr(0, end + 4);
    pending_.erase(0, end + 4);
    return head;
}

std::optional<std::string> TestPeer::readExact(size_t n)
{
    while (pending_.size() < n)
        if (!fill())
            return std::nullopt;
    std::string out = pending_.substr(0, n);
    pending_.erase(0, n);
    return out;
}

std::optional<ReceivedRequest> TestPeer::readRequest()
{
    auto head = readHead();
    if (!head)
        return std::nullopt;
    ReceivedRequest request;
    size_t lineEnd = head->find("\r\n");
    std::string line = head->substr(0, lineEnd);
    // The line is split at its first and last spaces: "GET /a b HTTP/1.1" gives the target "/a b".
    // A line with a single space fails.
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1)
        return std::nullopt;
    request.method = line.substr(0, s1);
    request.target = line.substr(s1 + 1, s2 - s1 - 1);
    request.version = line.substr(s2 + 1);
    size_t at = lineEnd + 2;
    // Stops at the final CR LF of the blank line that ends the head.
    while (at < head->size() - 2) {
        size_t e = head->find("\r\n", at);
        std::string field = head->substr(at, e - at);
        size_t colon = field.find(':');
        std::string value = field.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.add(field.substr(0, colon), value);
        at = e + 2;
    }
    if (auto length = request.headers.value("Content-Length")) {
        auto body = readExact(std::stoul(*length));
        if (!body)
            return std::nullopt;
        request.body = *body;
    }
    return request;
}

bool TestPeer::send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error return instead of SIGPIPE.
        long n = ssl_ ? SSL_write(ssl_, bytes.data() + sent, int(bytes.size() - sent))
                      : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

bool TestPeer::waitForClientClose()
{
    while (fill())
        pending_.clear();
    return true;
}

} // namespace tk::test
