/*
 * Opens one client connection to an HTTP server, directly or through a SOCKS5 or HTTP proxy, with
 * optional TLS, driven by events from a run loop. It also keeps a process-wide pool of idle
 * connections keyed by stream ID. open() resolves the first hop, connectNext() tries each address
 * in turn, and handleSetupEvent() advances step_ through the SOCKS exchange, the CONNECT tunnel
 * and the TLS handshake. Every setup path ends in finishSetup(), which removes the descriptor's
 * source and calls the ready handler once. After that, attach(), send() and receive() carry the
 * stream's bytes. transportWants_ tells the caller which event the TLS layer is waiting for.
 */
#include "platform/net/HttpConnection.h"

#include "platform/net/HttpResponseParser.h"
#include "platform/net/NetErrors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Last: libssl's functions are found in the library loaded on their first use.
#include "platform/net/SslCalls.h"

namespace pf {

namespace {

// Idle connections live at most this long in the pool, and the pool holds at most this many.
constexpr double kIdleLifetimeSeconds = 300;
// When the pool grows past this size, the connection returned longest ago is evicted.
constexpr size_t kMaxIdleConnections = 32;

// Guards only the pool map. Connections taken out of it are used without this lock.
std::mutex poolMutex;
// Never destroyed: a worker still fetching while the process ends (a kit's prefetch queue) may take
// or return a connection after the static destructors have run.
std::map<std::int64_t, std::shared_ptr<HttpConnection>>& idlePool()
{
    static auto* pool = new std::map<std::int64_t, std::shared_ptr<HttpConnection>>;
    return *pool;
}

// Converts the stored opaque session pointer back to SSL* for each libssl call.
SSL* asSSL(void* p) { return static_cast<SSL*>(p); }

} // namespace

bool ConnectionTarget::tunnelsThroughHttpProxy() const
{
    // Only a secure target is tunnelled. Plain HTTP through an HTTP proxy is sent in absolute form
    // instead (see sendsAbsoluteForm).
    return (proxy.type == kProxyTypeHTTP || proxy.type == kProxyTypeHTTPS) && secure();
}

std::string ConnectionTarget::authority() const
{
    // An IPv6 host is bracketed: "::1" with port 443 gives "[::1]:443", and "example.com" with
    // port 80 gives "example.com:80".
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

HttpConnection::HttpConnection(ConnectionTarget target)
    : target_(std::move(target))
{
}

std::shared_ptr<HttpConnection> HttpConnection::connectionWithTarget(ConnectionTarget target)
{
    // The connection must be owned by a shared_ptr, because every loop callback captures
    // weak_from_this(). Without one, the weak pointers would be empty and no callback would reach
    // the connection.
    return std::make_shared<HttpConnection>(std::move(target));
}

HttpConnection::~HttpConnection()
{
    // close() cancels a pending lookup, removes the loop source, frees the TLS session and closes
    // the socket.
    close();
}

bool HttpConnection::sendsAbsoluteForm() const
{
    return !target_.secure() && (target_.proxy.type == kProxyTypeHTTP || target_.proxy.type == kProxyTypeHTTPS);
}

void HttpConnection::open(RunLoop& loop, const std::string& mode, ReadyHandler ready)
{
    loop_ = &loop;
    mode_ = mode;
    ready_ = std::move(ready);
    // A socket whose CONNECT got a 407 answer stays open to the proxy. Reopening it sends CONNECT
    // again on the same socket instead of resolving again. The descriptor is registered afresh
    // because finishSetup() removed its source.
    if (step_ == Step::TunnelRefused && fd_ >= 0) {
        std::weak_ptr<HttpConnection> weak = weak_from_this();
        registerFd(POLLOUT | POLLIN, [weak](short revents) {
            if (auto self = weak.lock())
                self->handleSetupEvent(revents);
        });
        startTunnelOrTls();
        return;
    }
    // With a proxy, the proxy's host is the one resolved. The origin is named later, in the SOCKS
    // request or in the CONNECT line.
    bool viaProxy = !target_.proxy.isDirect();
    const std::string& host = viaProxy ? target_.proxy.host : target_.host;
    int port = viaProxy ? target_.proxy.port : target_.port;
    step_ = Step::Resolving;
    std::weak_ptr<HttpConnection> weak = weak_from_this();
    // The weak capture makes an answer that arrives after the connection is gone do nothing.
    resolver_ = HostResolver::resolve(host, port, loop, mode, [weak](std::vector<SocketAddress> addresses, std::optional<Error> error) {
        if (auto self = weak.lock())
            self->resolved(std::move(addresses), std::move(error));
    });
}

void HttpConnection::resolved(std::vector<SocketAddress> addresses, std::optional<Error> error)
{
    resolver_.reset();
    // Ignores a late answer once setup has moved on or was closed.
    if (step_ != Step::Resolving)
        return;
    if (error || addresses.empty()) {
        // An empty address list without an error is still reported as HostNotFound.
        finishSetup(error ? error : makeNetError(kCFNetworkErrorDomain, NetErrorCode::HostNotFound, "The host could not be resolved"));
        return;
    }
    addresses_ = std::move(addresses);
    addressIndex_ = 0;
    step_ = Step::Connecting;
    connectNext();
}

void HttpConnection::registerFd(short events, EventHandler handler)
{
    if (source_)
        loop_->removeFileDescriptor(source_);
    source_ = loop_->addFileDescriptor(fd_, events, std::move(handler), mode_);
}

void HttpConnection::connectNext()
{
    // Discards the socket of the previous, failed attempt before trying the next address.
    if (fd_ >= 0) {
        if (source_)
            loop_->removeFileDescriptor(source_);
        source_ = 0;
        ::close(fd_);
        fd_ = -1;
    }
    // Addresses are tried in getaddrinfo's order. The index advances before each attempt, so a
    // failure reported later resumes with the next address.
    while (addressIndex_ < addresses_.size()) {
        const SocketAddress& address = addresses_[addressIndex_++];
        fd_ = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            lastConnectError_ = makePOSIXError(errno);
            continue;
        }
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A non-blocking connect usually gives EINPROGRESS. Its completion shows up as POLLOUT,
        // and an immediate success also waits for POLLOUT, which fires at once, so both cases
        // share one path.
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 || errno == EINPROGRESS) {
            std::weak_ptr<HttpConnection> weak = weak_from_this();
            registerFd(POLLOUT, [weak](short revents) {
                if (auto self = weak.lock())
                    self->handleSetupEvent(revents);
            });
            return;
        }
        lastConnectError_ = makePOSIXError(errno);
        ::close(fd_);
        fd_ = -1;
    }
    // Reports the last recorded connect error, or a generic CannotConnectToHost when none was
    // recorded.
    finishSetup(lastConnectError_ ? lastConnectError_ : makeNetError(kCFNetworkErrorDomain, NetErrorCode::CannotConnectToHost, "Could not connect to the server"));
}

