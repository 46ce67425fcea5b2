/*
 * Runs one HTTP request/response exchange as a pull-style input stream. open() moves to Opening,
 * and start() runs once a run loop is set. start() builds a ConnectionTarget from the URL and
 * either takes an idle connection for the stream id or opens a new one. connectionReady()
 * serializes the request head. From then on, handleSocketEvent() runs each round: sendSome()
 * writes the head and then body chunks, and receiveSome() feeds socket bytes to the parser, whose
 * output collects in buffered_ for read() to drain from readOffset_. When the parser completes,
 * the connection goes back to the pool or is closed, and the end is reported once the buffered
 * bytes are read. The process-wide counter tracks streams in Opening, Open or Reading.
 */
#include "platform/net/HttpReadStream.h"

#include "platform/net/NetErrors.h"

#include <atomic>
#include <poll.h>

namespace pf {

namespace {

// Unread body bytes held before the stream stops reading the socket.
constexpr size_t kMaxBufferedBytes = 256 * 1024;
// Bytes asked of the connection per receive call, held in a stack buffer.
constexpr size_t kReadChunk = 16 * 1024;
// Bytes read from the body stream into outgoing_ at a time.
constexpr size_t kBodyChunk = 64 * 1024;

Error malformedRequestError()
{
    return makeNetError(kCFNetworkErrorDomain, NetErrorCode::BadURL, "The request cannot be written: a method, URL or header is malformed");
}

} // namespace

HttpReadStream::HttpReadStream(HttpMessage request, std::shared_ptr<InputStream> body)
    : request_(std::move(request))
    , body_(std::move(body))
{
}

// A body stream is made only for a non-empty body. With no body, body_ stays null and
// connectionReady marks the body as already finished.
std::shared_ptr<HttpReadStream> HttpReadStream::streamForHTTPRequest(HttpMessage request)
{
    std::shared_ptr<InputStream> body;
    if (!request.body().empty())
        body = InputStream::inputStreamWithData(request.body());
    return std::make_shared<HttpReadStream>(std::move(request), std::move(body));
}

std::shared_ptr<HttpReadStream> HttpReadStream::streamForStreamedHTTPRequest(HttpMessage request, std::shared_ptr<InputStream> body)
{
    return std::make_shared<HttpReadStream>(std::move(request), std::move(body));
}

namespace {

std::atomic<size_t> inFlight { 0 };

bool isInFlight(HttpReadStream::Status status)
{
    return status == HttpReadStream::Status::Opening || status == HttpReadStream::Status::Open || status == HttpReadStream::Status::Reading;
}

} // namespace

size_t HttpReadStream::exchangesInFlight() { return inFlight.load(); }

// The counter moves only when a change crosses the in-flight boundary. Opening to Open leaves it
// alone, and Reading to AtEnd decrements it. Status must change only here or the count drifts.
void HttpReadStream::setStatus(Status status)
{
    if (isInFlight(status) != isInFlight(status_)) {
        if (isInFlight(status))
            ++inFlight;
        else
            --inFlight;
    }
    status_ = status;
}

HttpReadStream::~HttpReadStream()
{
    // Closing a stream that is still in flight decrements the counter. Its connection is closed
    // rather than pooled.
    setStatus(Status::Closed);
    if (connection_)
        connection_->close();
}

void HttpReadStream::setClient(unsigned events, Client client)
{
    // An empty client gets an event mask of 0, so signal() delivers nothing.
    clientEvents_ = client ? events : 0;
    client_ = std::move(client);
}

void HttpReadStream::scheduleInRunLoop(RunLoop& loop, const std::string& mode)
{
    loop_ = &loop;
    mode_ = mode;
    // If open() ran before any loop was set, the exchange starts here. An open stream instead
    // reattaches its socket, recomputes its events, and re-announces bytes or an end that arrived
    // while it was unscheduled.
    if (status_ == Status::Opening && !connection_) {
        start();
        return;
    }
    if (connection_ && (status_ == Status::Open || status_ == Status::Reading)) {
        attachConnection();
        updateWantedEvents();
        if (hasBytesAvailable() || endPending_)
            signalSoon();
    }
}

void HttpReadStream::unscheduleFromRunLoop(RunLoop& loop, const std::string& mode)
{
    // A different loop or mode is ignored. Clearing loop_ pauses sending and deferred signals
    // until the stream is scheduled again.
    if (loop_ != &loop || mode_ != mode)
        return;
    if (connection_ && (status_ == Status::Open || status_ == Status::Reading))
        connection_->detach();
    loop_ = nullptr;
}

bool HttpReadStream::open()
{
    // A stream opens only once. Without a loop it waits in Opening.
    if (status_ != Status::NotOpen)
        return false;
    setStatus(Status::Opening);
    if (loop_)
        start();
    return true;
}

void HttpReadStream::start()
{
    auto url = NetURL::parse(request_.url());
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
        fail(makeNetError(kCFNetworkErrorDomain, NetErrorCode::BadURL, "The URL is not an http or https URL: " + request_.url()));
        return;
    }
    if (body_ && !body_->open()) {
        fail(body_->streamError() ? *body_->streamError() : makePOSIXError(EIO));
        return;
    }
    // Each start gets a fresh parser with the current limits, told which method the answer
    // responds to.
    parser_ = HttpResponseParser(limits_);
    parser_.setRequestMethod(request_.method());

