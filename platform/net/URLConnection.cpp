/*
 * Loads http and https URLs for a delegate on a chosen run loop, in the order begin, then either
 * the shared URL cache or a network stream, then delegate calls, then the end or a failure. Each
 * load holds a strong reference to itself from start() until finishUp(), so a caller need not own
 * it. Stream callbacks, the time-out timer and redirects all re-enter through the run loop, and
 * each step checks active() because a delegate may cancel inside any call. Keep-alive connections
 * are shared by taking and returning stream ids per target. The synchronous and queued forms wrap
 * a load around a Collector delegate.
 */
#include "platform/net/URLConnection.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Thread.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpConnection.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetURL.h"
#include "platform/net/ProxyAutoConfig.h"
#include "platform/net/ProxySettings.h"

#include <algorithm>
#include <map>
#include <vector>

namespace pf {

namespace {

// followRedirect increments the count before comparing, so 16 redirects are followed and the 17th
// fails with HTTPTooManyRedirects.
constexpr int kMaxRedirects = 16;
// deliverBytes reads at most this many bytes per read and hands each piece to the delegate.
constexpr size_t kReadChunk = 64 * 1024;
// The synchronous form reserves the announced length up front, but never more than this on a
// server's word alone.
constexpr size_t kMaxReserve = 64u * 1024 * 1024;
// A run-loop mode used only by the synchronous form, so that while it waits the loop runs only
// that load's sources.
const std::string& kSynchronousMode = *new std::string("pf.URLConnection.synchronous");

bool isHttpScheme(const URL& url)
{
    std::string scheme = lowercaseASCII(url.scheme());
    return (scheme == "http" || scheme == "https") && url.host() && !url.host()->empty();
}

// ---- Stream ids: connections to one target share pooled keep-alive connections. Each running
// load holds an id of its target's; a finished load gives it back with the idle connection
// pooled under it, for the next load to that target. The ids live in a range of their own, apart
// from the HTTP client's.
std::mutex idsMutex;
// Fresh ids count up from 2^40 (1,099,511,627,776).
std::int64_t nextStreamID = std::int64_t(1) << 40;

// Returned ids, keyed by pool key; takeStreamID and returnStreamID touch it only while holding
// idsMutex.
std::map<std::string, std::vector<std::int64_t>>& freeStreamIDs()
{
    static auto* ids = new std::map<std::string, std::vector<std::int64_t>>;
    return *ids;
}

// Reuses the most recently returned id for the key (last in, first out), else hands out a new one;
// the first lookup of a key creates its empty list.
std::int64_t takeStreamID(const std::string& key)
{
    std::lock_guard lock(idsMutex);
    auto& free = freeStreamIDs()[key];
    if (free.empty())
        return nextStreamID++;
    std::int64_t id = free.back();
    free.pop_back();
    return id;
}

// Keeps at most 16 ids per key; a 17th returned id is dropped and never handed out again.
void returnStreamID(const std::string& key, std::int64_t id)
{
    std::lock_guard lock(idsMutex);
    auto& free = freeStreamIDs()[key];
    if (free.size() < 16)
        free.push_back(id);
}

// With any of these six headers the caller runs its own conditional or partial request, so
// serveFromCache bypasses the cache entirely.
bool hasOwnConditions(const URLRequest& request)
{
    const HttpHeaders& headers = request.allHTTPHeaderFields();
    return headers.contains("If-Modified-Since") || headers.contains("If-None-Match") || headers.contains("Range")
        || headers.contains("If-Range") || headers.contains("If-Match") || headers.contains("If-Unmodified-Since");
}

// ---- Errors

long urlErrorCode(const Error& error)
{
    // URL-domain codes pass through unchanged; network, TLS and POSIX codes are mapped, e.g. POSIX
    // ETIMEDOUT gives TimedOut (-1001). Any unlisted code or domain ends up as
    // CannotConnectToHost.
    if (error.domain == kURLErrorDomain)
        return error.code;
    if (error.domain == kCFNetworkErrorDomain) {
        switch (error.code) {
        case NetErrorCode::HostNotFound:
        case NetErrorCode::HostUnknown:
            return URLErrorCode::CannotFindHost;
        case NetErrorCode::HTTPParseFailure:
            return URLErrorCode::CannotParseResponse;
        case NetErrorCode::BadURL:
            return URLErrorCode::BadURL;
        case NetErrorCode::NetworkConnectionLost:
            return URLErrorCode::NetworkConnectionLost;
        default:
            return URLErrorCode::CannotConnectToHost;
        }
    }
    if (error.domain == kOSStatusErrorDomain) {
        switch (error.code) {
        case NetErrorCode::TLSCertificateChainInvalid:
            return URLErrorCode::ServerCertificateUntrusted;
        case NetErrorCode::TLSCertificateExpired:
            return URLErrorCode::ServerCertificateHasBadDate;
        case NetErrorCode::TLSCertificateNotYetValid:
            return URLErrorCode::ServerCertificateNotYetValid;
        case NetErrorCode::TLSBadCertificate:
            return URLErrorCode::ClientCertificateRejected;
        default:
            return URLErrorCode::SecureConnectionFailed;
        }
    }
    if (error.domain == kPOSIXErrorDomain) {
        switch (error.code) {
        case ETIMEDOUT:
            return URLErrorCode::TimedOut;
        case ECONNRESET:
        case EPIPE:
            return URLErrorCode::NetworkConnectionLost;
        default:
            return URLErrorCode::CannotConnectToHost;
        }
    }
    return URLErrorCode::CannotConnectToHost;
}

// Flattens the error into a dictionary so that it can be nested under the underlying-error key of
// another error.
Value errorValue(const Error& error)
{
    return Value::makeDictionary({ { "domain", error.domain }, { "code", error.code }, { "userInfo", error.userInfo } });
}

// The proxy the system settings choose for the URL; none for a direct connection.
std::optional<ProxyDescription> proxyForURL(const std::string& url)
{
    // Only the first proxy counts; when it is an auto-configuration URL, that script is evaluated,
    // and an evaluation with no proxies leaves the list empty, which means a direct connection.
    auto proxies = ProxySettings::systemProxySettings().proxiesForURL(url);
    if (!proxies.empty() && proxies[0].type == kProxyTypeAutoConfigurationURL)
        proxies = ProxyAutoConfig::proxiesForURL(url, proxies[0].autoConfigurationURL).proxies.value_or(std::vector<ProxyDescription> {});
    // A proxy without a host or with port 0 is treated as a direct connection.
    if (proxies.empty() || proxies[0].isDirect() || proxies[0].host.empty() || proxies[0].port == 0)
        return std::nullopt;
    ProxyDescription proxy = proxies[0];
    // Every type other than SOCKS is handed to the stream as HTTP; the type also goes into the
    // pool key.
    if (proxy.type != kProxyTypeSOCKS)
        proxy.type = kProxyTypeHTTP;
    return proxy;
}

// ---- The collecting delegate of the synchronous and queued forms

struct Collector : URLConnectionDelegate {
    // The outcome of one load, read by the synchronous loop or by the queued form's onDone once
    // done is set.
    std::optional<URLResponse> response;
    Data data;
    std::optional<Error> error;
    bool done = false;
    std::function<void()> onDone;

