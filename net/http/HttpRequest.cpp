/*
 * Creates, copies, starts, fails, cancels and reports HTTP requests. startAsynchronous hands a
 * request to a shared operation queue, whose start() marks it in progress and in flight and then
 * runs main() on the single request thread's run loop. startSynchronous instead runs main() on the
 * caller's loop and spins that loop until complete_ is set. main() checks the URL, builds the body
 * and headers, consults the download cache and then starts the load; failures go through
 * failWithError, which reports on the main thread through reportEnd and ends with markAsFinished.
 * State flags are guarded by cancelledLock_, delegates, queue and synchronousLoop_ by
 * delegatesLock_, and the shared connection pool by shared().connectionsLock.
 */
#include "net/http/HttpRequest.h"
#include "net/http/HttpAuthenticationDialog.h"
#include "net/http/HttpRequestPrivate.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/DeviceInfo.h"

#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

using namespace http_request_internal;

// ============================================================================================
// Creation
// ============================================================================================

HttpRequest::HttpRequest(std::optional<URL> url)
{
    // startSynchronous replaces this mode with HttpRequestRunLoopMode, and requestLoopModes
    // reports whichever is current.
    runLoopMode_ = pf::kDefaultRunLoopMode;
    // The process-wide default is read once under settingsLock, so changing it later leaves
    // already-created requests with their own value.
    timeOutSeconds_ = defaultTimeOutSeconds();
    // setURL clears the built message, the redirect target and both authentications whenever the
    // URL actually changes.
    setURL(std::move(url));
    // The default cache is taken at creation, so a later setDefaultCache does not reach this
    // request.
    downloadCache_ = defaultCache();
}

// The destructor undoes loading state, removes temporary files this request owns, and balances the
// in-flight counts.
HttpRequest::~HttpRequest()
{
    // The loading is undone without reports: nobody can hear about this request any more.
    if (statusTimer_)
        statusTimer_->invalidate();
    // A stream still scheduled is taken out of the network accounting under the pool lock; it is
    // closed only when its connection cannot be reused, so a reusable one stays open.
    if (readStream_) {
        if (readStreamIsScheduled_) {
            Locked pool(shared().connectionsLock);
            requestLeftNetwork();
        }
        if (!connectionCanBeReused_)
            readStream_->close();
    }
    closeDownloadFiles();
    if (postBodyWriteStream_)
        std::fclose(postBodyWriteStream_);
    // The uncompressed temporary file is always removed; the partial download file is kept when
    // resuming is allowed, so a later request can pick it up.
    std::vector<std::string> leftovers { temporaryUncompressedDataDownloadPath_ };
    if (!allowResumeForFileDownloads_)
        leftovers.push_back(temporaryFileDownloadPath_);
    // Body files are removed only when this request created them; copySettingsTo gives each copy a
    // file of its own.
    if (didCreateTemporaryPostDataFile_) {
        leftovers.push_back(postBodyFilePath_);
        leftovers.push_back(compressedPostBodyFilePath_);
    }
    // Empty paths, such as fields that were never set, are skipped.
    for (const std::string& path : leftovers)
        if (!path.empty() && pf::FileManager::fileExists(path))
            pf::FileManager::removeItem(path);
    releaseBlocksOnMainThread();
    // inFlight_ still set means markAsFinished never ran, so the counts are lowered here. A
    // request started and destroyed before any end report gives changeRequestsInFlight(-1, -1).
    if (inFlight_)
        changeRequestsInFlight(-1, awaitingEndReport_ ? -1 : 0);
}