void HttpConnection::handleSetupEvent(short revents)
{
    std::optional<Error> error;
    switch (step_) {
    case Step::Connecting: {
        int soError = 0;
        socklen_t length = sizeof soError;
        // SO_ERROR holds the outcome of the non-blocking connect; a nonzero value moves on to the
        // next address.
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            lastConnectError_ = makePOSIXError(soError);
            connectNext();
            return;
        }
        afterConnect();
        return;
    }
    case Step::SocksGreeting:
    case Step::SocksConnecting:
        // pumpHandshake() sends what is left and appends what arrived. The reply handler then
        // returns quietly while the reply is still incomplete.
        if (!pumpHandshake(revents, error)) {
            finishSetup(error);
            return;
        }
        handleSocksReply();
        return;
    case Step::Tunnelling:
        if (!pumpHandshake(revents, error)) {
            finishSetup(error);
            return;
        }
        handleTunnelReply();
        return;
    case Step::TlsHandshake:
        continueTls();
        return;
    // Events that arrive in any other step are ignored.
    default:
        return;
    }
}

void HttpConnection::afterConnect()
{
    if (target_.proxy.type == kProxyTypeSOCKS) {
        step_ = Step::SocksGreeting;
        outgoing_ = std::string("\x05\x01\x00", 3); // version 5, one method: no authentication
        outgoingSent_ = 0;
        incoming_.clear();
        // Both events are wanted so that the greeting is sent and the reply is read by the same
        // handler.
        setWantedEvents(POLLOUT | POLLIN);
        return;
    }
    startTunnelOrTls();
}