    ConnectionTarget target;
    target.scheme = url->scheme;
    target.host = url->host;
    target.port = url->effectivePort();
    target.proxy = proxy_;
    if (target.secure())
        target.tls = tls_;
    // Proxy-Authorization is meant for the proxy. Inside a tunnel the proxy never sees the
    // request, and the origin must not see the proxy's credentials: it goes on the CONNECT.
    std::string proxyAuthorization;
    if (target.tunnelsThroughHttpProxy()) {
        proxyAuthorization = request_.headerField("Proxy-Authorization").value_or("");
        request_.headers().remove("Proxy-Authorization");
        if (proxyAuthorization.find_first_of("\r\n") != std::string::npos) {
            fail(malformedRequestError());
            return;
        }
    }
    // Only persistent streams use the pool. A taken connection matches both this stream id and the
    // target.
    if (persistent_)
        connection_ = HttpConnection::takeIdleConnection(streamID_, target);
    reusedConnection_ = connection_ != nullptr;
    // Callbacks hold weak references, so a destroyed stream's pending work does nothing.
    std::weak_ptr<HttpReadStream> weak = weak_from_this();
    // A ready pooled connection still reports readiness through the run loop, never from inside
    // start(). One whose tunnel was refused goes to open() instead, which sends a new CONNECT
    // carrying the proxy authorization set just below.
    if (connection_ && !connection_->tunnelRefused()) {
        loop_->perform([weak] {
            if (auto self = weak.lock())
                self->connectionReady(std::nullopt);
        }, { mode_ });
        return;
    }
    if (!connection_)
        connection_ = HttpConnection::connectionWithTarget(target);
    connection_->setProxyAuthorization(proxyAuthorization);
    connection_->open(*loop_, mode_, [weak](std::optional<Error> error) {
        if (auto self = weak.lock())
            self->connectionReady(std::move(error));
    });
}

void HttpReadStream::connectionReady(std::optional<Error> error)
{
    // Readiness that arrives after close or failure is ignored.
    if (status_ != Status::Opening)
        return;
    if (error) {
        fail(std::move(*error));
        return;
    }
    outgoingSent_ = 0;
    outgoingIsBody_ = false;
    if (connection_->tunnelRefused()) {
        // The proxy's 407 to the CONNECT is this stream's response; the request is never sent.
        // That answer has a body framed as usual, whatever the request's method.
        outgoing_.clear();
        bodyFinished_ = true;
        if (body_)
            body_->close();
        parser_.setRequestMethod("CONNECT");
    } else {
        long long bodyLength = body_ ? (long long)body_->length().value_or(0) : 0;
        outgoing_ = request_.serializedHead(bodyLength, connection_->sendsAbsoluteForm());
        if (outgoing_.empty()) {
            fail(malformedRequestError());
            return;
        }
        // With no body, sendSome stops after the head.
        bodyFinished_ = !body_;
    }
    setStatus(Status::Open);
    signal(OpenCompleted);
    // The OpenCompleted callback may have closed, failed or unscheduled the stream.
    if (status_ != Status::Open || !loop_)
        return;
    attachConnection();
    // The request goes out at once: a connection just set up or taken from the pool takes it
    // without a poll() first, and a poll() waits only for the answer (or for room to send more).
    handleSocketEvent(0);
}