    // A later response discards body bytes collected so far. The reservation is min(expected, 64
    // MiB): an announced 100 MiB reserves 64 MiB, and an unknown length (zero or less) reserves
    // nothing.
    void connection_didReceiveResponse(URLConnection&, const URLResponse& r) override
    {
        response = r;
        data.clear();
        if (r.expectedContentLength() > 0)
            data.reserve(std::min<size_t>(size_t(r.expectedContentLength()), kMaxReserve));
    }
    void connection_didReceiveData(URLConnection&, const Data& bytes) override { data.insert(data.end(), bytes.begin(), bytes.end()); }
    void connectionDidFinishLoading(URLConnection&) override { end(); }
    // On failure the response and body are cleared, so the caller sees only the error.
    void connection_didFailWithError(URLConnection&, const Error& e) override
    {
        error = e;
        response.reset();
        data = Data();
        end();
    }
    // done is set before onDone runs; the synchronous form polls it between run-loop slices.
    void end()
    {
        done = true;
        if (onDone)
            onDone();
    }
};

// The loading thread is created once, on the first call, and never stops: its keep-alive source
// gives run() something to wait on, and the loop calls run() again whenever it returns.
RunLoop& loadingThreadLoop()
{
    static Thread* thread = [] {
        auto* t = new Thread([] {
            auto& loop = RunLoop::current();
            loop.addKeepAliveSource(kDefaultRunLoopMode);
            for (;;)
                loop.run();
        }, "URLConnection");
        t->start();
        return t;
    }();
    return thread->runLoop();
}

} // namespace

// ---- Creating and running

URLConnection::URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : originalRequest_(request)
    , currentRequest_(std::move(request))
    , delegate_(std::move(delegate))
{
}

// The client is detached before closing, so no stream event can reach this object while it is
// being destroyed.
URLConnection::~URLConnection()
{
    if (stream_) {
        stream_->setClient(0, nullptr);
        stream_->close();
    }
    if (timer_)
        timer_->invalidate();
}

bool URLConnection::canHandleRequest(const URLRequest& request)
{
    return isHttpScheme(request.url());
}

// Same as initWithRequest_delegate: both start the connection at once.
std::shared_ptr<URLConnection> URLConnection::connectionWithRequest_delegate(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
{
    return initWithRequest_delegate_startImmediately(std::move(request), std::move(delegate), true);
}

std::shared_ptr<URLConnection> URLConnection::initWithRequest_delegate(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
{
    return initWithRequest_delegate_startImmediately(std::move(request), std::move(delegate), true);
}

// With startImmediately false, the caller schedules the connection and then calls start().
std::shared_ptr<URLConnection> URLConnection::initWithRequest_delegate_startImmediately(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate, bool startImmediately)
{
    auto connection = std::make_shared<URLConnection>(std::move(request), std::move(delegate));
    if (startImmediately)
        connection->start();
    return connection;
}

// Ignored once started; otherwise the last call decides the loop and mode.
void URLConnection::scheduleInRunLoop_forMode(RunLoop& loop, const std::string& mode)
{
    if (started_)
        return;
    loop_ = &loop;
    mode_ = mode;
}

// Clears the schedule only when loop and mode match the last scheduled pair; start() then falls
// back to the current thread's loop.
void URLConnection::unscheduleFromRunLoop_forMode(RunLoop& loop, const std::string& mode)
{
    if (started_ || loop_ != &loop || mode_ != mode)
        return;
    loop_ = nullptr;
    mode_.clear();
}

// exchange makes a second start(), even from another thread, do nothing, and a cancel before start
// leaves the load unstarted. keepAlive_ keeps the connection alive until finishUp; begin is queued
// on the loop, so the first delegate call never comes from inside start().
void URLConnection::start()
{
    if (started_.exchange(true) || cancelled_)
        return;
    if (!loop_) {
        loop_ = &RunLoop::current();
        mode_ = kDefaultRunLoopMode;
    }
    keepAlive_ = shared_from_this();
    std::weak_ptr<URLConnection> weak = keepAlive_;
    loop_->perform([weak] {
        if (auto self = weak.lock())
            self->begin();
    }, { mode_ });
}

// The delegate is dropped first, under the mutex, so calls already queued find none. Teardown runs
// at once on the loop's thread and is queued otherwise; before start() there is nothing to tear
// down.
void URLConnection::cancel()
{
    if (cancelled_.exchange(true))
        return;
    {
        std::lock_guard lock(delegateMutex_);
        delegate_.reset();
    }
    if (!started_ || !loop_)
        return;
    auto self = shared_from_this();
    auto stop = [self] {
        self->endStream(false);
        self->finishUp();
    };
    if (loop_->isCurrent())
        stop();
    else
        loop_->perform(stop, { mode_ });
}

// Returns a copy of the pointer, so the delegate outlives a call in progress even if cancel()
// clears the field from another thread.
std::shared_ptr<URLConnectionDelegate> URLConnection::delegate() const
{
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

// Every error carries the current request's URL; an underlying error is attached as a nested
// dictionary.
Error URLConnection::urlError(long code, std::string description, const std::optional<Error>& underlying) const
{
    Error error = Error::make(kURLErrorDomain, code, std::move(description));
    error.userInfo.mutableDictionary().set(kURLErrorFailingURLStringKey, currentRequest_.url().absoluteString());
    if (underlying)
        error.userInfo.mutableDictionary().set(Error::kUnderlyingErrorKey, errorValue(*underlying));
    return error;
}

// Runs at the start and again after each accepted redirect, so every target is checked for its
// scheme and against the cache afresh.
void URLConnection::begin()
{
    if (!active())
        return;
    // A time-out of zero or less falls back to the default interval.
    timeout_ = currentRequest_.timeoutInterval() > 0 ? currentRequest_.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
    if (!isHttpScheme(currentRequest_.url())) {
        fail(urlError(URLErrorCode::UnsupportedURL, "unsupported URL: only http and https URLs can be loaded (" + currentRequest_.url().absoluteString() + ")"));
        return;
    }
    if (serveFromCache())
        return;
    startStream();
}

// Answers from the shared cache when the policy allows; prepares a revalidation when it asks for
// one. True when the load was answered (or failed) without the network.
bool URLConnection::serveFromCache()
{
    // Cleared because begin runs again after a redirect, and a stale entry must not supply
    // validators for another URL.
    revalidating_.reset();
    auto policy = currentRequest_.cachePolicy();
    // Only a plain GET under a policy that permits local data consults the cache.
    if (currentRequest_.HTTPMethod() != "GET" || hasOwnConditions(currentRequest_)
        || policy == URLRequest::ReloadIgnoringLocalCacheData || policy == URLRequest::ReloadIgnoringLocalAndRemoteCacheData) {
        return false;
    }
    auto cache = URLCache::sharedURLCache();
    auto cached = cache->cachedResponseForRequest(currentRequest_);
    if (!cached) {
        // Under ReturnCacheDataDontLoad a miss fails with ResourceUnavailable; returning true
        // keeps begin from touching the network.
        if (policy == URLRequest::ReturnCacheDataDontLoad) {
            fail(urlError(URLErrorCode::ResourceUnavailable, "The resource is not in the cache and the request may not load it"));
            return true;
        }
        return false;
    }
    // ReturnCacheDataElseLoad and ReturnCacheDataDontLoad take even a stale entry. Under
    // UseProtocolCachePolicy a stale entry is revalidated when it can be, and otherwise loaded
    // afresh.
    bool useStored = policy == URLRequest::ReturnCacheDataElseLoad || policy == URLRequest::ReturnCacheDataDontLoad
        || (policy == URLRequest::UseProtocolCachePolicy && URLCache::isFresh(cached->response(), Date::now()));
    if (useStored) {
        deliverCached(*cached);
        return true;
    }
    if (URLCache::canRevalidate(cached->response()))
        revalidating_ = cached;
    return false;
}

// The stored body arrives as one piece. Each delegate call rechecks active(), because the delegate
// may cancel inside the previous call. finished_ is set before connectionDidFinishLoading, so a
// cancel made inside it finds the load already ended.
void URLConnection::deliverCached(const CachedURLResponse& cached)
{
    if (auto d = delegate(); d && active())
        d->connection_didReceiveResponse(*this, cached.response());
    if (!cached.data().empty())
        if (auto d = delegate(); d && active())
            d->connection_didReceiveData(*this, cached.data());
    if (!active())
        return;
    auto d = delegate();
    finished_ = true;
    if (d)
        d->connectionDidFinishLoading(*this);
    finishUp();
}

// Builds the outgoing message from the request; it runs again for each redirect and for the single
// retry on a lost pooled connection.
void URLConnection::startStream()
{
    const URLRequest& request = currentRequest_;
    const std::string url = request.url().absoluteString();
    HttpMessage message = HttpMessage::request(request.HTTPMethod(), url);
    for (const auto& [name, value] : request.allHTTPHeaderFields().fields())
        message.headers().add(name, value);
    if (!message.headers().contains("Accept"))
        message.setHeaderField("Accept", "*/*");
    // Stored cookies are added only when the caller sent no Cookie header of its own.
    if (request.HTTPShouldHandleCookies() && !message.headers().contains("Cookie")) {
        auto cookies = HttpCookie::requestHeaderFieldsWithCookies(CookieStorage::sharedHTTPCookieStorage().cookiesForURL(url));
        if (cookies["Cookie"].isString())
            message.setHeaderField("Cookie", cookies["Cookie"].string());
    }
    if (request.cachePolicy() == URLRequest::ReloadIgnoringLocalAndRemoteCacheData) {
        message.setHeaderField("Cache-Control", "no-cache");
        message.setHeaderField("Pragma", "no-cache");
    }
    // The stored entry's validators make the server answer 304 when the entry is still current;
    // handleHead then serves the entry.
    if (revalidating_) {
        if (auto tag = revalidating_->response().valueForHTTPHeaderField("ETag"))
            message.setHeaderField("If-None-Match", *tag);
        if (auto modified = revalidating_->response().valueForHTTPHeaderField("Last-Modified"))
            message.setHeaderField("If-Modified-Since", *modified);
    }
    message.setBody(request.HTTPBody());

    auto stream = HttpReadStream::streamForHTTPRequest(std::move(message));
    auto net = NetURL::fromURL(request.url());
    auto proxy = proxyForURL(url);
    if (proxy)
        stream->setProxy(*proxy);
    poolKey_ = net->scheme + "://" + net->host + ":" + std::to_string(net->effectivePort());
    if (proxy)
        poolKey_ += " via " + proxy->type + " " + proxy->host + ":" + std::to_string(proxy->port);
    streamID_ = takeStreamID(poolKey_);
    stream->setAttemptPersistentConnection(true);
    stream->setStreamID(streamID_);
    // Per-attempt state is reset here because a retry or redirect reuses this object.
    headHandled_ = false;
    response_.reset();
    collectForCache_ = false;
    cacheBody_ = Data();

    // The stream holds only a weak reference, so it never keeps the connection alive by itself.
    std::weak_ptr<URLConnection> weak = weak_from_this();
    stream->setClient(HttpReadStream::HasBytesAvailable | HttpReadStream::ErrorOccurred | HttpReadStream::EndEncountered,
        [weak](HttpReadStream&, HttpReadStream::Event event) {
            if (auto self = weak.lock())
                self->handleStreamEvent(event);
        });
    stream_ = stream;
    stream->scheduleInRunLoop(*loop_, mode_);
    // The timer is armed before open, so connecting counts against the time-out.
    armTimer();
    if (!stream->open())
        fail(urlError(URLErrorCode::BadURL, "The request cannot be sent: " + url));
}

// Each stream event pushes the deadline to now plus timeout_: with 60 s, a server that stalls for
// 60 s after any event times out. The one-shot timer is created once and then only moved.
void URLConnection::armTimer()
{
    double fireTime = Clock::monotonic() + timeout_;
    if (timer_) {
        timer_->setFireTime(fireTime);
        return;
    }
    std::weak_ptr<URLConnection> weak = weak_from_this();
    timer_ = Timer::timerWithTimeInterval(timeout_, false, [weak](Timer&) {
        if (auto self = weak.lock())
            self->timedOut();
    });
    loop_->addTimer(timer_, mode_);
}

// The timer has fired and does not repeat, so it is dropped before fail() runs finishUp.
void URLConnection::timedOut()
{
    timer_.reset();
    if (!active())
        return;
    fail(urlError(URLErrorCode::TimedOut, "The request timed out."));
}

// keep holds the object alive while delegate calls below may run finishUp, which drops keepAlive_.
void URLConnection::handleStreamEvent(HttpReadStream::Event event)
{
    if (!active() || !stream_)
        return;
    auto keep = shared_from_this();
    armTimer();
    if (event == HttpReadStream::ErrorOccurred) {
        Error underlying = stream_->streamError().value_or(makeNetError(kCFNetworkErrorDomain, NetErrorCode::NetworkConnectionLost, "The network connection was lost."));
        // A pooled connection the server had closed meanwhile: once more on a new one.
        if (!headHandled_ && !retriedLostConnection_ && stream_->reusedConnection() && urlErrorCode(underlying) == URLErrorCode::NetworkConnectionLost) {
            retriedLostConnection_ = true;
            endStream(false);
            startStream();
            return;
        }
        fail(urlError(urlErrorCode(underlying), underlying.localizedDescription(), underlying));
        return;
    }
    // The head is handled once, when the stream first has it; false means the load ended or moved
    // on to a redirect.
    if (!headHandled_ && stream_->responseHeader() && !handleHead())
        return;
    if (!headHandled_)
        return;
    deliverBytes();
    if (!active() || !stream_)
        return;
    // The AtEnd check also finishes when the stream reached its end during a HasBytesAvailable
    // event.
    if (event == HttpReadStream::EndEncountered || stream_->streamStatus() == HttpReadStream::Status::AtEnd)
        finishLoading();
}

// Cookies are stored before redirects are handled, so a redirect's Set-Cookie reaches the request
// that follows it.
bool URLConnection::handleHead()
{
    headHandled_ = true;
    HttpMessage head = *stream_->responseHeader();
    const URL& url = currentRequest_.url();
    int status = head.statusCode();
    if (currentRequest_.HTTPShouldHandleCookies()) {
        std::string text = url.absoluteString();
        auto cookies = HttpCookie::cookiesWithResponseHeaderFields(head.headers(), text);
        if (!cookies.empty()) {
            std::string mainDocument = currentRequest_.mainDocumentURL() ? currentRequest_.mainDocumentURL()->absoluteString() : text;
            CookieStorage::sharedHTTPCookieStorage().setCookies_forURL_mainDocumentURL(cookies, text, mainDocument);
        }
    }
    URLResponse response = URLResponse::HTTPResponse(url, status, head.headers(), head.version());

    // A 304 is served from the cache only when this load sent validators: the stored entry gets
    // the new headers, the stream is released as completed so its connection is pooled, and the
    // stored body is delivered. A 304 without validators is an ordinary response.
    if (status == 304 && revalidating_) {
        CachedURLResponse stored(URLCache::responseUpdatedBy304(revalidating_->response(), head.headers()), revalidating_->data(), revalidating_->userInfo(), revalidating_->storagePolicy());
        URLCache::sharedURLCache()->storeCachedResponse_forRequest(stored, currentRequest_);
        endStream(true);
        deliverCached(stored);
        return false;
    }
    auto location = head.headerField("Location");
    // A Location that does not parse, or a redirect the delegate declines, is delivered as the
    // response itself.
    if (location && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
        if (auto target = URL::URLWithString_relativeToURL(*location, url))
            if (followRedirect(response, *target, status))
                return false;
        // Catches a cancel or failure that happened while followRedirect ran.
        if (!active())
            return false;
    }

    response_ = response;
    auto d = delegate();
    if (d)
        d->connection_didReceiveResponse(*this, response);
    if (!active())
        return false;
    // An unknown length (-1) passes this check; deliverBytes still drops the body once it outgrows
    // the maximum entry size.
    collectForCache_ = URLCache::mayStoreResponse(currentRequest_, response)
        && response.expectedContentLength() <= (long long)URLCache::sharedURLCache()->maximumEntrySize();
    return true;
}

// Asks the delegate about a redirect and, when it agrees, loads the next request. False when the
// redirect response is to be delivered as the answer instead.
bool URLConnection::followRedirect(const URLResponse& redirectResponse, URL target, int status)
{
    // The count covers the whole load, across all redirects, and is never reset.
    if (++redirectCount_ > kMaxRedirects) {
        fail(urlError(URLErrorCode::HTTPTooManyRedirects, "too many HTTP redirects"));
        return true;
    }
    URLRequest next = currentRequest_;
    next.setURL(std::move(target));
    // 307 and 308 keep the method and body; 301, 302 and 303 turn a method other than GET or HEAD
    // into a GET, drop the body and set the two body headers to an empty value.
    if ((status == 301 || status == 302 || status == 303) && next.HTTPMethod() != "GET" && next.HTTPMethod() != "HEAD") {
        next.setHTTPMethod("GET");
        next.setHTTPBody({});
        next.setValue_forHTTPHeaderField("", "Content-Type");
        next.setValue_forHTTPHeaderField("", "Content-Length");
    }
    // With no delegate the proposed request is followed as is.
    std::optional<URLRequest> answer = next;
    if (auto d = delegate())
        answer = d->connection_willSendRequest_redirectResponse(*this, next, redirectResponse);
    if (!active())
        return true;
    if (!answer)
        return false;
    // The old stream is closed rather than released, since its body was never read. begin is
    // queued so that this call returns out of the stream callback first, and the retry flag is
    // reset so the new target gets its own retry.
    endStream(false);
    currentRequest_ = std::move(*answer);
    retriedLostConnection_ = false;
    std::weak_ptr<URLConnection> weak = weak_from_this();
    loop_->perform([weak] {
        if (auto self = weak.lock())
            self->begin();
    }, { mode_ });
    return true;
}

// Reads until a read yields no bytes; an end found here is handled by handleStreamEvent after it
// returns.
void URLConnection::deliverBytes()
{
    // One buffer for every piece: the body passes through and is never held here.
    while (stream_ && active()) {
        chunk_.resize(kReadChunk);
        long n = stream_->read(chunk_.data(), chunk_.size());
        if (n <= 0)
            return;
        chunk_.resize(size_t(n));
        if (collectForCache_) {
            // Once the collected body would pass the maximum entry size, caching is given up for
            // this load and not resumed: with a 1 MB limit, the piece that would make 1.05 MB
            // drops everything collected.
            if (cacheBody_.size() + chunk_.size() <= URLCache::sharedURLCache()->maximumEntrySize()) {
                cacheBody_.insert(cacheBody_.end(), chunk_.begin(), chunk_.end());
            } else {
                collectForCache_ = false;
                cacheBody_ = Data();
            }
        }
        if (auto d = delegate())
            d->connection_didReceiveData(*this, chunk_);
    }
}

// The stream completed, so its connection is pooled. The delegate may replace the entry, refuse
// it, or cancel, in which case nothing more is stored or reported.
void URLConnection::finishLoading()
{
    endStream(true);
    if (collectForCache_ && response_) {
        collectForCache_ = false;
        CachedURLResponse entry(*response_, std::move(cacheBody_));
        std::optional<CachedURLResponse> answer = entry;
        if (auto d = delegate())
            answer = d->connection_willCacheResponse(*this, entry);
        if (!active())
            return;
        if (answer)
            URLCache::sharedURLCache()->storeCachedResponse_forRequest(*answer, currentRequest_);
    }
    auto d = delegate();
    finished_ = true;
    if (d)
        d->connectionDidFinishLoading(*this);
    finishUp();
}

// Does nothing once the load has ended, so a time-out or stream error arriving later reports
// nothing.
void URLConnection::fail(Error error)
{
    if (!active())
        return;
    endStream(false);
    auto d = delegate();
    finished_ = true;
    if (d)
        d->connection_didFailWithError(*this, error);
    finishUp();
}

// Lets the stream go. A completed one has pooled its connection for the next load of the
// target; closing it would drop that connection, so it is only released.
void URLConnection::endStream(bool completed)
{
    // The client is cleared first so that closing raises no events; the id is returned whether or
    // not the connection is pooled.
    if (!stream_)
        return;
    stream_->setClient(0, nullptr);
    if (!completed)
        stream_->close();
    stream_.reset();
    returnStreamID(poolKey_, streamID_);
}

// Safe to reach twice; keepAlive_ is cleared last because releasing it may destroy the object.
void URLConnection::finishUp()
{
    finished_ = true;
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    {
        std::lock_guard lock(delegateMutex_);
        delegate_.reset();
    }
    cacheBody_ = Data();
    keepAlive_.reset(); // may destroy this connection: nothing may follow
}

// ---- The synchronous and queued forms

std::optional<Data> URLConnection::sendSynchronousRequest_returningResponse_error(const URLRequest& request, std::optional<URLResponse>* response, std::optional<Error>* error)
{
    // Created unstarted so that it can be scheduled in the private mode before starting; the loop
    // then runs in slices of at most one second until the collector is done.
    auto collector = std::make_shared<Collector>();
    auto connection = initWithRequest_delegate_startImmediately(request, collector, false);
    RunLoop& loop = RunLoop::current();
    connection->scheduleInRunLoop_forMode(loop, kSynchronousMode);
    connection->start();
    auto keepAlive = loop.addKeepAliveSource(kSynchronousMode);
    while (!collector->done)
        loop.runInMode(kSynchronousMode, 1.0, true);
    loop.removeKeepAliveSource(keepAlive);
    if (response)
        *response = collector->response;
    if (error)
        *error = collector->error;
    // A successful empty body returns an empty Data, not none.
    if (collector->error)
        return std::nullopt;
    return std::move(collector->data);
}

void URLConnection::sendAsynchronousRequest_queue_completionHandler(URLRequest request, std::shared_ptr<OperationQueue> queue, CompletionHandler handler)
{
    // onDone captures the collector weakly, since the collector owns onDone. The outcome is moved
    // out of the collector and handed to the queue, or called at once on the loading thread when
    // no queue is given.
    auto collector = std::make_shared<Collector>();
    std::weak_ptr<Collector> weak = collector;
    collector->onDone = [weak, queue, handler = std::move(handler)] {
        auto self = weak.lock();
        if (!self || !handler)
            return;
        auto response = std::move(self->response);
        auto error = std::move(self->error);
        std::optional<Data> data;
        if (!error)
            data = std::move(self->data);
        auto call = [handler, response = std::move(response), data = std::move(data), error = std::move(error)]() mutable {
            handler(std::move(response), std::move(data), std::move(error));
        };
        if (queue)
            queue->addOperationWithBlock(std::move(call));
        else
            call();
    };
    // Scheduled on the shared loading thread's loop; the connection keeps itself alive until it
    // ends, so nothing here holds it.
    auto connection = initWithRequest_delegate_startImmediately(std::move(request), collector, false);
    connection->scheduleInRunLoop_forMode(loadingThreadLoop(), kDefaultRunLoopMode);
    connection->start();
}

} // namespace pf