void HttpConnection::startTunnelOrTls()
{
    if (target_.tunnelsThroughHttpProxy()) {
        std::string authority = target_.authority();
        step_ = Step::Tunnelling;
        // The CONNECT line and the Host header both carry the origin's authority, never the
        // proxy's.
        outgoing_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
        if (!proxyAuthorization_.empty())
            outgoing_ += "Proxy-Authorization: " + proxyAuthorization_ + "\r\n";
        outgoing_ += "\r\n";
        outgoingSent_ = 0;
        incoming_.clear();
        setWantedEvents(POLLOUT | POLLIN);
        return;
    }
    if (target_.secure()) {
        startTls();
        return;
    }
    // Plain HTTP that is not tunnelled needs no further exchange, so the connection is ready now.
    finishSetup(std::nullopt);
}

bool HttpConnection::pumpHandshake(short revents, std::optional<Error>& error)
{
    // Partial sends advance outgoingSent_, so the next POLLOUT continues where the last one
    // stopped.
    if ((revents & POLLOUT) && outgoingSent_ < outgoing_.size()) {
        ssize_t n = ::send(fd_, outgoing_.data() + outgoingSent_, outgoing_.size() - outgoingSent_, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = makePOSIXError(errno);
            return false;
        }
        if (n > 0)
            outgoingSent_ += size_t(n);
    }
    // POLLHUP and POLLERR also lead to recv(), so that a close or an error is noticed.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // A pooled connection the proxy closed before answering is a lost connection, which
            // the caller may retry on a fresh one.
            if (n == 0 && reused_ && incoming_.empty())
                error = makeNetError(kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost, "The network connection was lost.");
            else if (n == 0)
                error = makeNetError(kCFNetworkErrorDomain, NetErrorCode::HTTPSProxyConnectionFailure, "The proxy closed the connection");
            else
                error = makePOSIXError(errno);
            return false;
        }
        if (n > 0)
            incoming_.append(buffer, size_t(n));
        // Fails once a handshake answer exceeds 64 KiB, so a proxy that never ends its answer
        // cannot grow the buffer without bound.
        if (incoming_.size() > 64 * 1024) {
            error = makeNetError(kCFNetworkErrorDomain, NetErrorCode::HTTPSProxyConnectionFailure, "The proxy's answer is too long");
            return false;
        }
    }
    // POLLOUT is dropped once everything is sent, so the loop stops waking for a writable socket.
    setWantedEvents(outgoingSent_ < outgoing_.size() ? POLLOUT | POLLIN : POLLIN);
    return true;
}

void HttpConnection::handleSocksReply()
{
    if (step_ == Step::SocksGreeting) {
        // The greeting reply is two bytes, the version and the chosen method.
        if (incoming_.size() < 2)
            return;
        if (incoming_[0] != 5) {
            finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::SOCKS5BadState, "The SOCKS proxy does not speak SOCKS version 5"));
            return;
        }
        // Any method other than 0 (no authentication), including 0xFF (none acceptable), is
        // treated as a demand for credentials.
        if (incoming_[1] != 0) {
            finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::SOCKS5NoAcceptableMethod, "The SOCKS proxy requires authentication"));
            return;
        }
        // CONNECT to the origin by address when it is one, else by name.
        std::string request("\x05\x01\x00", 3);
        in_addr v4 {};
        in6_addr v6 {};
        // Address type 1 is IPv4 and type 4 is IPv6. Type 3 is a name prefixed by one length byte,
        // which is why names are limited to 255 bytes.
        if (inet_pton(AF_INET, target_.host.c_str(), &v4) == 1)
            request += '\x01' + std::string(reinterpret_cast<char*>(&v4), 4);
        else if (inet_pton(AF_INET6, target_.host.c_str(), &v6) == 1)
            request += '\x04' + std::string(reinterpret_cast<char*>(&v6), 16);
        else if (target_.host.size() <= 255)
            request += '\x03' + std::string(1, char(target_.host.size())) + target_.host;
        else {
            finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::BadURL, "The host name is too long for a SOCKS proxy"));
            return;
        }
        // The port goes out big-endian: 443 becomes the bytes 0x01 and 0xBB.
        request += char((target_.port >> 8) & 0xff);
        request += char(target_.port & 0xff);
        // Drops the greeting reply so that incoming_ will start with the connect reply.
        incoming_.erase(0, 2);
        outgoing_ = request;
        outgoingSent_ = 0;
        step_ = Step::SocksConnecting;
        setWantedEvents(POLLOUT | POLLIN);
        return;
    }
    // Reply: version, status, reserved, address type, bound address, bound port.
    if (incoming_.size() < 5)
        return;
    if (incoming_[0] != 5) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::SOCKS5BadState, "The SOCKS proxy sent a malformed reply"));
        return;
    }
    if (incoming_[1] != 0) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::SOCKS5BadResponseAddr,
            "The SOCKS proxy could not connect to the server (reply " + std::to_string(int((unsigned char)incoming_[1])) + ")"));
        return;
    }
    // Reply type 1 has 4 address bytes, type 4 has 16, and type 3 has its length byte plus the
    // name. Any other type gives 0, which is treated as malformed. Reading byte 4 is safe because
    // at least five bytes are present.
    size_t addressLength = incoming_[3] == 1 ? 4 : incoming_[3] == 4 ? 16 : incoming_[3] == 3 ? 1 + size_t((unsigned char)incoming_[4]) : 0;
    if (addressLength == 0) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::SOCKS5BadState, "The SOCKS proxy sent a malformed reply"));
        return;
    }
    // The total is 4 header bytes, the address and 2 port bytes; an IPv4 reply is therefore 10
    // bytes.
    size_t total = 4 + addressLength + 2;
    if (incoming_.size() < total)
        return;
    // Nothing has been sent to the origin yet, so bytes beyond the reply cannot be legitimate.
    if (incoming_.size() > total) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::SOCKS5BadState, "The SOCKS proxy sent data before the request"));
        return;
    }
    proxyHandshakeDone();
}