std::shared_ptr<HttpRequest> HttpRequest::initWithURL(std::optional<URL> url)
{
    // make_shared is needed because self() relies on shared_from_this, which works only for
    // objects owned by a shared_ptr.
    return std::make_shared<HttpRequest>(std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::optional<URL> url)
{
    return initWithURL(std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL_usingCache(std::optional<URL> url, std::shared_ptr<HttpCacheDelegate> cache)
{
    // Policy 0 is replaced by the cache's defaultCachePolicy when main() runs.
    return requestWithURL_usingCache_andCachePolicy(std::move(url), std::move(cache), 0);
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL_usingCache_andCachePolicy(std::optional<URL> url, std::shared_ptr<HttpCacheDelegate> cache, int policy)
{
    auto request = initWithURL(std::move(url));
    request->setDownloadCache(std::move(cache));
    request->setCachePolicy(policy);
    return request;
}

std::shared_ptr<HttpRequest> HttpRequest::self()
{
    // Valid only for requests owned by a shared_ptr, which every factory here produces.
    return std::static_pointer_cast<HttpRequest>(shared_from_this());
}

std::shared_ptr<HttpRequest> HttpRequest::newRequestOfSameClass(std::optional<URL> url) const
{
    // copy and HEADRequest both build through this, so both get a plain HttpRequest.
    return initWithURL(std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::copy() const
{
    // The copy gets the same URL and settings; queue, blocks, cache and every response or progress
    // state start fresh.
    auto r = newRequestOfSameClass(url());
    copySettingsTo(*r);
    return r;
}

void HttpRequest::copySettingsTo(HttpRequest& copy) const
{
    HttpRequest* r = &copy;
    r->delegate_ = delegate_;
    r->requestMethod_ = requestMethod_;
    r->postBody_ = postBody_;
    r->shouldStreamPostDataFromDisk_ = shouldStreamPostDataFromDisk_;
    r->postBodyFilePath_ = postBodyFilePath_;
    // A body file made by this request is deleted with it, so the copy gets its own duplicate.
    // Pending writes are flushed first so the duplicate holds every byte written so far.
    if (didCreateTemporaryPostDataFile_ && pf::FileManager::fileExists(postBodyFilePath_)) {
        // The body file this request made goes when it goes: the copy gets a file of its own.
        if (postBodyWriteStream_)
            std::fflush(postBodyWriteStream_);
        std::string path = pf::FileManager::uniqueTemporaryPath("", ".body");
        // If the duplication fails, the copy keeps this request's path, and its created-file flag
        // is not set here.
        if (pf::FileManager::copyItem(postBodyFilePath_, path)) {
            r->postBodyFilePath_ = path;
            r->didCreateTemporaryPostDataFile_ = true;
        }
    }
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    r->useCookiePersistence_ = useCookiePersistence_;
    r->useKeychainPersistence_ = useKeychainPersistence_;
    r->useSessionPersistence_ = useSessionPersistence_;
    r->allowCompressedResponse_ = allowCompressedResponse_;
    r->downloadDestinationPath_ = downloadDestinationPath_;
    r->temporaryFileDownloadPath_ = temporaryFileDownloadPath_;
    r->username_ = username_;
    r->password_ = password_;
    r->domain_ = domain_;
    r->proxyUsername_ = proxyUsername_;
    r->proxyPassword_ = proxyPassword_;
    r->proxyDomain_ = proxyDomain_;
    r->proxyHost_ = proxyHost_;
    r->proxyPort_ = proxyPort_;
    r->proxyType_ = proxyType_;
    r->uploadProgressDelegate_ = uploadProgressDelegate_;
    r->downloadProgressDelegate_ = downloadProgressDelegate_;
    r->shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
    r->shouldPresentProxyAuthenticationDialog_ = shouldPresentProxyAuthenticationDialog_;
    r->postLength_ = postLength_;
    r->haveBuiltPostBody_ = haveBuiltPostBody_;
    r->didStartSelector_ = didStartSelector_;
    r->didFinishSelector_ = didFinishSelector_;
    r->didFailSelector_ = didFailSelector_;
    r->timeOutSeconds_ = timeOutSeconds_;
    r->shouldResetDownloadProgress_ = shouldResetDownloadProgress_;
    r->shouldResetUploadProgress_ = shouldResetUploadProgress_;
    r->showAccurateProgress_ = showAccurateProgress_;
    r->defaultResponseEncoding_ = defaultResponseEncoding_;
    r->allowResumeForFileDownloads_ = allowResumeForFileDownloads_;
    r->userInfo_ = userInfo_;
    r->useHTTPVersionOne_ = useHTTPVersionOne_;
    r->shouldRedirect_ = shouldRedirect_;
    r->validatesSecureCertificate_ = validatesSecureCertificate_;
    r->clientCertificateIdentity_ = clientCertificateIdentity_;
    r->clientCertificates_ = clientCertificates_;
    r->PACurl_ = PACurl_;
    r->shouldPresentCredentialsBeforeChallenge_ = shouldPresentCredentialsBeforeChallenge_;
    r->numberOfTimesToRetryOnTimeout_ = numberOfTimesToRetryOnTimeout_;
    r->shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    r->shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
    r->persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
}

// Builds a HEAD probe that shares headers, cookies, credentials, proxy, TLS and timing settings.
// It carries no body, delegates, progress delegates, selectors or download paths.
std::shared_ptr<HttpRequest> HttpRequest::HEADRequest()
{
    auto r = newRequestOfSameClass(url());
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    r->useCookiePersistence_ = useCookiePersistence_;
    r->useKeychainPersistence_ = useKeychainPersistence_;
    r->useSessionPersistence_ = useSessionPersistence_;
    r->allowCompressedResponse_ = allowCompressedResponse_;
    r->username_ = username_;
    r->password_ = password_;
    r->domain_ = domain_;
    r->proxyUsername_ = proxyUsername_;
    r->proxyPassword_ = proxyPassword_;
    r->proxyDomain_ = proxyDomain_;
    r->proxyHost_ = proxyHost_;
    r->proxyPort_ = proxyPort_;
    r->proxyType_ = proxyType_;
    r->shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
    r->shouldPresentProxyAuthenticationDialog_ = shouldPresentProxyAuthenticationDialog_;
    r->timeOutSeconds_ = timeOutSeconds_;
    r->useHTTPVersionOne_ = useHTTPVersionOne_;
    r->validatesSecureCertificate_ = validatesSecureCertificate_;
    r->clientCertificateIdentity_ = clientCertificateIdentity_;
    r->clientCertificates_ = clientCertificates_;
    r->PACurl_ = PACurl_;
    r->shouldPresentCredentialsBeforeChallenge_ = shouldPresentCredentialsBeforeChallenge_;
    r->numberOfTimesToRetryOnTimeout_ = numberOfTimesToRetryOnTimeout_;
    r->shouldUseRFC2616RedirectBehaviour_ = shouldUseRFC2616RedirectBehaviour_;
    r->shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
    r->persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
    // main() builds this request's headers before the probe's own. failWithError sends the probe's
    // errors to this request and reports the failure from it.
    r->mainRequest_ = self();
    r->requestMethod_ = "HEAD";
    return r;
}

// ============================================================================================
// Accessors with side effects
// ============================================================================================

std::optional<URL> HttpRequest::url() const
{
    // Read under cancelledLock_ because a redirect on the request thread can replace url_.
    Locked lock(cancelledLock_);
    return url_;
}

void HttpRequest::setURL(std::optional<URL> url)
{
    Locked lock(cancelledLock_);
    // Setting an equal URL is a no-op, so anything already built for it is kept.
    if (url == url_)
        return;
    url_ = std::move(url);
    // Nothing built for the old URL carries over into the next start.
    request_.reset();
    redirectURL_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
}

std::shared_ptr<HttpRequestDelegate> HttpRequest::delegate() const
{
    // Getters take only delegatesLock_. Setters take cancelledLock_ first and then delegatesLock_,
    // the same order used everywhere else in this file.
    std::lock_guard fields(delegatesLock_);
    return delegate_.lock();
}

void HttpRequest::setDelegate(std::weak_ptr<HttpRequestDelegate> delegate)
{
    Locked lock(cancelledLock_);
    std::lock_guard fields(delegatesLock_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<HttpRequestQueue> HttpRequest::queue() const
{
    std::lock_guard fields(delegatesLock_);
    // The queue is held strongly, unlike the delegates and progress delegates, which are held
    // weakly and may expire.
    return queue_;
}

void HttpRequest::setQueue(std::shared_ptr<HttpRequestQueue> queue)
{
    Locked lock(cancelledLock_);
    std::lock_guard fields(delegatesLock_);
    queue_ = std::move(queue);
}

std::shared_ptr<HttpProgressDelegate> HttpRequest::uploadProgressDelegate() const
{
    std::lock_guard fields(delegatesLock_);
    return uploadProgressDelegate_.lock();
}

void HttpRequest::setUploadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate)
{
    Locked lock(cancelledLock_);
    std::lock_guard fields(delegatesLock_);
    uploadProgressDelegate_ = std::move(delegate);
}

std::shared_ptr<HttpProgressDelegate> HttpRequest::downloadProgressDelegate() const
{
    std::lock_guard fields(delegatesLock_);
    return downloadProgressDelegate_.lock();
}

void HttpRequest::setDownloadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate)
{
    Locked lock(cancelledLock_);
    std::lock_guard fields(delegatesLock_);
    downloadProgressDelegate_ = std::move(delegate);
}

void HttpRequest::addRequestHeader_value(const std::string& name, const std::string& value)
{
    // The dictionary is created on first use. Setting the same name twice keeps the last value, so
    // adding "Accept" as "a" and then "b" leaves "b".
    if (!requestHeaders_.isDictionary())
        requestHeaders_ = Value(pf::Dictionary {});
    requestHeaders_.mutableDictionary().set(name, value);
}

Value HttpRequest::responseHeaders() const
{
    Locked lock(cancelledLock_);
    // Before any response arrives, this returns an empty Value.
    return responseHeader_ ? responseHeader_->headers().dictionary() : Value();
}

std::vector<HttpCookie> HttpRequest::responseCookies() const
{
    Locked lock(cancelledLock_);
    return responseCookies_;
}

std::string HttpRequest::responseStatusMessage() const
{
    Locked lock(cancelledLock_);
    return responseHeader_ ? responseHeader_->statusLine() : std::string();
}

std::optional<Error> HttpRequest::error() const
{
    Locked lock(cancelledLock_);
    return error_;
}

std::int64_t HttpRequest::connectionID() const
{
    // connectionInfo_ is shared with the pool, so it is read under the pool lock; 0 means no
    // connection.
    Locked lock(shared().connectionsLock);
    return connectionInfo_ ? connectionInfo_->id : 0;
}

// These three flags are the ones announced through didChangeValueForKey when start, markAsFinished
// and cancel change them.
bool HttpRequest::isExecuting() const
{
    Locked lock(cancelledLock_);
    return inProgress_;
}

bool HttpRequest::isFinished() const
{
    Locked lock(cancelledLock_);
    return finished_;
}

bool HttpRequest::isCancelled() const
{
    Locked lock(cancelledLock_);
    return cancelled_;
}

Error HttpRequest::makeError(long code, std::string description)
{
    return Error::make(HttpRequestErrorDomain, code, std::move(description));
}

// ============================================================================================
// Threads and starting
// ============================================================================================

pf::OperationQueue& HttpRequest::sharedQueue()
{
    // Created once, on first use, with at most four requests running at once, and never destroyed.
    static pf::OperationQueue* queue = [] {
        auto q = new pf::OperationQueue;
        q->setMaxConcurrentOperationCount(4);
        q->setName("HttpRequest");
        return q;
    }();
    return *queue;
}

pf::RunLoop& HttpRequest::requestLoop()
{
    // A synchronous request runs on its caller's loop; every other request runs on the shared
    // request thread.
    return synchronousLoop_ ? *synchronousLoop_ : threadForRequest(this);
}

void HttpRequest::performOnRequestLoop(std::function<void()> step)
{
    // synchronousLoop_ is set from the caller's thread in startSynchronous, so it is read under
    // delegatesLock_.
    std::shared_ptr<pf::RunLoop> caller;
    {
        std::lock_guard fields(delegatesLock_);
        caller = synchronousLoop_;
    }
    // For a synchronous request the step is also scheduled in HttpRequestRunLoopMode, the only
    // mode startSynchronous runs the loop in, so it runs while the caller waits.
    if (caller)
        caller->perform(std::move(step), { pf::kRunLoopCommonModes, HttpRequestRunLoopMode });
    else
        threadForRequest(this).perform(std::move(step), { pf::kRunLoopCommonModes });
}

std::vector<std::string> HttpRequest::requestLoopModes() const
{
    return { pf::kRunLoopCommonModes, runLoopMode_ };
}

// The argument is ignored: all asynchronous requests share one thread.
pf::RunLoop& HttpRequest::threadForRequest(HttpRequest*)
{
    // One thread for every request, running its run loop over and over: a finishing request stops
    // the loop and it starts again at once; the keep-alive source keeps it waiting when idle.
    static pf::Thread* thread = [] {
        auto t = new pf::Thread([] {
            auto& loop = pf::RunLoop::current();
            loop.addKeepAliveSource(pf::kDefaultRunLoopMode);
            for (;;)
                loop.run();
        }, "HttpRequest");
        t->start();
        return t;
    }();
    return thread->runLoop();
}

bool HttpRequest::isMultitaskingSupported()
{
    return pf::DeviceInfo::isMultitaskingSupported();
}

double HttpRequest::defaultTimeOutSeconds()
{
    // The process-wide settings are read and written only under settingsLock.
    std::lock_guard lock(shared().settingsLock);
    return shared().defaultTimeOutSeconds;
}

void HttpRequest::setDefaultTimeOutSeconds(double seconds)
{
    std::lock_guard lock(shared().settingsLock);
    shared().defaultTimeOutSeconds = seconds;
}

void HttpRequest::setDefaultCache(std::shared_ptr<HttpCacheDelegate> cache)
{
    std::lock_guard lock(shared().settingsLock);
    shared().defaultCache = std::move(cache);
}

std::shared_ptr<HttpCacheDelegate> HttpRequest::defaultCache()
{
    std::lock_guard lock(shared().settingsLock);
    return shared().defaultCache;
}

void HttpRequest::startAsynchronous()
{
    // The shared queue decides when the request runs and keeps at most four running at once.
    sharedQueue().addOperation(self());
}

void HttpRequest::start()
{
    {
        Locked lock(cancelledLock_);
        inProgress_ = true;
        // The inFlight_ guard makes a repeated start count once. Both counts go up by one here;
        // markAsFinished, reportEnd or the destructor bring them back down.
        if (!inFlight_) {
            inFlight_ = true;
            awaitingEndReport_ = true;
            changeRequestsInFlight(1, 1);
        }
    }
    // Announced after the lock is released.
    didChangeValueForKey("isExecuting");
    auto keep = self();
    // The captured pointer keeps the request alive until main() has run on the request thread.
    threadForRequest(this).perform([keep] { keep->main(); }, { pf::kDefaultRunLoopMode });
}

void HttpRequest::startSynchronous()
{
    {
        Locked lock(cancelledLock_);
        runLoopMode_ = HttpRequestRunLoopMode;
        inProgress_ = true;
        // A request already cancelled or complete does no work; only a failure that failWithError
        // held back is reported.
        if (cancelled_ || complete_) {
            inProgress_ = false;
            reportPendingFailure();
            return;
        }
        // From here on, a cancel or redirect from another thread is performed on this loop.
        std::lock_guard fields(delegatesLock_);
        synchronousLoop_ = pf::RunLoop::currentShared();
    }
    // From here on, main() and all later steps run on the caller's own loop.
    auto& loop = *synchronousLoop_;
    // While the request waits for credentials it has neither stream nor timer: the loop still
    // waits for the answer instead of returning at once.
    auto keepAlive = loop.addKeepAliveSource(HttpRequestRunLoopMode);
    main();
    // Each turn rechecks complete_ under the lock. runInMode returns when markAsFinished stops
    // this loop, or after the very long limit.
    for (;;) {
        {
            Locked lock(cancelledLock_);
            if (complete_)
                break;
        }
        loop.runInMode(HttpRequestRunLoopMode, 1e9, false);
    }
    loop.removeKeepAliveSource(keepAlive);
    Locked lock(cancelledLock_);
    inProgress_ = false;
}

void HttpRequest::main()
{
    auto keep = self();
    // The whole of main() holds cancelledLock_. failWithError and markAsFinished take it again on
    // the same thread, so this lock is taken re-entrantly.
    Locked lock(cancelledLock_);
    try {
        // Background tasks: a desktop process keeps running when its window is hidden, so a
        // request needs no background task to finish.
        if (error_) {
            complete_ = true;
            reportPendingFailure();
            markAsFinished();
            return;
        }
        complete_ = false;
        didUseCachedResponse_ = false;
        if (!url_ || !url_->host() || url_->host()->empty()
            || (pf::lowercaseASCII(url_->scheme()) != "http" && pf::lowercaseASCII(url_->scheme()) != "https")) {
            failWithError(badURLError());
            return;
        }
        if (!isHEADProbe()) {
            buildPostBody();
            if (error_)
                return; // the body could not be built: the request has failed
        }
        // Only GET uses the cache. For a POST the cache is dropped, and it stays dropped on later
        // starts.
        if (requestMethod_ != "GET")
            downloadCache_.reset();
        request_ = pf::HttpMessage::request(requestMethod_, url_->absoluteString(),
            useHTTPVersionOne_ ? pf::kHTTPVersion1_0 : pf::kHTTPVersion1_1);
        if (auto main = mainRequest())
            main->buildRequestHeaders();
        buildRequestHeaders();
        if (error_)
            return;
        if (downloadCache_) {
            // Policy 0 means the cache's own default policy is used.
            if (cachePolicy_ == 0)
                cachePolicy_ = downloadCache_->defaultCachePolicy();
            if (downloadCache_->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            // The cached Etag and Last-Modified values are sent back as validators, so the server
            // can tell whether the cached copy is still current.
            if (cachePolicy_ & (HttpCachePolicy::AskServerIfModifiedWhenStale | HttpCachePolicy::AskServerIfModified)) {
                if (auto cached = downloadCache_->cachedResponseHeadersForURL(*url_)) {
                    if (auto etag = httpHeaderValue(*cached, "Etag"))
                        addRequestHeader_value("If-None-Match", *etag);
                    if (auto modified = httpHeaderValue(*cached, "Last-Modified"))
                        addRequestHeader_value("If-Modified-Since", *modified);
                }
            }
        }
        applyAuthorizationHeader();
        // Each header value is converted with stringValue before it goes into the message.
        if (requestHeaders_.isDictionary())
            for (const auto& [name, value] : requestHeaders_.dictionary())
                request_->setHeaderField(name, value.stringValue());
        startRequest();
    } catch (const std::exception& exception) {
        // Any std::exception becomes UnhandledExceptionError. The demangled type name, for example
        // "std::bad_alloc", is the description and what() is the failure reason.
        int status = 0;
        const char* mangled = typeid(exception).name();
        // The demangled buffer is allocated by the runtime and freed below; if demangling fails,
        // the mangled name is used.
        char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string name = demangled ? demangled : mangled;
        std::free(demangled);
        Error underlying = makeError(UnhandledExceptionError, name);
        underlying.userInfo = Value(pf::Dictionary {});
        Error error = makeError(UnhandledExceptionError, name);
        error.userInfo.mutableDictionary().set("NSLocalizedFailureReason", exception.what());
        error.userInfo.mutableDictionary().set(Error::kUnderlyingErrorKey, errorValue(underlying));
        failWithError(error);
    }
}

// ============================================================================================
// Reports on the main thread
// ============================================================================================

void HttpRequest::performOnMainThread(std::function<void()> block)
{
    // On the main thread the block runs at once and in order; from any other thread it is queued
    // there.
    if (pf::RunLoop::isMainThread())
        block();
    else
        pf::RunLoop::main().perform(std::move(block));
}

void HttpRequest::performReportOnMainThread(std::function<void()> block, bool blockWasSet)
{
    if (pf::RunLoop::isMainThread()) {
        block();
        return;
    }
    // The main loop is woken only when someone will hear the report: a set block, a queue or a
    // live delegate. Otherwise the block is queued without waking it.
    bool heard = blockWasSet;
    if (!heard) {
        std::lock_guard fields(delegatesLock_);
        heard = queue_ || !delegate_.expired();
    }
    if (heard)
        pf::RunLoop::main().perform(std::move(block));
    else
        pf::RunLoop::main().performWithoutWaking(std::move(block));
}

bool HttpRequest::answersDidReceiveData() const
{
    return didReceiveDataSelector_.answers();
}

bool HttpRequest::answersWillRedirect() const
{
    // A redirect waits for an answer if this request's selector answers or its queue's does.
    return willRedirectSelector_.answers() || (queue_ && queue_->answersWillRedirect());
}

void HttpRequest::requestFinished()
{
    // There is no success report after an error or for a HEAD probe.
    if (error_ || isHEADProbe())
        return;
    auto keep = self();
    performOnMainThread([keep] { keep->reportFinished(); });
}

void HttpRequest::reportFinished()
{
    reportEnd(didFinishSelector_, &HttpRequestDelegate::requestFinished, completionBlock_);
}

void HttpRequest::reportFailure()
{
    reportEnd(didFailSelector_, &HttpRequestDelegate::requestFailed, failureBlock_);
}

// The end of a request, told in order: the delegate (through the selector set for it, else its own
// operation), then the queue, then the block. Runs on the main thread.
void HttpRequest::reportEnd(const pf::Selector<HttpRequest&>& selector, void (HttpRequestDelegate::*operation)(HttpRequest&),
                            const Block& block)
{
    auto keep = self();
    // exchange makes the awaiting count drop once only, whichever runs first: this,
    // markAsFinished's deferred step or the destructor.
    if (awaitingEndReport_.exchange(false))
        changeRequestsInFlight(0, -1); // before the report, which may start the caller's next request
    // The delegate and queue are copied under the lock and called without it, so a report can call
    // this request's setters, which take the same lock.
    std::shared_ptr<HttpRequestDelegate> delegate;
    std::shared_ptr<HttpRequestQueue> queue;
    {
        std::lock_guard fields(delegatesLock_);
        delegate = delegate_.lock();
        queue = queue_;
    }
    // The selector is used only while its delegate is alive.
    if (delegate) {
        if (selector.isSet())
            selector(*this);
        else
            ((*delegate).*operation)(*this);
    }
    if (queue)
        ((*queue).*operation)(*this);
    if (block)
        block();
}

void HttpRequest::failWithError(std::optional<Error> error)
{
    auto keep = self();
    Locked lock(cancelledLock_);
    complete_ = true;
    // A failed request no longer asks for credentials nor waits for another's answer.
    leaveAskingLine();
    // Authentication and redirect-limit errors keep the connection. Any other error, a timeout for
    // example, removes it from the pool and drops the stream.
    if (error && error->code != AuthenticationErrorType && error->code != TooMuchRedirectionErrorType) {
        {
            Locked pool(shared().connectionsLock);
            if (connectionInfo_) {
                connectionInfo_->request.reset();
                std::erase(shared().pool, connectionInfo_);
            }
        }
        connectionCanBeReused_ = false;
        destroyReadStream();
    }
    // A reusable connection now expires persistentConnectionTimeoutSeconds_ from now; with 60 it
    // stays usable for another minute.
    if (connectionCanBeReused_ && connectionInfo_) {
        Locked pool(shared().connectionsLock);
        connectionInfo_->expires = Date::now().addingTimeInterval(persistentConnectionTimeoutSeconds_);
    }
    // A request already cancelled or already failed gets no second report.
    if (cancelled_ || error_)
        return;
    // With FallbackToCacheIfLoadFails and usable cached data, the failure is replaced by the
    // cached response.
    if (downloadCache_ && (cachePolicy_ & HttpCachePolicy::FallbackToCacheIfLoadFails)
        && downloadCache_->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
    }
    error_ = error;
    std::shared_ptr<HttpRequest> target = keep;
    // A probe's error is stored on the main request, and the failure is reported from there.
    if (auto main = mainRequest()) {
        Locked mainLock(main->cancelledLock_);
        main->error_ = error;
        target = main;
    } else if (!inProgress_ && !finished_ && error && error->code != RequestCancelledErrorType) {
        failureReportPending_ = true;
        return;
    }
    performOnMainThread([target] { target->reportFailure(); });
    if (inProgress_)
        markAsFinished();
}

// A failure from before the start, told now that the request has been started.
void HttpRequest::reportPendingFailure()
{
    if (!failureReportPending_)
        return;
    failureReportPending_ = false;
    auto keep = self();
    performOnMainThread([keep] { keep->reportFailure(); });
}

// The flags are changed under the lock; notifications and loop stops happen after it is released.
void HttpRequest::markAsFinished()
{
    auto keep = self();
    bool wasFinished;
    bool wasInProgress;
    {
        Locked lock(cancelledLock_);
        wasFinished = finished_;
        wasInProgress = inProgress_;
        inProgress_ = false;
        finished_ = true;
        if (inFlight_) {
            // Out of flight once the main thread has run the reports queued so far; this needs
            // no wake-up of its own.
            inFlight_ = false;
            // Running without waking places this after the reports already queued, so the counts
            // fall only once those reports are out.
            pf::RunLoop::main().performWithoutWaking([keep] { changeRequestsInFlight(-1, keep->awaitingEndReport_.exchange(false) ? -1 : 0); });
        }
    }
    // Only the flags that actually changed are announced.
    if (wasInProgress)
        didChangeValueForKey("isExecuting");
    if (!wasFinished)
        didChangeValueForKey("isFinished");
    // On the request thread the stopped loop restarts at once. For a synchronous caller, runInMode
    // returns and the caller rechecks complete_.
    pf::RunLoop::current().stop();
    // A synchronous request finished on another thread still wakes its caller, which waits in its
    // own loop until the request is complete.
    std::shared_ptr<pf::RunLoop> caller;
    {
        std::lock_guard fields(delegatesLock_);
        caller = synchronousLoop_;
    }
    if (caller && !caller->isCurrent())
        caller->perform([] { pf::RunLoop::current().stop(); }, { HttpRequestRunLoopMode });
}

void HttpRequest::cancel()
{
    auto keep = self();
    // Cancelling may be called from any thread; the work moves to the request loop so it does not
    // race the loading there.
    performOnRequestLoop([keep] { keep->cancelOnRequestThread(); });
}

void HttpRequest::cancelOnRequestThread()
{
    auto keep = self();
    {
        Locked lock(cancelledLock_);
        // A second cancel, or a cancel after completion, does nothing.
        if (cancelled_ || complete_)
            return;
        // failWithError returns early once cancelled_ is set, so the cancel error is reported
        // first and cancelled_ is set after.
        failWithError(cancelledError());
        complete_ = true;
        cancelLoad();
        cancelled_ = true;
    }
    didChangeValueForKey("isCancelled");
    // A login sheet shown or waiting for this request is of no use any more.
    if (authenticationNeeded_)
        pf::RunLoop::main().perform([keep] { HttpAuthenticationDialog::requestWasCancelled(keep); });
}

void HttpRequest::clearDelegatesAndCancel()
{
    {
        // Listeners and blocks are dropped before cancelling, so the cancel reaches no delegate,
        // queue or block.
        Locked lock(cancelledLock_);
        {
            std::lock_guard fields(delegatesLock_);
            delegate_.reset();
            queue_.reset();
            uploadProgressDelegate_.reset();
            downloadProgressDelegate_.reset();
        }
        releaseBlocksOnMainThread();
    }
    cancel();
}

void HttpRequest::releaseBlocksOnMainThread()
{
    // The blocks may hold objects that belong to the main thread: they are released there.
    auto blocks = std::make_shared<std::tuple<Block, HeadersBlock, Block, Block, ProgressBlock, ProgressBlock, SizeBlock,
                                              SizeBlock, DataBlock, Block, Block, Block>>(
        std::move(startedBlock_), std::move(headersReceivedBlock_), std::move(completionBlock_), std::move(failureBlock_),
        std::move(bytesReceivedBlock_), std::move(bytesSentBlock_), std::move(downloadSizeIncrementedBlock_),
        std::move(uploadSizeIncrementedBlock_), std::move(dataReceivedBlock_), std::move(authenticationNeededBlock_),
        std::move(proxyAuthenticationNeededBlock_), std::move(requestRedirectedBlock_));
    // Each member is set to null explicitly rather than relying on its moved-from state.
    startedBlock_ = nullptr;
    headersReceivedBlock_ = nullptr;
    completionBlock_ = nullptr;
    failureBlock_ = nullptr;
    bytesReceivedBlock_ = nullptr;
    bytesSentBlock_ = nullptr;
    downloadSizeIncrementedBlock_ = nullptr;
    uploadSizeIncrementedBlock_ = nullptr;
    dataReceivedBlock_ = nullptr;
    authenticationNeededBlock_ = nullptr;
    proxyAuthenticationNeededBlock_ = nullptr;
    requestRedirectedBlock_ = nullptr;
    // The last reference to the moved blocks is dropped on the main thread.
    performOnMainThread([blocks]() mutable { blocks.reset(); });
}

void HttpRequest::redirectToURL(const URL& url)
{
    {
        Locked lock(cancelledLock_);
        // The target is stored at once; the redirect itself runs on the request loop under the
        // lock.
        redirectURL_ = url;
    }
    auto keep = self();
    performOnRequestLoop([keep] {
        Locked lock(keep->cancelledLock_);
        keep->performRedirect();
    });
}

// ============================================================================================
// Results
// ============================================================================================

bool HttpRequest::isResponseCompressed() const
{
    Locked lock(cancelledLock_);
    if (!responseHeader_)
        return false;
    auto encoding = responseHeader_->headerField("Content-Encoding");
    // Any Content-Encoding containing "gzip" counts, "x-gzip" among them; "deflate" does not.
    return encoding && encoding->find("gzip") != std::string::npos;
}

std::optional<Data> HttpRequest::responseData() const
{
    Locked lock(cancelledLock_);
    // When inflating is deferred, compressed data is inflated on each call; otherwise the raw data
    // is returned as it is.
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_)
        return HttpDataDecompressor::uncompressData_error(rawResponseData_, nullptr);
    return rawResponseData_;
}

std::optional<std::string> HttpRequest::responseString() const
{
    // Gives nullopt when there is no data; otherwise decodes with responseEncoding_.
    auto data = responseData();
    if (!data)
        return std::nullopt;
    return pf::StringEncodings::stringWithData(*data, responseEncoding_);
}

void HttpRequest::parseStringEncodingFromHeaders()
{
    // The encoding starts as defaultResponseEncoding_ and is passed to the parser by pointer;
    // whatever it holds afterwards becomes responseEncoding_.
    pf::StringEncoding encoding = defaultResponseEncoding_;
    std::string mimeType;
    parseMimeType_andResponseEncoding_fromContentType(&mimeType, &encoding,
        responseHeader_ ? responseHeader_->headerField("Content-Type") : std::nullopt);
    responseEncoding_ = encoding;
}
