#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/HttpMessage.h"
#include "platform/net/HttpResponseParser.h"
#include "platform/net/InputStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {

// The response side of one HTTP exchange: made for a request message (and optionally a body
// stream), it connects when opened while scheduled on a run loop, sends the request head and body,
// reads the response head and hands out the body bytes exactly as framed (never following a
// redirect, never inflating). Everything happens on the thread of the run loop it is scheduled on;
// its client callback is told of bytes available, an error, and the end.
class HttpReadStream : public std::enable_shared_from_this<HttpReadStream> {
public:
    enum Event : unsigned {
        OpenCompleted = 1,
        HasBytesAvailable = 2,
        CanAcceptBytes = 4,
        ErrorOccurred = 8,
        EndEncountered = 16,
    };
    enum class Status { NotOpen, Opening, Open, Reading, AtEnd, Closed, Error };
    using Client = std::function<void(HttpReadStream& stream, Event event)>;

    // For a request; its own body (if any) is sent.
    static std::shared_ptr<HttpReadStream> streamForHTTPRequest(HttpMessage request);
    // For a request whose body comes from a stream (the message's own body is ignored).
    static std::shared_ptr<HttpReadStream> streamForStreamedHTTPRequest(HttpMessage request, std::shared_ptr<InputStream> body);
    ~HttpReadStream();

    // ---- Properties, set before open()
    // The proxy: HTTP or HTTPS (plain http is sent to it in absolute form, https tunnels through
    // CONNECT), or SOCKS (version 5, no authentication). kProxyTypeNone for none. Through a tunnel,
    // the request's Proxy-Authorization header goes on the CONNECT and not inside the tunnel; a
    // CONNECT answered with 407 makes that answer the stream's response (the request is not sent).
    void setProxy(ProxyDescription proxy) { proxy_ = std::move(proxy); }
    void setTlsSettings(TlsSettings settings) { tls_ = std::move(settings); }
    const TlsSettings& tlsSettings() const { return tls_; }
    // With persistence on, streams given the same stream id share one connection: the connection
    // of a completed response waits idle for the next stream of that id.
    void setAttemptPersistentConnection(bool attempt) { persistent_ = attempt; }
    void setStreamID(std::int64_t id) { streamID_ = id; }
    std::int64_t streamID() const { return streamID_; }
    void setLimits(HttpResponseParser::Limits limits) { limits_ = limits; }

    // ---- Client and scheduling
    // The callback gets the events in `events` (a mask of Event); an empty callback unregisters.
    void setClient(unsigned events, Client client);
    // One run loop and mode at a time; unscheduling pauses the transfer until scheduled again
    // (the request body too: bytes already read from the body stream wait unsent).
    void scheduleInRunLoop(RunLoop& loop, const std::string& mode);
    void unscheduleFromRunLoop(RunLoop& loop, const std::string& mode);

    // ---- Stream operations
    // Starts the exchange (once scheduled). False when it cannot start at all.
    bool open();
    // Copies up to `maxLength` body bytes: the count; 0 at the end (or when none have arrived
    // yet: reads never block); -1 after an error.
    long read(std::uint8_t* buffer, size_t maxLength);
    bool hasBytesAvailable() const { return readOffset_ < buffered_.size(); }
    // Stops the exchange. A connection whose response was complete stays pooled for its stream id:
    // closing a finished stream keeps it for the next stream with that id.
    void close();
    // Takes the connection this stream returned to the pool out of it, if it is still idle there,
    // and closes it: for a client that has decided the connection serves no further request.
    void dropPooledConnection();

    Status streamStatus() const { return status_; }
    // How many streams of the process are opening, sending or waiting for or reading a response
    // (opened, neither at the end nor closed nor failed). Any thread. A program that moves its
    // clock itself (tests on virtual time) reads it to let these exchanges end first.
    static size_t exchangesInFlight();
    const std::optional<Error>& streamError() const { return error_; }
    // The response head once completely read.
    std::optional<HttpMessage> responseHeader() const;
    // Body bytes of the request written so far.
    std::uint64_t bytesWritten() const { return bodyBytesWritten_; }
    // The connection serves a stream before this one (it came from the pool).
    bool reusedConnection() const { return reusedConnection_; }

    explicit HttpReadStream(HttpMessage request, std::shared_ptr<InputStream> body);
    HttpReadStream(const HttpReadStream&) = delete;
    HttpReadStream& operator=(const HttpReadStream&) = delete;

private:
    void start();
    void connectionReady(std::optional<Error> error);
    void attachConnection();
    void handleSocketEvent(short revents);
    bool sendSome();
    bool fillOutgoingFromBody();
    void receiveSome();
    void responseComplete();
    void updateWantedEvents();
    void fail(Error error);
    void signal(Event event);
    void signalSoon();
    void releaseConnection(bool reusable);

    HttpMessage request_;
    std::shared_ptr<InputStream> body_;
    ProxyDescription proxy_;
    TlsSettings tls_;
    bool persistent_ = false;
    std::int64_t streamID_ = 0;
    HttpResponseParser::Limits limits_;

    unsigned clientEvents_ = 0;
    Client client_;
    RunLoop* loop_ = nullptr;
    std::string mode_;

    // Sets status_, keeping the count of exchanges in flight.
    void setStatus(Status status);
    Status status_ = Status::NotOpen;
    std::optional<Error> error_;
    std::shared_ptr<HttpConnection> connection_;
    const HttpConnection* pooledConnection_ = nullptr; // compared only, never followed
    bool reusedConnection_ = false;

    std::string outgoing_;
    size_t outgoingSent_ = 0;
    bool outgoingIsBody_ = false;
    bool bodyFinished_ = false;
    std::uint64_t bodyBytesWritten_ = 0;
    bool extraBytes_ = false;

    HttpResponseParser parser_;
    bool receivedAnything_ = false;
    bool headSeen_ = false;
    Data buffered_;
    size_t readOffset_ = 0;
    bool endPending_ = false;
    bool signalQueued_ = false;
};

} // namespace pf