void HttpConnection::handleTunnelReply()
{
    // The answer to CONNECT is a head without a body.
    HttpResponseParser parser;
    // Parsing as a HEAD answer stops the parser after the head instead of waiting for a body.
    parser.setRequestMethod("HEAD");
    Data ignored;
    size_t used = parser.feed(reinterpret_cast<const std::uint8_t*>(incoming_.data()), incoming_.size(), ignored);
    // The head is not complete yet, so the handler waits for more bytes.
    if (parser.state() == HttpResponseParser::State::Head)
        return;
    if (parser.state() == HttpResponseParser::State::Failed) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::HTTPSProxyUnexpectedResponseToCONNECT, "The proxy's answer to CONNECT is malformed: " + parser.errorMessage()));
        return;
    }
    int status = parser.head().statusCode();
    if (status == 407) {
        // The proxy wants credentials: its answer is the response the stream reads.
        unread_ = std::move(incoming_);
        incoming_.clear();
        finishSetup(std::nullopt, Step::TunnelRefused);
        return;
    }
    if (status < 200 || status > 299) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::HTTPSProxyUnexpectedResponseToCONNECT,
            "The proxy refused the tunnel: " + parser.head().statusLine()));
        return;
    }
    // Bytes after the head cannot belong to a TLS handshake that has not started yet.
    if (used != incoming_.size()) {
        finishSetup(makeNetError(kCFNetworkErrorDomain, NetErrorCode::HTTPSProxyConnectionFailure, "The proxy sent data before the TLS handshake"));
        return;
    }
    proxyHandshakeDone();
}

// The proxy has opened the way to the server: TLS next when the target wants it.
void HttpConnection::proxyHandshakeDone()
{
    // Discards the handshake bytes so they never reach the stream.
    incoming_.clear();
    if (target_.secure())
        startTls();
    else
        finishSetup(std::nullopt);
}

void HttpConnection::startTls()
{
    Error error;
    tlsContext_ = TlsContext::contextWithSettings(target_.tls, error);
    if (!tlsContext_) {
        finishSetup(error);
        return;
    }
    // The session is named after the origin's host, even when the socket leads to a proxy.
    SSL* ssl = tlsContext_->newSession(target_.host);
    if (!ssl) {
        finishSetup(makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSProtocol, "Unable to set up TLS"));
        return;
    }
    // ssl_ is stored before attaching, so a failure below still frees the session through
    // finishSetup() and close().
    ssl_ = ssl;
    if (!TlsContext::attachSocket(ssl, fd_)) {
        finishSetup(makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSProtocol, "Unable to set up TLS"));
        return;
    }
    step_ = Step::TlsHandshake;
    // The first SSL_connect() runs at once; later calls follow socket events.
    continueTls();
}