void HttpReadStream::attachConnection()
{
    std::weak_ptr<HttpReadStream> weak = weak_from_this();
    connection_->attach(*loop_, mode_, [weak](short revents) {
        if (auto self = weak.lock())
            self->handleSocketEvent(revents);
    });
}

void HttpReadStream::handleSocketEvent(short revents)
{
    // A client callback may drop the last outside reference while this runs.
    auto keepAlive = shared_from_this();
    if ((status_ != Status::Open && status_ != Status::Reading) || !connection_)
        return;
    // A stream unscheduled while sending waits until it is scheduled again.
    if (!sendSome() || !loop_)
        return;
    // Reading waits until poll() (or a stream's own signal) says there is something to read: a
    // read tried right after sending the request would find nothing.
    if (revents & (POLLIN | POLLHUP | POLLERR))
        receiveSome();
    // receiveSome may have completed or failed the exchange and released the connection.
    if (connection_ && (status_ == Status::Open || status_ == Status::Reading))
        updateWantedEvents();
}

bool HttpReadStream::fillOutgoingFromBody()
{
    outgoing_.clear();
    outgoingSent_ = 0;
    if (bodyFinished_)
        return true;
    outgoing_.resize(kBodyChunk);
    // A read of 0 marks the body's end, and a negative read fails the stream. outgoingIsBody_
    // ensures only body bytes, never the head, are counted in bodyBytesWritten_.
    long n = body_->read(reinterpret_cast<std::uint8_t*>(outgoing_.data()), kBodyChunk);
    if (n < 0) {
        fail(body_->streamError() ? *body_->streamError() : makePOSIXError(EIO));
        return false;
    }
    outgoing_.resize(size_t(n));
    outgoingIsBody_ = true;
    if (n == 0) {
        bodyFinished_ = true;
        body_->close();
    }
    return true;
}

// Returns false only after failing the stream. Finishing everything, a send that would block, or
// being unscheduled all return true. For example, if a 300-byte head is accepted 200 bytes at a
// time, outgoingSent_ goes 200 then 300, and the next pass loads the first body chunk.
bool HttpReadStream::sendSome()
{
    while (true) {
        if (outgoingSent_ == outgoing_.size()) {
            if (bodyFinished_)
                return true;
            if (!fillOutgoingFromBody())
                return false;
            // Empty right after a fill means the body just ended.
            if (outgoing_.empty())
                return true;
        }
        // Sending goes on while the socket takes bytes and the stream stays scheduled: a paused
        // stream (the body stream may pause it while being read) sends nothing more until it is
        // scheduled again, so a body stream that pauses it holds the upload back.
        if (!loop_)
            return true;
        std::optional<Error> error;
        long n = connection_->send(reinterpret_cast<const std::uint8_t*>(outgoing_.data()) + outgoingSent_, outgoing_.size() - outgoingSent_, error);
        if (n < 0) {
            // The peer may have answered (and closed) before taking the whole body: read that
            // answer first; report the failed send only when there is none.
            receiveSome();
            // Failure is reported only if receiveSome did not already complete or fail the stream.
            if (status_ == Status::Open || status_ == Status::Reading)
                fail(reusedConnection_ && !receivedAnything_
                        ? makeNetError(kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost, "The network connection was lost.")
                        : std::move(*error));
            return false;
        }
        if (n == 0)
            return true;
        outgoingSent_ += size_t(n);
        if (outgoingIsBody_)
            bodyBytesWritten_ += std::uint64_t(n);
    }
}

