#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HostResolver.h"
#include "platform/net/ProxyDescription.h"
#include "platform/net/TlsContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {

// Where a connection leads: the origin, the proxy on the way and the TLS settings. Two streams
// may share a connection only when their targets are equal.
struct ConnectionTarget {
    std::string scheme; // "http" or "https"
    std::string host;
    int port = 0;
    ProxyDescription proxy;
    TlsSettings tls;

    bool secure() const { return scheme == "https"; }
    // https through an HTTP proxy: the connection is a tunnel the proxy opens on CONNECT.
    bool tunnelsThroughHttpProxy() const;
    // "host:port" (an IPv6 literal in brackets): the target of that CONNECT.
    std::string authority() const;
    friend bool operator==(const ConnectionTarget&, const ConnectionTarget&) = default;
};

// One socket to an origin, through an optional HTTP (CONNECT) or SOCKS5 proxy, with TLS for https:
// it resolves the first hop off the run loop, connects without blocking, runs the proxy and TLS
// handshakes, then moves bytes for the read stream that holds it. Idle persistent connections wait
// in a process-wide pool keyed by stream id.
//
// A proxy that answers CONNECT with 407 (it wants credentials) does not fail the connection: it
// becomes ready with tunnelRefused() set, and receive() hands out that answer (head and body) as
// the response to read. When the proxy keeps the connection open, opening it again sends a new
// CONNECT on the same socket (with the proxy authorization set meanwhile), which is what NTLM's
// handshake needs; any other refusal of the tunnel is an error.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using ReadyHandler = std::function<void(std::optional<Error> error)>;
    using EventHandler = std::function<void(short revents)>;

    static std::shared_ptr<HttpConnection> connectionWithTarget(ConnectionTarget target);
    ~HttpConnection();

    // The value of the Proxy-Authorization header sent with the CONNECT (none when empty). It must
    // hold no CR or LF.
    void setProxyAuthorization(std::string value) { proxyAuthorization_ = std::move(value); }
    // Resolves, connects and runs the handshakes on `loop` in `mode`; `ready` runs once. On a
    // connection whose tunnel was refused, sends a new CONNECT on the same socket instead.
    void open(RunLoop& loop, const std::string& mode, ReadyHandler ready);
    // Once ready: the socket's events go to `handler` on `loop` in `mode`.
    void attach(RunLoop& loop, const std::string& mode, EventHandler handler);
    void detach();
    void setWantedEvents(short events);

    // Non-blocking transfer. send: bytes sent, 0 when it would block, -1 with `error`.
    long send(const std::uint8_t* bytes, size_t length, std::optional<Error>& error);
    // receive: bytes read, 0 when it would block, -1 with `error`; `atEnd` when the peer closed.
    long receive(std::uint8_t* buffer, size_t length, bool& atEnd, std::optional<Error>& error);
    // Decrypted bytes waiting inside TLS that poll() cannot see.
    bool hasBufferedBytes() const;
    // The transfer asked for the other direction (a TLS read that must write, or the reverse).
    short eventsTransportNeeds() const { return transportWants_; }

    // Plain http through an HTTP proxy: requests carry the absolute URL.
    bool sendsAbsoluteForm() const;
    const ConnectionTarget& target() const { return target_; }
    // True for a connection taken from the pool rather than made for this stream.
    bool wasReused() const { return reused_; }
    // The proxy answered CONNECT with 407: no tunnel; the answer is what receive() gives.
    bool tunnelRefused() const { return step_ == Step::TunnelRefused; }
    void close();

    // ---- The pool of idle persistent connections
    // An idle connection with this stream id and target whose peer has not closed it; it leaves
    // the pool. Dead or mismatched ones are dropped.
    static std::shared_ptr<HttpConnection> takeIdleConnection(std::int64_t streamID, const ConnectionTarget& target);
    // Puts a connection whose response completed back, replacing any idle one of that id.
    static void returnIdleConnection(std::int64_t streamID, std::shared_ptr<HttpConnection> connection);
    // Drops (and closes) the idle connection of that id when it is this one.
    static void dropIdleConnection(std::int64_t streamID, const HttpConnection* connection);
    static size_t idleConnectionCount();
    static void closeAllIdleConnections();

    explicit HttpConnection(ConnectionTarget target);
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

private:
    enum class Step { Idle, Resolving, Connecting, SocksGreeting, SocksConnecting, Tunnelling, TlsHandshake, Ready, TunnelRefused, Failed, Closed };

    void resolved(std::vector<SocketAddress> addresses, std::optional<Error> error);
    void connectNext();
    void handleSetupEvent(short revents);
    void afterConnect();
    void startTunnelOrTls();
    void startTls();
    void continueTls();
    void finishSetup(std::optional<Error> error, Step readyStep = Step::Ready);
    // Sends outgoing_ and reads into incoming_ during the proxy handshakes; true when it moved.
    bool pumpHandshake(short revents, std::optional<Error>& error);
    void handleSocksReply();
    void handleTunnelReply();
    void proxyHandshakeDone();
    void registerFd(short events, EventHandler handler);
    bool isAliveWhileIdle() const;

    ConnectionTarget target_;
    Step step_ = Step::Idle;
    RunLoop* loop_ = nullptr;
    std::string mode_;
    RunLoop::SourceId source_ = 0;
    int fd_ = -1;
    std::shared_ptr<HostResolver> resolver_;
    std::vector<SocketAddress> addresses_;
    size_t addressIndex_ = 0;
    std::optional<Error> lastConnectError_;
    ReadyHandler ready_;
    std::string outgoing_;
    size_t outgoingSent_ = 0;
    std::string incoming_;
    std::string proxyAuthorization_;
    // The proxy's answer to a refused CONNECT, not yet handed out by receive().
    std::string unread_;
    std::shared_ptr<TlsContext> tlsContext_;
    void* ssl_ = nullptr;
    short transportWants_ = 0;
    bool reused_ = false;
    Date idleSince_;
};

} // namespace pf