void HttpConnection::continueTls()
{
    // Clears OpenSSL's error queue so that SSL_get_error() sees only this call's errors.
    ERR_clear_error();
    int result = SSL_connect(asSSL(ssl_));
    if (result == 1) {
        finishSetup(std::nullopt);
        return;
    }
    int sslError = SSL_get_error(asSSL(ssl_), result);
    // The handshake may need to read or to write at any point, and the watched event follows it.
    if (sslError == SSL_ERROR_WANT_READ) {
        setWantedEvents(POLLIN);
        return;
    }
    if (sslError == SSL_ERROR_WANT_WRITE) {
        setWantedEvents(POLLOUT);
        return;
    }
    finishSetup(TlsContext::handshakeError(asSSL(ssl_), sslError));
}

void HttpConnection::finishSetup(std::optional<Error> error, Step readyStep)
{
    // On success step_ becomes readyStep (TunnelRefused after a 407). On failure, close() then
    // moves it on from Failed to Closed.
    step_ = error ? Step::Failed : readyStep;
    if (source_)
        loop_->removeFileDescriptor(source_);
    source_ = 0;
    if (error)
        close();
    // The handler is moved out before it is called, so it runs once and may call open() again,
    // setting a new ready_, without that being overwritten.
    ReadyHandler ready = std::move(ready_);
    ready_ = nullptr;
    if (ready)
        ready(std::move(error));
}

void HttpConnection::attach(RunLoop& loop, const std::string& mode, EventHandler handler)
{
    loop_ = &loop;
    mode_ = mode;
    // A closed connection registers nothing, and the handler then never runs.
    if (fd_ >= 0)
        registerFd(POLLIN, std::move(handler));
}

void HttpConnection::detach()
{
    // Leaves the socket open; used before a connection is pooled.
    if (source_ && loop_)
        loop_->removeFileDescriptor(source_);
    source_ = 0;
}

void HttpConnection::setWantedEvents(short events)
{
    if (source_)
        loop_->setFileDescriptorEvents(source_, events);
}

long HttpConnection::send(const std::uint8_t* bytes, size_t length, std::optional<Error>& error)
{
    // Reset on each call and set only when TLS needs a particular event before it can continue:
    // POLLIN for a read, POLLOUT for a write.
    transportWants_ = 0;
    if (fd_ < 0) {
        error = makePOSIXError(ENOTCONN);
        return -1;
    }
    if (ssl_) {
        ERR_clear_error();
        // The length is capped at 1 MiB per call so that it fits SSL_write's int.
        int n = SSL_write(asSSL(ssl_), bytes, int(std::min<size_t>(length, 1 << 20)));
        if (n > 0)
            return n;
        int sslError = SSL_get_error(asSSL(ssl_), n);
        if (sslError == SSL_ERROR_WANT_WRITE || sslError == SSL_ERROR_WANT_READ) {
            transportWants_ = sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            return 0;
        }
        error = sslError == SSL_ERROR_SYSCALL && errno ? makePOSIXError(errno)
                                                       : makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSClosedAbort, "The secure connection broke while sending");
        return -1;
    }
    // Returns the number of bytes sent, 0 when the socket would block, or -1 with error set.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    ssize_t n = ::send(fd_, bytes, length, MSG_NOSIGNAL);
    if (n >= 0)
        return long(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    error = makePOSIXError(errno);
    return -1;
}

long HttpConnection::receive(std::uint8_t* buffer, size_t length, bool& atEnd, std::optional<Error>& error)
{
    transportWants_ = 0;
    atEnd = false;
    if (fd_ < 0) {
        error = makePOSIXError(ENOTCONN);
        return -1;
    }
    // Bytes held back from the proxy's 407 answer are served before anything from the socket.
    if (!unread_.empty()) {
        size_t n = std::min(length, unread_.size());
        std::copy_n(unread_.data(), n, buffer);
        unread_.erase(0, n);
        return long(n);
    }
    if (ssl_) {
        ERR_clear_error();
        // errno is zeroed so that SSL_ERROR_SYSCALL with no errno can be recognised below as the
        // peer closing without a TLS close notice, which is treated as end of stream.
        errno = 0;
        int n = SSL_read(asSSL(ssl_), buffer, int(std::min<size_t>(length, 1 << 20)));
        if (n > 0)
            return n;
        int sslError = SSL_get_error(asSSL(ssl_), n);
        if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
            transportWants_ = sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            return 0;
        }
        if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && errno == 0)) {
            atEnd = true;
            return 0;
        }
        error = sslError == SSL_ERROR_SYSCALL ? makePOSIXError(errno)
                                              : makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSProtocol, "The secure connection broke while receiving");
        return -1;
    }
    ssize_t n = ::recv(fd_, buffer, length, 0);
    if (n > 0)
        return long(n);
    if (n == 0) {
        atEnd = true;
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return 0;
    error = makePOSIXError(errno);
    return -1;
}