void HttpReadStream::receiveSome()
{
    bool announce = false;
    std::uint8_t chunk[kReadChunk];
    // Reading stops when the response is complete, 256 KiB of unread body is buffered, the socket
    // would block, the peer closes, or an error occurs.
    while (connection_ && parser_.state() != HttpResponseParser::State::Complete && buffered_.size() - readOffset_ < kMaxBufferedBytes) {
        bool atEnd = false;
        std::optional<Error> error;
        long n = connection_->receive(chunk, sizeof chunk, atEnd, error);
        if (n < 0) {
            fail(reusedConnection_ && !receivedAnything_
                    ? makeNetError(kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost, "The network connection was lost.")
                    : std::move(*error));
            return;
        }
        if (n == 0 && !atEnd)
            break;
        // Once the reader has drained everything, the buffer restarts at offset 0 so it does not
        // grow without bound.
        if (readOffset_ > 0 && readOffset_ == buffered_.size()) {
            buffered_.clear();
            readOffset_ = 0;
        }
        size_t before = buffered_.size();
        if (atEnd) {
            parser_.finish();
        } else {
            receivedAnything_ = true;
            size_t used = parser_.feed(chunk, size_t(n), buffered_);
            // Bytes the parser did not consume belong to nothing in this exchange, so the
            // connection is no longer reused.
            extraBytes_ = extraBytes_ || used < size_t(n);
        }
        if (buffered_.size() > before)
            announce = true;
        if (parser_.state() == HttpResponseParser::State::Failed) {
            // A parse failure at the peer's close is treated as a truncated response, reported as
            // a lost connection. The generic lost-connection text is used only when nothing at all
            // was received.
            bool truncated = atEnd;
            fail(makeNetError(kCFNetworkErrorDomain,
                truncated ? NetErrorCode::NetworkConnectionLost : NetErrorCode::HTTPParseFailure,
                truncated && !receivedAnything_ ? std::string("The network connection was lost.") : parser_.errorMessage()));
            return;
        }
        // The head completing moves the stream to Reading and announces it even when no body bytes
        // have arrived yet.
        if (!headSeen_ && parser_.isHeadComplete()) {
            headSeen_ = true;
            setStatus(Status::Reading);
            announce = true;
        }
        if (parser_.state() == HttpResponseParser::State::Complete)
            break;
        if (atEnd)
            break;
    }
    if (parser_.state() == HttpResponseParser::State::Complete && connection_) {
        responseComplete(); // signals the end at once when no bytes wait
        if (hasBytesAvailable())
            signal(HasBytesAvailable);
        return;
    }
    if (announce)
        signal(HasBytesAvailable);
}

void HttpReadStream::responseComplete()
{
    // A connection is reused only when the stream is persistent, the parser allows it, no stray
    // bytes followed the response, and the whole request was sent.
    bool reusable = persistent_ && parser_.connectionReusable() && !extraBytes_ && bodyFinished_ && outgoingSent_ == outgoing_.size();
    releaseConnection(reusable);
    // Unread body bytes hold back AtEnd until read() drains them.
    if (hasBytesAvailable()) {
        endPending_ = true;
        return;
    }
    setStatus(Status::AtEnd);
    signal(EndEncountered);
}

void HttpReadStream::releaseConnection(bool reusable)
{
    if (!connection_)
        return;
    if (reusable) {
        // A non-owning pointer, kept only so dropPooledConnection can name this connection to the
        // pool.
        pooledConnection_ = connection_.get();
        HttpConnection::returnIdleConnection(streamID_, std::move(connection_));
    } else {
        connection_->close();
    }
    connection_.reset();
}

