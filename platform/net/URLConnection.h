#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/net/CachedURLResponse.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pf {

// Errors of URL loading. The description says what went wrong; "NSErrorFailingURLStringKey" holds
// the URL and "NSUnderlyingError" the network layer's own error where there is one.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kURLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";
namespace URLErrorCode {
inline constexpr long Cancelled = -999;
inline constexpr long BadURL = -1000;
inline constexpr long TimedOut = -1001;
inline constexpr long UnsupportedURL = -1002;          // a scheme other than http or https
inline constexpr long CannotFindHost = -1003;
inline constexpr long CannotConnectToHost = -1004;
inline constexpr long NetworkConnectionLost = -1005;
inline constexpr long HTTPTooManyRedirects = -1007;
inline constexpr long ResourceUnavailable = -1008;     // not in the cache, and the policy forbids loading
inline constexpr long CannotParseResponse = -1017;
inline constexpr long DataLengthExceedsMaximum = -1103; // a body past what the client takes
inline constexpr long SecureConnectionFailed = -1200;
inline constexpr long ServerCertificateHasBadDate = -1201;
inline constexpr long ServerCertificateUntrusted = -1202;
inline constexpr long ServerCertificateNotYetValid = -1204;
inline constexpr long ClientCertificateRejected = -1205;
} // namespace URLErrorCode

class URLConnection;

// What a connection tells while it loads, in this order: each redirect (the delegate may change the
// next request, or refuse it by answering none: the redirect response is then delivered as the
// answer), the response, its body in pieces, whether to cache it, then the end or a failure.
// Every operation is optional. The connection holds its delegate until it finishes, fails or is
// cancelled, then lets it go.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    virtual std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection& connection, const URLRequest& request, const URLResponse& redirectResponse)
    {
        (void)connection;
        (void)redirectResponse;
        return request;
    }
    virtual void connection_didReceiveResponse(URLConnection& connection, const URLResponse& response)
    {
        (void)connection;
        (void)response;
    }
    // One piece of the body; the bytes are valid during the call only.
    virtual void connection_didReceiveData(URLConnection& connection, const Data& data)
    {
        (void)connection;
        (void)data;
    }
    // The entry about to go into the shared URL cache: answer it, a changed one, or none to keep
    // nothing.
    virtual std::optional<CachedURLResponse> connection_willCacheResponse(URLConnection& connection, const CachedURLResponse& cachedResponse)
    {
        (void)connection;
        return cachedResponse;
    }
    virtual void connectionDidFinishLoading(URLConnection& connection) { (void)connection; }
    virtual void connection_didFailWithError(URLConnection& connection, const Error& error)
    {
        (void)connection;
        (void)error;
    }
};

// One load of an http or https URL, asynchronous on a run loop: scheduled on a run loop and mode
// (by default the creating thread's loop in the default mode), it runs there and calls its delegate
// there, through pf::HttpReadStream (so pooled keep-alive connections, the system's proxies, the
// shared cookie storage and TLS checks all apply). A running connection keeps itself alive; it
// needs no owner. The first delegate call always comes from the run loop, never from inside the
// call that created or started the connection.
//
// Redirects (301, 302, 303, 307, 308) are followed up to 16 times, each after asking the delegate;
// 301, 302 and 303 turn any method but HEAD into a GET without body. 4xx and 5xx answers are
// responses like any other. The time-out is the longest wait for the server (to connect, for the
// head, between reads); it runs on pf::Clock. Any scheme but http and https fails at once with
// URLErrorCode::UnsupportedURL, without touching the network.
//
// Cache: GET answers go through the shared URLCache by the request's policy (see URLRequest).
// A request that carries its own If-Modified-Since or If-None-Match gets the server's answer,
// 304 included, and never a stored one.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // Called once: the response and body (none of either on failure) or the error.
    using CompletionHandler = std::function<void(std::optional<URLResponse> response, std::optional<Data> data, std::optional<Error> error)>;

    // http and https requests.
    static bool canHandleRequest(const URLRequest& request);

    // A connection started at once on the current thread's run loop in the default mode.
    static std::shared_ptr<URLConnection> connectionWithRequest_delegate(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    static std::shared_ptr<URLConnection> initWithRequest_delegate(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    // Not started: schedule it (or not: start() uses the current thread's loop) and start it.
    static std::shared_ptr<URLConnection> initWithRequest_delegate_startImmediately(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate, bool startImmediately);

    // Loads on a process-wide loading thread and hands the outcome to the queue (on the loading
    // thread itself when no queue is given). An HTTP error status is a response, not an error.
    static void sendAsynchronousRequest_queue_completionHandler(URLRequest request, std::shared_ptr<OperationQueue> queue, CompletionHandler handler);
    // Loads on the calling thread, running its run loop in a mode of its own until the load ends
    // (so nothing else scheduled on that loop runs meanwhile); works on the main thread and on any
    // other. The body (empty, not none, for an empty body), or none on failure with `error` set.
    static std::optional<Data> sendSynchronousRequest_returningResponse_error(const URLRequest& request, std::optional<URLResponse>* response, std::optional<Error>* error);

    // Before start(): the run loop and mode it runs on (the last call counts; one at a time).
    void scheduleInRunLoop_forMode(RunLoop& loop, const std::string& mode);
    void unscheduleFromRunLoop_forMode(RunLoop& loop, const std::string& mode);
    // Starts the load (once; later calls do nothing). From any thread.
    void start();
    // Stops the load: the delegate hears nothing more (from the loop's thread, not even a call
    // already queued) and is let go. From any thread.
    void cancel();

    const URLRequest& originalRequest() const { return originalRequest_; }
    // The request being loaded (the last redirect's, as the delegate answered it). Read it on the
    // connection's run loop.
    const URLRequest& currentRequest() const { return currentRequest_; }

    URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

private:
    void begin();
    bool serveFromCache();
    void startStream();
    void handleStreamEvent(HttpReadStream::Event event);
    // False when the load ended (or moved to a redirect) while handling the head.
    bool handleHead();
    bool followRedirect(const URLResponse& redirectResponse, URL target, int status);
    void deliverBytes();
    void finishLoading();
    void deliverCached(const CachedURLResponse& cached);
    void fail(Error error);
    void endStream(bool completed);
    void finishUp();
    void armTimer();
    void timedOut();
    bool active() const { return !cancelled_.load() && !finished_; }
    std::shared_ptr<URLConnectionDelegate> delegate() const;
    Error urlError(long code, std::string description, const std::optional<Error>& underlying = std::nullopt) const;

    URLRequest originalRequest_;
    URLRequest currentRequest_;
    mutable std::mutex delegateMutex_;
    std::shared_ptr<URLConnectionDelegate> delegate_;
    std::shared_ptr<URLConnection> keepAlive_;

    RunLoop* loop_ = nullptr;
    std::string mode_;
    std::atomic<bool> started_ { false };
    std::atomic<bool> cancelled_ { false };
    bool finished_ = false;

    std::shared_ptr<HttpReadStream> stream_;
    std::int64_t streamID_ = 0;
    std::string poolKey_;
    bool retriedLostConnection_ = false;
    int redirectCount_ = 0;
    bool headHandled_ = false;
    std::shared_ptr<Timer> timer_;
    double timeout_ = URLRequest::kDefaultTimeoutInterval;

    // The stored entry being revalidated, and what goes into the cache once the body is complete.
    std::optional<CachedURLResponse> revalidating_;
    std::optional<URLResponse> response_;
    bool collectForCache_ = false;
    Data cacheBody_;
    Data chunk_;
};

} // namespace pf