bool HttpConnection::hasBufferedBytes() const
{
    // SSL_pending() counts decrypted bytes held inside the TLS layer. Polling the socket never
    // signals these, so the caller must read them directly.
    return !unread_.empty() || (ssl_ && SSL_pending(asSSL(ssl_)) > 0);
}

bool HttpConnection::isAliveWhileIdle() const
{
    // A connection is reusable when it is ready, or when its tunnel was refused and the 407 answer
    // has been fully read.
    bool usable = step_ == Step::Ready || (step_ == Step::TunnelRefused && unread_.empty());
    // A connection idle longer than 300 seconds is not reused.
    if (fd_ < 0 || !usable || Date::now().timeIntervalSince(idleSince_) > kIdleLifetimeSeconds)
        return false;
    char byte;
    // Peeks one byte without blocking and without consuming it.
    ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Nothing to read: still open. End of stream, an error or unasked-for bytes: not reusable.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void HttpConnection::close()
{
    // Cancelling keeps a pending lookup's completion from running.
    if (resolver_)
        resolver_->cancel();
    resolver_.reset();
    detach();
    if (ssl_) {
        SSL_free(asSSL(ssl_));
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    step_ = Step::Closed;
}

std::shared_ptr<HttpConnection> HttpConnection::takeIdleConnection(std::int64_t streamID, const ConnectionTarget& target)
{
    std::shared_ptr<HttpConnection> connection;
    {
        std::lock_guard lock(poolMutex);
        auto it = idlePool().find(streamID);
        if (it == idlePool().end())
            return nullptr;
        connection = std::move(it->second);
        idlePool().erase(it);
    }
    // A connection is reused only if its target matches exactly and its socket still looks open.
    if (!(connection->target_ == target) || !connection->isAliveWhileIdle())
        return nullptr; // dropped: its destructor closes the socket
    // Marks the connection as reused, so a proxy that closes before answering is reported as
    // NetworkConnectionLost, which the caller may retry.
    connection->reused_ = true;
    return connection;
}

void HttpConnection::returnIdleConnection(std::int64_t streamID, std::shared_ptr<HttpConnection> connection)
{
    // Detached so that an idle connection gets no loop events.
    connection->detach();
    connection->idleSince_ = Date::now();
    // replaced is declared before the lock, so an overwritten connection is destroyed, closing its
    // socket, after the lock is released.
    std::shared_ptr<HttpConnection> replaced;
    std::lock_guard lock(poolMutex);
    auto& pool = idlePool();
    auto it = pool.find(streamID);
    if (it != pool.end())
        replaced = std::move(it->second);
    pool[streamID] = std::move(connection);
    while (pool.size() > kMaxIdleConnections) {
        // Evicts the connection with the earliest idleSince_, that is, the one returned longest
        // ago.
        auto oldest = std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) { return a.second->idleSince_ < b.second->idleSince_; });
        pool.erase(oldest);
    }
}

void HttpConnection::dropIdleConnection(std::int64_t streamID, const HttpConnection* connection)
{
    std::shared_ptr<HttpConnection> dropped;
    std::lock_guard lock(poolMutex);
    auto it = idlePool().find(streamID);
    // Removes the entry only if it is still this connection; another connection stored under the
    // ID since then is kept.
    if (it != idlePool().end() && it->second.get() == connection) {
        dropped = std::move(it->second);
        idlePool().erase(it);
    }
}

size_t HttpConnection::idleConnectionCount()
{
    std::lock_guard lock(poolMutex);
    return idlePool().size();
}

void HttpConnection::closeAllIdleConnections()
{
    // Swapping empties the pool under the lock. The connections are destroyed after the lock is
    // released, because dropped was declared first.
    std::map<std::int64_t, std::shared_ptr<HttpConnection>> dropped;
    std::lock_guard lock(poolMutex);
    dropped.swap(idlePool());
}

} // namespace pf