void HttpReadStream::updateWantedEvents()
{
    if (!connection_)
        return;
    // POLLOUT is requested while head or body remains to send. POLLIN is requested while the
    // response is incomplete and under 256 KiB is buffered, which is how a slow reader stops
    // socket reads.
    short events = connection_->eventsTransportNeeds();
    if (outgoingSent_ < outgoing_.size() || !bodyFinished_)
        events |= POLLOUT;
    if (parser_.state() != HttpResponseParser::State::Complete && buffered_.size() - readOffset_ < kMaxBufferedBytes)
        events |= POLLIN;
    connection_->setWantedEvents(events);
    // TLS may hold decrypted bytes that poll() cannot announce.
    if ((events & POLLIN) && connection_->hasBufferedBytes() && loop_) {
        std::weak_ptr<HttpReadStream> weak = weak_from_this();
        loop_->perform([weak] {
            if (auto self = weak.lock())
                self->handleSocketEvent(POLLIN);
        }, { mode_ });
    }
}

long HttpReadStream::read(std::uint8_t* buffer, size_t maxLength)
{
    if (status_ == Status::Error)
        return -1;
    // Returns 0 when nothing is buffered, which is not an end or an error.
    size_t n = std::min(maxLength, buffered_.size() - readOffset_);
    std::copy(buffered_.begin() + std::ptrdiff_t(readOffset_), buffered_.begin() + std::ptrdiff_t(readOffset_ + n), buffer);
    readOffset_ += n;
    if (readOffset_ == buffered_.size()) {
        buffered_.clear();
        readOffset_ = 0;
        // The end is reported from the run loop, not inside this read. Otherwise freed buffer
        // space re-enables POLLIN.
        if (endPending_) {
            endPending_ = false;
            setStatus(Status::AtEnd);
            signalSoon();
        } else if (connection_) {
            updateWantedEvents();
        }
    }
    return long(n);
}

void HttpReadStream::close()
{
    // An explicit close never pools the connection, and clearing the client stops further events.
    if (connection_)
        connection_->close();
    connection_.reset();
    if (body_)
        body_->close();
    setStatus(Status::Closed);
    client_ = nullptr;
    clientEvents_ = 0;
}

void HttpReadStream::dropPooledConnection()
{
    // The pool drops the entry for this id only when it is still the same connection.
    if (pooledConnection_)
        HttpConnection::dropIdleConnection(streamID_, pooledConnection_);
    pooledConnection_ = nullptr;
}

std::optional<HttpMessage> HttpReadStream::responseHeader() const
{
    if (!parser_.isHeadComplete())
        return std::nullopt;
    return parser_.head();
}

void HttpReadStream::fail(Error error)
{
    // The first error is kept, and the connection is closed rather than pooled.
    if (status_ == Status::Error || status_ == Status::Closed)
        return;
    error_ = std::move(error);
    setStatus(Status::Error);
    releaseConnection(false);
    if (body_)
        body_->close();
    signal(ErrorOccurred);
}

void HttpReadStream::signal(Event event)
{
    if (!client_ || !(clientEvents_ & event))
        return;
    auto keepAlive = shared_from_this();
    // The callback runs on a copy, so it may replace or clear client_ safely.
    Client client = client_;
    client(*this, event);
    // Bytes left unread are announced again, as the end is once they are gone.
    if (event == HasBytesAvailable && (hasBytesAvailable() || endPending_))
        signalSoon();
}

void HttpReadStream::signalSoon()
{
    // At most one deferred signal is queued at a time. It delivers bytes first, then the end, and
    // otherwise tries the socket again.
    if (signalQueued_ || !loop_)
        return;
    signalQueued_ = true;
    std::weak_ptr<HttpReadStream> weak = weak_from_this();
    loop_->perform([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->signalQueued_ = false;
        if (self->status_ == Status::Closed || self->status_ == Status::Error)
            return;
        if (self->hasBytesAvailable())
            self->signal(HasBytesAvailable);
        else if (self->status_ == Status::AtEnd)
            self->signal(EndEncountered);
        else if (self->connection_)
            self->handleSocketEvent(POLLIN);
    }, { mode_ });
}

} // namespace pf
