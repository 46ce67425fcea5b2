#include "net/http/HttpRequest.h"

#include "net/http/HttpDataCompressor.h"
#include "net/http/HttpInputStream.h"
#include "net/http/Reachability.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Thread.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/DeviceInfo.h"
#include "platform/net/MimeTypes.h"
#include "platform/net/NetErrors.h"
#include "platform/net/ProxyAutoConfig.h"
#include "platform/net/ProxySettings.h"
#include "platform/security/CredentialStorage.h"
#include "platform/security/ProtectionSpace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

using pf::Data;
using pf::Date;
using pf::Error;
using pf::HttpCookie;
using pf::URL;
using pf::Value;

namespace {

// Body files and download files are copied in chunks of this size.
constexpr size_t kFileChunkSize = 262144;
// Redirects followed before the request fails.
constexpr int kMaxRedirects = 5;
// The status timer's period.
constexpr double kStatusTimerInterval = 0.25;
// The activity indicator stays up this long after the last request, so back-to-back requests do
// not make it flicker.
constexpr double kActivityIndicatorHideDelay = 0.5;
// The mobile-network budget, bytes per second.
constexpr std::uint32_t kWWANBandwidthLimit = 14800;

using Locked = std::lock_guard<pf::RecursiveLock>;

// What every request shares. Made once, never destroyed (the network thread outlives static
// destruction).
struct ClassState {
    pf::RecursiveLock connectionsLock;
    std::vector<std::shared_ptr<HttpConnectionInfo>> pool;
    std::int64_t nextConnectionID = 0;
    std::uint32_t nextRequestID = 0;
    int runningRequestCount = 0;
    bool shouldUpdateNetworkActivityIndicator = true;
    bool networkActivityIndicatorVisible = false;

    pf::RecursiveLock progressLock;

    std::mutex bandwidthLock;
    std::uint32_t maxBandwidthPerSecond = 0;
    std::uint32_t bandwidthUsedInLastSecond = 0;
    std::optional<Date> bandwidthMeasurementDate;
    std::vector<std::uint32_t> bandwidthUsageTracker;
    std::uint32_t averageBandwidthUsedPerSecond = 0;
    std::optional<Date> throttleWakeUpTime;
    bool isBandwidthThrottledForWWAN = false;
    bool shouldThrottleBandwidthOnlyForWWAN = false;
    std::shared_ptr<Reachability> internetReachability;
    std::optional<pf::NotificationCenter::ObserverToken> reachabilityObserver;

    pf::RecursiveLock sessionCookiesLock;
    std::vector<HttpCookie> sessionCookies;
    pf::RecursiveLock sessionCredentialsLock;
    std::vector<HttpRequest::SessionCredentials> sessionCredentials;
    std::vector<HttpRequest::SessionCredentials> sessionProxyCredentials;

    std::mutex settingsLock;
    std::shared_ptr<HttpCacheDelegate> defaultCache;
    double defaultTimeOutSeconds = 10.0;
};

ClassState& shared()
{
    static ClassState* state = new ClassState;
    return *state;
}

// Called with the bandwidth lock held.
bool throttledLocked(const ClassState& s)
{
    return s.isBandwidthThrottledForWWAN || (!s.shouldThrottleBandwidthOnlyForWWAN && s.maxBandwidthPerSecond);
}

Value errorValue(const Error& error)
{
    return Value::makeDictionary({ { "domain", error.domain }, { "code", error.code }, { "userInfo", error.userInfo } });
}

Error errorWithUnderlying(long code, std::string description, const std::optional<Error>& underlying)
{
    Error error = HttpRequest::makeError(code, std::move(description));
    if (underlying)
        error.userInfo.mutableDictionary().set(Error::kUnderlyingErrorKey, errorValue(*underlying));
    return error;
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string urlString(const std::optional<URL>& url)
{
    return url ? url->absoluteString() : std::string();
}

HttpRequest::Credentials makeCredentials(const std::string& user, const std::string& password,
    const std::optional<std::string>& domain = std::nullopt)
{
    pf::Dictionary dictionary;
    dictionary.set(HttpAuthenticationUsernameKey, user);
    dictionary.set(HttpAuthenticationPasswordKey, password);
    if (domain)
        dictionary.set(HttpAuthenticationAccountDomainKey, *domain);
    return std::make_shared<const Value>(Value(std::move(dictionary)));
}

// The integer at the start of `text` (after blanks), 0 when there is none, as a scanner reads it.
long long scanInteger(std::string_view text)
{
    std::string copy(text.substr(0, 32));
    return std::strtoll(copy.c_str(), nullptr, 10);
}

std::optional<std::uint64_t> fileSize(const std::string& path, Error* error)
{
    auto attributes = pf::FileManager::attributesOfItem(path, error);
    if (!attributes)
        return std::nullopt;
    return attributes->size;
}

} // namespace

// ============================================================================================
// Creation
// ============================================================================================

HttpRequest::HttpRequest(std::optional<URL> url)
{
    runLoopMode_ = pf::kDefaultRunLoopMode;
    timeOutSeconds_ = defaultTimeOutSeconds();
    setURL(std::move(url));
    downloadCache_ = defaultCache();
}

HttpRequest::~HttpRequest()
{
    // The loading is undone without reports: nobody can hear about this request any more.
    if (statusTimer_)
        statusTimer_->invalidate();
    if (readStream_) {
        if (readStreamIsScheduled_) {
            Locked pool(shared().connectionsLock);
            --shared().runningRequestCount;
        }
        if (!connectionCanBeReused_)
            readStream_->close();
    }
    closeDownloadFiles();
    if (postBodyWriteStream_)
        std::fclose(postBodyWriteStream_);
    std::vector<std::string> leftovers { temporaryUncompressedDataDownloadPath_ };
    if (!allowResumeForFileDownloads_)
        leftovers.push_back(temporaryFileDownloadPath_);
    if (didCreateTemporaryPostDataFile_) {
        leftovers.push_back(postBodyFilePath_);
        leftovers.push_back(compressedPostBodyFilePath_);
    }
    for (const std::string& path : leftovers)
        if (!path.empty() && pf::FileManager::fileExists(path))
            pf::FileManager::removeItem(path);
    releaseBlocksOnMainThread();
}

std::shared_ptr<HttpRequest> HttpRequest::initWithURL(std::optional<URL> url)
{
    return std::make_shared<HttpRequest>(std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL(std::optional<URL> url)
{
    return initWithURL(std::move(url));
}

std::shared_ptr<HttpRequest> HttpRequest::requestWithURL_usingCache(std::optional<URL> url, std::shared_ptr<HttpCacheDelegate> cache)
{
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
    return std::static_pointer_cast<HttpRequest>(shared_from_this());
}

std::shared_ptr<HttpRequest> HttpRequest::copy() const
{
    auto r = initWithURL(url());
    r->delegate_ = delegate_;
    r->requestMethod_ = requestMethod_;
    r->postBody_ = postBody_;
    r->shouldStreamPostDataFromDisk_ = shouldStreamPostDataFromDisk_;
    r->postBodyFilePath_ = postBodyFilePath_;
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    r->useCookiePersistence_ = useCookiePersistence_;
    r->useSessionPersistence_ = useSessionPersistence_;
    r->allowCompressedResponse_ = allowCompressedResponse_;
    r->downloadDestinationPath_ = downloadDestinationPath_;
    r->temporaryFileDownloadPath_ = temporaryFileDownloadPath_;
    r->username_ = username_;
    r->password_ = password_;
    r->domain_ = domain_;
    r->proxyHost_ = proxyHost_;
    r->proxyPort_ = proxyPort_;
    r->proxyType_ = proxyType_;
    r->uploadProgressDelegate_ = uploadProgressDelegate_;
    r->downloadProgressDelegate_ = downloadProgressDelegate_;
    r->shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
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
    return r;
}

std::shared_ptr<HttpRequest> HttpRequest::HEADRequest()
{
    auto r = initWithURL(url());
    r->requestHeaders_ = requestHeaders_;
    r->requestCookies_ = requestCookies_;
    r->useCookiePersistence_ = useCookiePersistence_;
    r->useSessionPersistence_ = useSessionPersistence_;
    r->allowCompressedResponse_ = allowCompressedResponse_;
    r->username_ = username_;
    r->password_ = password_;
    r->domain_ = domain_;
    r->proxyHost_ = proxyHost_;
    r->proxyPort_ = proxyPort_;
    r->proxyType_ = proxyType_;
    r->shouldPresentAuthenticationDialog_ = shouldPresentAuthenticationDialog_;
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
    r->mainRequest_ = self();
    r->requestMethod_ = "HEAD";
    return r;
}

// ============================================================================================
// Accessors with side effects
// ============================================================================================

std::optional<URL> HttpRequest::url() const
{
    Locked lock(cancelledLock_);
    return url_;
}

void HttpRequest::setURL(std::optional<URL> url)
{
    Locked lock(cancelledLock_);
    if (url == url_)
        return;
    url_ = std::move(url);
    request_.reset();
    redirectURL_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
}

std::shared_ptr<HttpRequestDelegate> HttpRequest::delegate() const
{
    Locked lock(cancelledLock_);
    return delegate_.lock();
}

void HttpRequest::setDelegate(std::weak_ptr<HttpRequestDelegate> delegate)
{
    Locked lock(cancelledLock_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<HttpRequestQueue> HttpRequest::queue() const
{
    Locked lock(cancelledLock_);
    return queue_;
}

void HttpRequest::setQueue(std::shared_ptr<HttpRequestQueue> queue)
{
    Locked lock(cancelledLock_);
    queue_ = std::move(queue);
}

std::shared_ptr<HttpProgressDelegate> HttpRequest::uploadProgressDelegate() const
{
    Locked lock(cancelledLock_);
    return uploadProgressDelegate_.lock();
}

void HttpRequest::setUploadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate)
{
    Locked lock(cancelledLock_);
    uploadProgressDelegate_ = std::move(delegate);
}

std::shared_ptr<HttpProgressDelegate> HttpRequest::downloadProgressDelegate() const
{
    Locked lock(cancelledLock_);
    return downloadProgressDelegate_.lock();
}

void HttpRequest::setDownloadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate)
{
    Locked lock(cancelledLock_);
    downloadProgressDelegate_ = std::move(delegate);
}

void HttpRequest::addRequestHeader_value(const std::string& name, const std::string& value)
{
    if (!requestHeaders_.isDictionary())
        requestHeaders_ = Value(pf::Dictionary {});
    requestHeaders_.mutableDictionary().set(name, value);
}

Value HttpRequest::responseHeaders() const
{
    Locked lock(cancelledLock_);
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
    Locked lock(shared().connectionsLock);
    return connectionInfo_ ? connectionInfo_->id : 0;
}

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

namespace {

Error timedOutError() { return HttpRequest::makeError(RequestTimedOutErrorType, "The request timed out"); }
Error authenticationError() { return HttpRequest::makeError(AuthenticationErrorType, "Authentication needed"); }
Error cancelledError() { return HttpRequest::makeError(RequestCancelledErrorType, "The request was cancelled"); }
Error badURLError() { return HttpRequest::makeError(UnableToCreateRequestErrorType, "Unable to create request (bad url?)"); }
Error tooManyRedirectsError() { return HttpRequest::makeError(TooMuchRedirectionErrorType, "The request failed because it redirected too many times"); }

} // namespace

// ============================================================================================
// Threads and starting
// ============================================================================================

pf::OperationQueue& HttpRequest::sharedQueue()
{
    static pf::OperationQueue* queue = [] {
        auto q = new pf::OperationQueue;
        q->setMaxConcurrentOperationCount(4);
        q->setName("HttpRequest");
        return q;
    }();
    return *queue;
}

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
    sharedQueue().addOperation(self());
}

void HttpRequest::start()
{
    {
        Locked lock(cancelledLock_);
        inProgress_ = true;
    }
    didChangeValueForKey("isExecuting");
    auto keep = self();
    threadForRequest(this).perform([keep] { keep->main(); }, { pf::kDefaultRunLoopMode });
}

void HttpRequest::startSynchronous()
{
    {
        Locked lock(cancelledLock_);
        runLoopMode_ = HttpRequestRunLoopMode;
        inProgress_ = true;
        if (cancelled_ || complete_) {
            inProgress_ = false;
            return;
        }
    }
    main();
    auto& loop = pf::RunLoop::current();
    for (;;) {
        {
            Locked lock(cancelledLock_);
            if (complete_)
                break;
        }
        loop.runInMode(HttpRequestRunLoopMode, 1e9, false);
    }
    Locked lock(cancelledLock_);
    inProgress_ = false;
}

void HttpRequest::main()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    try {
        // Background tasks: a desktop process keeps running when its window is hidden, so a
        // request needs no background task to finish.
        if (error_) {
            complete_ = true;
            markAsFinished();
            return;
        }
        complete_ = false;
        didUseCachedResponse_ = false;
        if (!url_ || !url_->host() || url_->host()->empty()
            || (lowercase(url_->scheme()) != "http" && lowercase(url_->scheme()) != "https")) {
            failWithError(badURLError());
            return;
        }
        if (!isHEADProbe()) {
            buildPostBody();
            if (error_)
                return; // the body could not be built: the request has failed
        }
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
            if (cachePolicy_ == 0)
                cachePolicy_ = downloadCache_->defaultCachePolicy();
            if (downloadCache_->canUseCachedDataForRequest(*this)) {
                useDataFromCache();
                return;
            }
            if (cachePolicy_ & (HttpCachePolicy::AskServerIfModifiedWhenStale | HttpCachePolicy::AskServerIfModified)) {
                if (auto cached = downloadCache_->cachedResponseHeadersForURL(*url_)) {
                    if ((*cached)["Etag"].isString())
                        addRequestHeader_value("If-None-Match", (*cached)["Etag"].string());
                    if ((*cached)["Last-Modified"].isString())
                        addRequestHeader_value("If-Modified-Since", (*cached)["Last-Modified"].string());
                }
            }
        }
        applyAuthorizationHeader();
        if (requestHeaders_.isDictionary())
            for (const auto& [name, value] : requestHeaders_.dictionary())
                request_->setHeaderField(name, value.stringValue());
        startRequest();
    } catch (const std::exception& exception) {
        int status = 0;
        const char* mangled = typeid(exception).name();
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
    if (pf::RunLoop::isMainThread())
        block();
    else
        pf::RunLoop::main().perform(std::move(block));
}

bool HttpRequest::answersDidReceiveData() const
{
    return didReceiveDataSelector_.answers();
}

bool HttpRequest::answersWillRedirect() const
{
    return willRedirectSelector_.answers() || (queue_ && queue_->answersWillRedirect());
}

void HttpRequest::requestFinished()
{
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
    std::shared_ptr<HttpRequestDelegate> delegate;
    std::shared_ptr<HttpRequestQueue> queue;
    {
        Locked lock(cancelledLock_);
        delegate = delegate_.lock();
        queue = queue_;
    }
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
    if (connectionCanBeReused_ && connectionInfo_) {
        Locked pool(shared().connectionsLock);
        connectionInfo_->expires = Date::now().addingTimeInterval(persistentConnectionTimeoutSeconds_);
    }
    if (cancelled_ || error_)
        return;
    if (downloadCache_ && (cachePolicy_ & HttpCachePolicy::FallbackToCacheIfLoadFails)
        && downloadCache_->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
    }
    error_ = error;
    std::shared_ptr<HttpRequest> target = keep;
    if (auto main = mainRequest()) {
        Locked mainLock(main->cancelledLock_);
        main->error_ = error;
        target = main;
    }
    performOnMainThread([target] { target->reportFailure(); });
    if (inProgress_)
        markAsFinished();
}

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
    }
    if (wasInProgress)
        didChangeValueForKey("isExecuting");
    if (!wasFinished)
        didChangeValueForKey("isFinished");
    pf::RunLoop::current().stop();
}

void HttpRequest::cancel()
{
    auto keep = self();
    threadForRequest(this).perform([keep] { keep->cancelOnRequestThread(); }, { pf::kRunLoopCommonModes });
}

void HttpRequest::cancelOnRequestThread()
{
    auto keep = self();
    {
        Locked lock(cancelledLock_);
        if (cancelled_ || complete_)
            return;
        failWithError(cancelledError());
        complete_ = true;
        cancelLoad();
        cancelled_ = true;
    }
    didChangeValueForKey("isCancelled");
}

void HttpRequest::clearDelegatesAndCancel()
{
    {
        Locked lock(cancelledLock_);
        delegate_.reset();
        queue_.reset();
        uploadProgressDelegate_.reset();
        downloadProgressDelegate_.reset();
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
    performOnMainThread([blocks]() mutable { blocks.reset(); });
}

void HttpRequest::redirectToURL(const URL& url)
{
    {
        Locked lock(cancelledLock_);
        redirectURL_ = url;
    }
    auto keep = self();
    threadForRequest(this).perform([keep] {
        Locked lock(keep->cancelledLock_);
        keep->performRedirect();
    }, { pf::kRunLoopCommonModes });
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
    return encoding && encoding->find("gzip") != std::string::npos;
}

std::optional<Data> HttpRequest::responseData() const
{
    Locked lock(cancelledLock_);
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses_)
        return HttpDataDecompressor::uncompressData_error(rawResponseData_, nullptr);
    return rawResponseData_;
}

std::optional<std::string> HttpRequest::responseString() const
{
    auto data = responseData();
    if (!data)
        return std::nullopt;
    return pf::StringEncodings::stringWithData(*data, responseEncoding_);
}

void HttpRequest::parseStringEncodingFromHeaders()
{
    pf::StringEncoding encoding = defaultResponseEncoding_;
    std::string mimeType;
    parseMimeType_andResponseEncoding_fromContentType(&mimeType, &encoding,
        responseHeader_ ? responseHeader_->headerField("Content-Type") : std::nullopt);
    responseEncoding_ = encoding;
}

// ============================================================================================
// Headers
// ============================================================================================

void HttpRequest::buildRequestHeaders()
{
    if (haveBuiltRequestHeaders_)
        return;
    haveBuiltRequestHeaders_ = true;
    if (auto main = mainRequest()) {
        Locked lock(main->cancelledLock_);
        if (main->requestHeaders_.isDictionary())
            for (const auto& [name, value] : main->requestHeaders_.dictionary())
                addRequestHeader_value(name, value.stringValue());
        return;
    }
    applyCookieHeader();
    if (!requestHeaders_["User-Agent"].isString()) {
        if (auto agent = defaultUserAgentString())
            addRequestHeader_value("User-Agent", *agent);
    }
    if (allowCompressedResponse_)
        addRequestHeader_value("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody_)
        addRequestHeader_value("Content-Encoding", "gzip");
    updatePartialDownloadSize();
    if (partialDownloadSize_ != 0)
        addRequestHeader_value("Range", pf::format("bytes=%llu-", (unsigned long long)partialDownloadSize_));
}

void HttpRequest::applyCookieHeader()
{
    if (useCookiePersistence_) {
        for (const auto& cookie : pf::CookieStorage::sharedHTTPCookieStorage().cookiesForURL(urlString(url_)))
            requestCookies_.push_back(cookie);
    }
    std::vector<HttpCookie> cookies;
    if (auto main = mainRequest())
        cookies = main->requestCookies();
    else
        cookies = requestCookies_;
    if (cookies.empty())
        return;
    std::string header = cookies[0].name + "=" + cookies[0].value;
    for (size_t i = 1; i < cookies.size(); ++i)
        header += "; " + cookies[i].name + "=" + cookies[i].value;
    addRequestHeader_value("Cookie", header);
}

// ============================================================================================
// Connection
// ============================================================================================

void HttpRequest::startRequest()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (cancelled_)
        return;
    if (!error_ && !isHEADProbe()) {
        performOnMainThread([keep] {
            std::shared_ptr<HttpRequestDelegate> delegate = keep->delegate();
            std::shared_ptr<HttpRequestQueue> queue = keep->queue();
            if (delegate) {
                if (keep->didStartSelector_.isSet())
                    keep->didStartSelector_(*keep);
                else
                    delegate->requestStarted(*keep);
            }
            if (queue)
                queue->requestStarted(*keep);
            if (keep->startedBlock_)
                keep->startedBlock_();
        });
    }
    downloadComplete_ = false;
    complete_ = false;
    totalBytesRead_ = 0;
    lastBytesRead_ = 0;
    if (redirectCount_ == 0)
        originalURL_ = url_;
    if (lastBytesSent_ != 0)
        removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    contentLength_ = 0;
    responseHeader_.reset();
    if (downloadDestinationPath_.empty())
        rawResponseData_.clear();
    readStreamIsScheduled_ = false;

    // The body stream.
    postBodyReadStream_.reset();
    if (shouldStreamPostDataFromDisk_ && !postBodyFilePath_.empty() && pf::FileManager::fileExists(postBodyFilePath_)) {
        bool compressed = !compressedPostBodyFilePath_.empty() && pf::FileManager::fileExists(compressedPostBodyFilePath_);
        postBodyReadStream_ = HttpInputStream::inputStreamWithFileAtPath_request(compressed ? compressedPostBodyFilePath_ : postBodyFilePath_, keep);
    } else if (!postBody_.empty()) {
        bool compressed = shouldCompressRequestBody_ && !compressedPostBody_.empty();
        postBodyReadStream_ = HttpInputStream::inputStreamWithData_request(compressed ? compressedPostBody_ : postBody_, keep);
    }
    if (!request_)
        request_ = pf::HttpMessage::request(requestMethod_, urlString(url_), useHTTPVersionOne_ ? pf::kHTTPVersion1_0 : pf::kHTTPVersion1_1);
    std::shared_ptr<pf::HttpReadStream> stream = postBodyReadStream_
        ? pf::HttpReadStream::streamForStreamedHTTPRequest(*request_, postBodyReadStream_->stream())
        : pf::HttpReadStream::streamForHTTPRequest(*request_);
    if (!stream) {
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }

    if (lowercase(url_->scheme()) == "https") {
        pf::TlsSettings tls;
        tls.validatesCertificateChain = validatesSecureCertificate_;
        if (clientCertificateIdentity_) {
            tls.clientIdentity = clientCertificateIdentity_;
            tls.clientCertificateChain = clientCertificates_;
        }
        stream->setTlsSettings(tls);
    }

    // The proxy: the request's own, else a proxy script's, else the system settings'.
    if (proxyHost_.empty() && proxyPort_ == 0) {
        std::optional<std::vector<pf::ProxyDescription>> proxies;
        if (PACurl_) {
            proxies = proxiesForURL_fromPAC(*url_, *PACurl_);
        } else {
            proxies = pf::ProxySettings::systemProxySettings().proxiesForURL(url_->absoluteString());
            if (!proxies->empty() && (*proxies)[0].type == pf::kProxyTypeAutoConfigurationURL) {
                auto script = URL::URLWithString((*proxies)[0].autoConfigurationURL);
                proxies = script ? proxiesForURL_fromPAC(*url_, *script) : std::nullopt;
            }
        }
        if (!proxies) {
            failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to obtain information on proxy servers needed for request"));
            return;
        }
        if (!proxies->empty() && !(*proxies)[0].isDirect()) {
            proxyHost_ = (*proxies)[0].host;
            proxyPort_ = (*proxies)[0].port;
            proxyType_ = (*proxies)[0].type;
        }
    }
    if (!proxyHost_.empty() && proxyPort_ != 0) {
        if (proxyType_.empty())
            proxyType_ = pf::kProxyTypeHTTP;
        pf::ProxyDescription proxy;
        proxy.type = proxyType_ == pf::kProxyTypeSOCKS ? pf::kProxyTypeSOCKS : pf::kProxyTypeHTTP;
        proxy.host = proxyHost_;
        proxy.port = proxyPort_;
        stream->setProxy(proxy);
    }

    // A persistent connection: the request's own from before a redirect or retry, else the last
    // idle one to the same host, scheme and port, else a new one.
    expirePersistentConnections();
    std::shared_ptr<pf::HttpReadStream> oldStream;
    {
        Locked pool(shared().connectionsLock);
        auto host = url_->host().value_or("");
        const std::string scheme = url_->scheme();
        const int port = url_->port().value_or(0);
        if (host.empty() || scheme.empty()) {
            connectionInfo_.reset();
            shouldAttemptPersistentConnection_ = false;
        }
        if (shouldAttemptPersistentConnection_) {
            if (connectionInfo_) {
                bool expired = connectionInfo_->expires && *connectionInfo_->expires <= Date::now();
                bool sameTarget = connectionInfo_->host == host && connectionInfo_->scheme == scheme && connectionInfo_->port == port;
                if (expired)
                    std::erase(shared().pool, connectionInfo_);
                if (expired || !sameTarget)
                    connectionInfo_.reset();
            }
            if (!connectionInfo_) {
                for (const auto& entry : shared().pool)
                    if (!entry->request && entry->host == host && entry->scheme == scheme && entry->port == port)
                        connectionInfo_ = entry;
            }
            if (connectionInfo_) {
                oldStream = connectionInfo_->stream;
            } else {
                connectionInfo_ = std::make_shared<HttpConnectionInfo>();
                connectionInfo_->id = ++shared().nextConnectionID;
                connectionInfo_->host = host;
                connectionInfo_->port = port;
                connectionInfo_->scheme = scheme;
                shared().pool.push_back(connectionInfo_);
            }
            if (requestID_ == 0)
                requestID_ = ++shared().nextRequestID;
            connectionInfo_->request = requestID_;
            connectionInfo_->expires.reset();
            connectionInfo_->stream = stream;
            stream->setAttemptPersistentConnection(true);
            stream->setStreamID(connectionInfo_->id);
        }
    }
    readStream_ = stream;

    {
        bool wait = false;
        {
            std::lock_guard bandwidth(shared().bandwidthLock);
            wait = throttledLocked(shared()) && shared().throttleWakeUpTime && *shared().throttleWakeUpTime > Date::now();
        }
        if (!readStreamIsScheduled_ && !wait)
            scheduleReadStream();
    }
    std::weak_ptr<HttpRequest> weak = keep;
    stream->setClient(pf::HttpReadStream::HasBytesAvailable | pf::HttpReadStream::ErrorOccurred | pf::HttpReadStream::EndEncountered,
        [weak](pf::HttpReadStream&, pf::HttpReadStream::Event event) {
            if (auto request = weak.lock())
                request->handleNetworkEvent(event);
        });
    bool opened = stream->open();
    if (oldStream && oldStream != stream)
        oldStream->close();
    if (readStream_ != stream || complete_)
        return; // the stream failed at once and the failure has been handled
    if (!opened) {
        connectionCanBeReused_ = false;
        destroyReadStream();
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
        return;
    }
    if (!isHEADProbe()) {
        if (shouldResetUploadProgress_) {
            incrementUploadSizeBy(showAccurateProgress_ ? std::int64_t(postLength_) : 1);
            updateProgressIndicator(&HttpRequest::uploadProgressDelegate_, 0, 1);
        }
        if (shouldResetDownloadProgress_ && partialDownloadSize_ == 0)
            updateProgressIndicator(&HttpRequest::downloadProgressDelegate_, 0, 1);
    }
    lastActivityTime_ = Date::now();
    auto timer = pf::Timer::timerWithTimeInterval(kStatusTimerInterval, true, [weak](pf::Timer&) {
        if (auto request = weak.lock())
            request->updateStatus();
    });
    setStatusTimer(timer);
    pf::RunLoop::current().addTimer(timer, runLoopMode_);
}

void HttpRequest::setStatusTimer(std::shared_ptr<pf::Timer> timer)
{
    if (statusTimer_ && statusTimer_ != timer)
        statusTimer_->invalidate();
    statusTimer_ = std::move(timer);
}

void HttpRequest::scheduleReadStream()
{
    if (!readStream_ || readStreamIsScheduled_)
        return;
    {
        Locked pool(shared().connectionsLock);
        ++shared().runningRequestCount;
        if (shared().shouldUpdateNetworkActivityIndicator)
            showNetworkActivityIndicator();
    }
    lastActivityTime_ = Date::now();
    readStreamLoop_ = &pf::RunLoop::current();
    readStream_->scheduleInRunLoop(*readStreamLoop_, runLoopMode_);
    readStreamIsScheduled_ = true;
    announceWaitingBytes();
}

void HttpRequest::announceWaitingBytes()
{
    // What arrived before a pause (bytes, or the end once they were read) is announced again: a
    // stream whose response is already complete has no socket left to wake it. One chunk is read
    // per pass, so other requests and the status timer get their turn.
    if (!readStream_ || !(readStream_->hasBytesAvailable() || readStream_->streamStatus() == pf::HttpReadStream::Status::AtEnd))
        return;
    std::weak_ptr<HttpRequest> weak = self();
    std::weak_ptr<pf::HttpReadStream> stream = readStream_;
    readStreamLoop_->perform([weak, stream] {
        auto request = weak.lock();
        if (!request)
            return;
        Locked lock(request->cancelledLock_);
        auto current = request->readStream_;
        if (!current || stream.lock() != current || !request->readStreamIsScheduled_)
            return;
        if (current->hasBytesAvailable()) {
            request->handleNetworkEvent(pf::HttpReadStream::HasBytesAvailable);
            if (request->readStream_ == current && request->readStreamIsScheduled_)
                request->announceWaitingBytes();
        } else if (current->streamStatus() == pf::HttpReadStream::Status::AtEnd) {
            request->handleNetworkEvent(pf::HttpReadStream::EndEncountered);
        }
    }, { runLoopMode_ });
}

void HttpRequest::unscheduleReadStream()
{
    if (!readStream_ || !readStreamIsScheduled_)
        return;
    {
        Locked pool(shared().connectionsLock);
        --shared().runningRequestCount;
        if (shared().runningRequestCount == 0 && shared().shouldUpdateNetworkActivityIndicator)
            performOnMainThread([] { hideNetworkActivityIndicatorAfterDelay(); });
    }
    if (readStreamLoop_)
        readStream_->unscheduleFromRunLoop(*readStreamLoop_, runLoopMode_);
    readStreamIsScheduled_ = false;
}

void HttpRequest::destroyReadStream()
{
    if (!readStream_)
        return;
    unscheduleReadStream();
    if (!connectionCanBeReused_)
        readStream_->close();
    readStream_.reset();
}

void HttpRequest::cancelLoad()
{
    destroyReadStream();
    if (postBodyReadStream_) {
        postBodyReadStream_->close();
        postBodyReadStream_.reset();
    }
    if (downloadDestinationPath_.empty() && temporaryFileDownloadPath_.empty()) {
        rawResponseData_.clear();
    } else {
        closeDownloadFiles();
        if (!allowResumeForFileDownloads_)
            removeTemporaryDownloadFile();
        removeTemporaryUncompressedDownloadFile();
    }
    if (!authenticationNeeded_ && didCreateTemporaryPostDataFile_) {
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
        didCreateTemporaryPostDataFile_ = false;
    }
    responseHeader_.reset();
}

void HttpRequest::expirePersistentConnections()
{
    Locked pool(shared().connectionsLock);
    Date now = Date::now();
    std::erase_if(shared().pool, [&](const std::shared_ptr<HttpConnectionInfo>& entry) {
        if (entry->request || (entry->expires && *entry->expires > now))
            return false;
        if (entry->stream)
            entry->stream->close();
        return true;
    });
}

std::vector<HttpConnectionInfo> HttpRequest::connectionPool()
{
    Locked pool(shared().connectionsLock);
    std::vector<HttpConnectionInfo> copies;
    for (const auto& entry : shared().pool)
        copies.push_back(*entry);
    return copies;
}

// ============================================================================================
// Stream events
// ============================================================================================

void HttpRequest::handleNetworkEvent(pf::HttpReadStream::Event event)
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (complete_ || cancelled_)
        return;
    if (event == pf::HttpReadStream::HasBytesAvailable)
        handleBytesAvailable();
    else if (event == pf::HttpReadStream::EndEncountered)
        handleStreamComplete();
    else if (event == pf::HttpReadStream::ErrorOccurred)
        handleStreamError();
    performThrottling();

    if (downloadComplete_ && needsRedirect_) {
        if (answersWillRedirect() && redirectURL_) {
            URL target = *redirectURL_;
            redirectURL_.reset();
            if (!error_ && !isHEADProbe()) {
                performOnMainThread([keep, target] {
                    std::shared_ptr<HttpRequestQueue> queue = keep->queue();
                    bool asked = false;
                    if (keep->delegate() && keep->willRedirectSelector_.answers())
                        asked = keep->willRedirectSelector_(*keep, target);
                    if (queue && queue->answersWillRedirect()) {
                        queue->request_willRedirectToURL(*keep, target);
                        asked = true;
                    }
                    // Nobody is left to decide (the receiver went away meanwhile): the redirect
                    // is followed rather than leaving the request waiting for ever.
                    if (!asked)
                        keep->redirectToURL(target);
                });
            } else {
                redirectURL_ = target;
                performRedirect();
            }
        } else {
            performRedirect();
        }
    } else if (downloadComplete_ && authenticationNeeded_) {
        attemptToApplyCredentialsAndResume();
    }
}

void HttpRequest::handleBytesAvailable()
{
    auto keep = self();
    if (!responseHeader_) {
        readResponseHeaders();
        if (complete_ || !readStream_ || !readStream_->hasBytesAvailable())
            return;
    }
    size_t size = 16384;
    if (contentLength_ > 262144)
        size = 262144;
    else if (contentLength_ > 65536)
        size = 65536;
    {
        std::lock_guard bandwidth(shared().bandwidthLock);
        auto& s = shared();
        if (throttledLocked(s) && s.maxBandwidthPerSecond) {
            std::int64_t remaining = std::int64_t(s.maxBandwidthPerSecond) - std::int64_t(s.bandwidthUsedInLastSecond);
            if (remaining < 0)
                size = 1;
            else if (size_t(remaining / 4) < size)
                size = size_t(remaining / 4);
            size = std::max<size_t>(size, 1);
        }
    }
    thread_local std::vector<std::uint8_t> buffer(262144);
    long count = readStream_->read(buffer.data(), size);
    if (count < 0) {
        handleStreamError();
        return;
    }
    if (count == 0)
        return;

    std::optional<Data> inflated;
    if (isResponseCompressed() && !shouldWaitToInflateCompressedResponses_) {
        if (!dataDecompressor_)
            dataDecompressor_ = HttpDataDecompressor::decompressor();
        Error inflateError;
        auto out = dataDecompressor_->uncompressBytes_length_error(buffer.data(), size_t(count), &inflateError);
        if (!inflateError.domain.empty()) {
            failWithError(inflateError);
            cancelLoad();
            return;
        }
        inflated = out.value_or(Data {});
    }
    totalBytesRead_ += std::uint64_t(count);
    lastActivityTime_ = Date::now();
    incrementBandwidthUsedInLastSecond(std::uint32_t(count));

    // The body of a redirect response is not written into a resumable file.
    if (needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_)
        return;

    if (dataReceivedBlock_ || answersDidReceiveData()) {
        Data chunk = inflated ? std::move(*inflated) : Data(buffer.begin(), buffer.begin() + count);
        performOnMainThread([keep, chunk = std::move(chunk)] {
            if (keep->delegate() && keep->didReceiveDataSelector_.answers())
                keep->didReceiveDataSelector_(*keep, chunk);
            if (keep->dataReceivedBlock_)
                keep->dataReceivedBlock_(chunk);
        });
    } else if (!downloadDestinationPath_.empty()) {
        writeDownloadChunk(buffer.data(), size_t(count), inflated);
    } else if (inflated) {
        rawResponseData_.insert(rawResponseData_.end(), inflated->begin(), inflated->end());
    } else {
        rawResponseData_.insert(rawResponseData_.end(), buffer.begin(), buffer.begin() + count);
    }
}

void HttpRequest::readResponseHeaders()
{
    auto keep = self();
    authenticationNeeded_ = 0;
    if (!readStream_)
        return;
    auto head = readStream_->responseHeader();
    if (!head || !head->isHeaderComplete())
        return;
    responseHeader_ = head;
    responseStatusCode_ = head->statusCode();
    const pf::HttpHeaders& fields = head->headers();

    if (downloadCache_ && downloadCache_->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        downloadCache_->storeResponseForRequest_maxAge(*this, secondsToCache_);
        destroyReadStream(); // the stream's work is done: it is not left scheduled
        return;
    }
    if (responseStatusCode_ == 401)
        authenticationNeeded_ = 1;
    else if (responseStatusCode_ == 407)
        authenticationNeeded_ = 2;

    // The exchange's authentication objects see every response: a success ends their exchange,
    // a repeated challenge tells whether the credentials were refused.
    for (auto* authentication : { &requestAuthentication_, &proxyAuthentication_ })
        if (*authentication)
            (*authentication)->updateFromResponse({ responseStatusCode_, fields.fields() });
    if (!authenticationNeeded_ && !requestAuthentication_ && !username_.empty() && !password_.empty() && useSessionPersistence_) {
        SessionCredentials entry;
        entry.credentials = makeCredentials(username_, password_);
        entry.url = url_;
        entry.authenticationScheme = pf::kAuthenticationMethodBasic;
        storeAuthenticationCredentialsInSessionStore(std::move(entry));
    }
    parseStringEncodingFromHeaders();

    responseCookies_ = HttpCookie::cookiesWithResponseHeaderFields(fields, urlString(url_));
    if (useCookiePersistence_) {
        pf::CookieStorage::sharedHTTPCookieStorage().setCookies_forURL_mainDocumentURL(responseCookies_, urlString(url_), "");
        for (const auto& cookie : responseCookies_)
            addSessionCookie(cookie);
    }

    auto location = fields.value("Location");
    int status = responseStatusCode_;
    if (shouldRedirect_ && location && (status == 301 || status == 302 || status == 303 || status == 307)) {
        if (!error_ && !isHEADProbe()) {
            performOnMainThread([keep] {
                if (auto delegate = keep->delegate())
                    delegate->requestRedirected(*keep);
                if (keep->requestRedirectedBlock_)
                    keep->requestRedirectedBlock_();
            });
        }
        if (status == 307 || (shouldUseRFC2616RedirectBehaviour_ && (status == 301 || status == 302))) {
            applyCookieHeader();
        } else {
            requestMethod_ = "GET";
            postBody_.clear();
            compressedPostBody_.clear();
            // A body streamed from a file is dropped too: the redirected GET sends none.
            shouldStreamPostDataFromDisk_ = false;
            postLength_ = 0;
            Value kept(pf::Dictionary {});
            for (const char* name : { "User-Agent", "Accept" })
                if (requestHeaders_[name].isString())
                    kept.mutableDictionary().set(name, requestHeaders_[name]);
            requestHeaders_ = kept;
            haveBuiltRequestHeaders_ = false;
        }
        redirectURL_ = URL::URLWithString_relativeToURL(*location, *url_);
        needsRedirect_ = true;
        requestCookies_.clear();
    }

    if (!needsRedirect_) {
        std::shared_ptr<HttpRequest> main = mainRequest();
        HttpRequest& target = main ? *main : *this;
        if (auto length = fields.value("Content-Length")) {
            std::uint64_t value = std::strtoull(length->c_str(), nullptr, 0);
            if (main && allowCompressedResponse_ && value == 20 && target.showAccurateProgress_ && target.shouldResetDownloadProgress_) {
                target.showAccurateProgress_ = false;
                target.incrementDownloadSizeBy(1);
            } else {
                target.contentLength_ = value;
                if (target.showAccurateProgress_ && target.shouldResetDownloadProgress_)
                    target.incrementDownloadSizeBy(std::int64_t(target.contentLength_ + target.partialDownloadSize_));
            }
        } else if (target.showAccurateProgress_ && target.shouldResetDownloadProgress_) {
            target.showAccurateProgress_ = false;
            target.incrementDownloadSizeBy(1);
        }
    }

    connectionCanBeReused_ = false;
    if (shouldAttemptPersistentConnection_) {
        std::string connection = lowercase(fields.value("Connection").value_or(""));
        if ((head->version() != pf::kHTTPVersion1_0 || connection == "keep-alive") && connection != "close") {
            if (auto keepAlive = fields.value("Keep-Alive")) {
                std::string text = trimmed(*keepAlive);
                long long timeout = 0;
                long long max = 0;
                if (text.rfind("timeout=", 0) == 0)
                    timeout = scanInteger(std::string_view(text).substr(8));
                size_t at = text.find("max=");
                if (at != std::string::npos)
                    max = scanInteger(std::string_view(text).substr(at + 4));
                if (max >= 6) {
                    connectionCanBeReused_ = true;
                    persistentConnectionTimeoutSeconds_ = double(timeout);
                }
            } else {
                connectionCanBeReused_ = true;
            }
        }
    }

    if (!error_ && !isHEADProbe()) {
        Value headers = fields.dictionary();
        performOnMainThread([keep, headers] {
            std::shared_ptr<HttpRequestDelegate> delegate = keep->delegate();
            std::shared_ptr<HttpRequestQueue> queue = keep->queue();
            if (delegate) {
                if (keep->didReceiveResponseHeadersSelector_.isSet())
                    keep->didReceiveResponseHeadersSelector_(*keep, headers);
                else
                    delegate->request_didReceiveResponseHeaders(*keep, headers);
            }
            if (queue)
                queue->request_didReceiveResponseHeaders(*keep, headers);
            if (keep->headersReceivedBlock_)
                keep->headersReceivedBlock_(headers);
        });
    }
}

void HttpRequest::handleStreamComplete()
{
    auto keep = self();
    setStatusTimer(nullptr);
    downloadComplete_ = true;
    if (!responseHeader_)
        readResponseHeaders();
    if (complete_ && didUseCachedResponse_)
        return;
    std::optional<Error> fileError;
    {
        Locked progress(shared().progressLock);
        lastBytesSent_ = totalBytesSent_;
        if (readStream_)
            totalBytesSent_ = readStream_->bytesWritten();
        complete_ = true;
        if (contentLength_ == 0)
            contentLength_ = totalBytesRead_;
        updateProgressIndicators();
        if (postBodyReadStream_) {
            postBodyReadStream_->close();
            postBodyReadStream_.reset();
        }
        dataDecompressor_.reset();
        // A body file stays while it is to be sent again (a redirect keeping the body, or
        // credentials being applied).
        if (didCreateTemporaryPostDataFile_ && !authenticationNeeded_ && !needsRedirect_) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
        }
        if (!temporaryFileDownloadPath_.empty())
            fileError = finishDownloadFiles();
        if (downloadCache_ && !didUseCachedResponse_)
            downloadCache_->storeResponseForRequest_maxAge(*this, secondsToCache_);
    }
    {
        Locked pool(shared().connectionsLock);
        if (!connectionCanBeReused_)
            unscheduleReadStream();
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            connectionInfo_->expires = Date::now().addingTimeInterval(persistentConnectionTimeoutSeconds_);
        }
    }
    if (!authenticationNeeded_)
        destroyReadStream();
    if (!needsRedirect_ && !authenticationNeeded_ && !didUseCachedResponse_) {
        if (fileError)
            failWithError(fileError);
        else
            requestFinished();
        markAsFinished();
    } else if (authenticationNeeded_) {
        pf::RunLoop::current().stop();
    }
}

void HttpRequest::handleStreamError()
{
    std::optional<Error> streamError = readStream_ ? readStream_->streamError() : std::nullopt;
    cancelLoad();
    if (!error_) {
        bool dropped = streamError
            && ((streamError->domain == pf::kPOSIXErrorDomain && (streamError->code == ENOTCONN || streamError->code == EPIPE || streamError->code == ECONNRESET))
                || (streamError->domain == pf::kCFNetworkErrorDomain && streamError->code == pf::NetErrorCode::NetworkConnectionLost));
        if (dropped && retryUsingNewConnection())
            return;
        std::string description = "A connection failure occurred";
        if (streamError && streamError->domain == pf::kOSStatusErrorDomain && streamError->code >= -9818 && streamError->code <= -9800)
            description += ": SSL problem (possibly a bad/expired/self-signed certificate)";
        failWithError(errorWithUnderlying(ConnectionFailureErrorType, description, streamError));
    }
    checkRequestStatus();
}

bool HttpRequest::retryUsingNewConnection()
{
    if (retryCount_ != 0)
        return false;
    {
        Locked pool(shared().connectionsLock);
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            std::erase(shared().pool, connectionInfo_);
        }
        connectionInfo_.reset();
    }
    ++retryCount_;
    startRequest();
    return true;
}

// ============================================================================================
// Status timer, time-out, redirects
// ============================================================================================

void HttpRequest::updateStatus()
{
    auto keep = self();
    checkRequestStatus();
    Locked lock(cancelledLock_);
    if (!inProgress_)
        setStatusTimer(nullptr);
}

void HttpRequest::checkRequestStatus()
{
    auto keep = self();
    std::unique_lock<pf::RecursiveLock> lock(cancelledLock_);
    if (cancelled_ || complete_)
        return;
    performThrottling();
    if (shouldTimeOut()) {
        if (numberOfTimesToRetryOnTimeout_ > retryCount_) {
            updatePartialDownloadSize();
            if (partialDownloadSize_ && request_)
                request_->setHeaderField("Range", pf::format("bytes=%llu-", (unsigned long long)partialDownloadSize_));
            ++retryCount_;
            unscheduleReadStream();
            lock.unlock();
            startRequest();
            return;
        }
        failWithError(timedOutError());
        cancelLoad();
        complete_ = true;
        return;
    }
    if (readStream_) {
        if (postLength_ != 0) {
            lastBytesSent_ = totalBytesSent_;
            totalBytesSent_ = readStream_->bytesWritten();
            if (totalBytesSent_ > lastBytesSent_) {
                lastActivityTime_ = Date::now();
                incrementBandwidthUsedInLastSecond(std::uint32_t(totalBytesSent_ - lastBytesSent_));
            }
        }
        updateProgressIndicators();
    }
}

bool HttpRequest::shouldTimeOut()
{
    if (!readStream_ || !readStreamIsScheduled_ || !lastActivityTime_ || timeOutSeconds_ <= 0)
        return false;
    double idle = Date::now().timeIntervalSince(*lastActivityTime_);
    if (idle <= timeOutSeconds_)
        return false;
    return postLength_ == 0 || (uploadBufferSize_ != 0 && totalBytesSent_ > uploadBufferSize_) || idle > timeOutSeconds_ * 1.5;
}

void HttpRequest::performRedirect()
{
    setURL(redirectURL_);
    complete_ = true;
    needsRedirect_ = false;
    ++redirectCount_;
    if (redirectCount_ <= kMaxRedirects) {
        main();
    } else {
        failWithError(tooManyRedirectsError());
        complete_ = true;
    }
}

void HttpRequest::useDataFromCache()
{
    std::shared_ptr<HttpRequest> main = mainRequest();
    HttpRequest& target = main ? *main : *this;
    auto headers = downloadCache_->cachedResponseHeadersForURL(*url_);
    auto dataPath = downloadCache_->pathToCachedResponseDataForURL(*url_);
    if (headers && dataPath) {
        responseStatusCode_ = 200;
        didUseCachedResponse_ = true;
        pf::HttpMessage head = pf::HttpMessage::response(200, "OK", pf::kHTTPVersion1_1);
        if (headers->isDictionary())
            for (const auto& [name, value] : headers->dictionary())
                head.setHeaderField(name, value.stringValue());
        head.setHeaderComplete(true);
        target.responseHeader_ = head;
        if (!target.downloadDestinationPath_.empty())
            target.downloadDestinationPath_ = *dataPath;
        else
            target.rawResponseData_ = pf::FileManager::contentsAtPath(*dataPath).value_or(Data {});
        contentLength_ = std::strtoull((*headers)["Content-Length"].stringValue().c_str(), nullptr, 10);
        totalBytesRead_ = contentLength_;
        parseStringEncodingFromHeaders();
        responseCookies_ = HttpCookie::cookiesWithResponseHeaderFields(head.headers(), urlString(url_));
    }
    complete_ = true;
    downloadComplete_ = true;
    if (redirectCount_ == 0)
        originalURL_ = url_;
    updateProgressIndicators();
    requestFinished();
    markAsFinished();
    if (main)
        main->markAsFinished();
}

// ============================================================================================
// Authentication: credentials sent before any challenge, the answer to a 401 or 407, the session
// stores, permanent credentials, and asking the delegate
// ============================================================================================

namespace {

// Retries that re-send the same credentials without asking anyone. A server that keeps answering
// with a fresh challenge (a Digest nonce marked stale each time, say) would otherwise keep the
// request going for ever.
constexpr int kMaxAuthenticationAttempts = 5;

pf::HttpAuthCredentials authCredentials(const Value& credentials)
{
    return { credentials[HttpAuthenticationUsernameKey].stringValue(), credentials[HttpAuthenticationPasswordKey].stringValue(),
        credentials[HttpAuthenticationAccountDomainKey].stringValue() };
}

pf::HttpAuthResponse authResponse(const pf::HttpMessage& response)
{
    return { response.statusCode(), response.headers().fields() };
}

pf::ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return pf::ProtectionSpace(host, port, protocol, realm, pf::kAuthenticationMethodDefault);
}

pf::ProtectionSpace proxySpace(const std::string& host, int port, const std::string& realm)
{
    return pf::ProtectionSpace::proxy(host, port, pf::kProtectionSpaceHTTPProxy, realm, pf::kAuthenticationMethodDefault);
}

// Asking for credentials: one request at a time looks for them or starts asking.
pf::RecursiveLock& askingLock()
{
    static auto* lock = new pf::RecursiveLock;
    return *lock;
}

} // namespace

struct HttpRequest::AuthenticationSide {
    std::shared_ptr<pf::HttpAuthentication>& authentication;
    Credentials& credentials;
    std::string& scheme;
    std::optional<std::string>& realm;
    int& retryCount;
};

HttpRequest::AuthenticationSide HttpRequest::authenticationSide(bool proxy)
{
    if (proxy)
        return { proxyAuthentication_, proxyCredentials_, proxyAuthenticationScheme_, proxyAuthenticationRealm_, proxyAuthenticationRetryCount_ };
    return { requestAuthentication_, requestCredentials_, authenticationScheme_, authenticationRealm_, authenticationRetryCount_ };
}

void HttpRequest::applyAuthorizationHeader()
{
    if (!shouldPresentCredentialsBeforeChallenge_)
        return;
    std::optional<SessionCredentials> session;
    if (useSessionPersistence_)
        session = findSessionAuthenticationCredentials();
    if (!username_.empty() && !password_.empty() && domain_.empty()) {
        if (!session || session->authenticationScheme == pf::kAuthenticationMethodBasic)
            addBasicAuthenticationHeaderWithUsername_andPassword(username_, password_);
    }
    if (session && !requestHeaders_["Authorization"].isString() && session->credentials) {
        if (session->authentication) {
            auto value = session->authentication->authorizationForRequest(authCredentials(*session->credentials), requestMethod_, authorizationTarget());
            if (value)
                request_->setHeaderField(session->authentication->authorizationHeaderName(), *value);
            else
                removeAuthenticationCredentialsFromSessionStore(session->credentials);
        } else {
            const Value& credentials = *session->credentials;
            addBasicAuthenticationHeaderWithUsername_andPassword(credentials[HttpAuthenticationUsernameKey].stringValue(),
                credentials[HttpAuthenticationPasswordKey].stringValue());
        }
    }
    if (useSessionPersistence_) {
        if (auto proxy = findSessionProxyAuthenticationCredentials(); proxy && proxy->authentication && proxy->credentials) {
            auto value = proxy->authentication->authorizationForRequest(authCredentials(*proxy->credentials), requestMethod_, authorizationTarget());
            if (value)
                request_->setHeaderField(proxy->authentication->authorizationHeaderName(), *value);
            else
                removeProxyAuthenticationCredentialsFromSessionStore(proxy->credentials);
        }
    }
}

void HttpRequest::addBasicAuthenticationHeaderWithUsername_andPassword(const std::string& user, const std::string& password)
{
    addRequestHeader_value("Authorization", "Basic " + base64forData(pf::dataFromString(user + ":" + password)));
}

// The request target as it goes on the wire: absolute through an HTTP proxy (plain http only;
// https tunnels), else the path and query.
std::string HttpRequest::authorizationTarget() const
{
    if (!url_)
        return "/";
    bool viaProxy = !proxyHost_.empty() && proxyPort_ != 0 && proxyType_ != pf::kProxyTypeSOCKS;
    if (viaProxy && lowercase(url_->scheme()) == "http")
        return url_->absoluteString();
    std::string target = url_->percentEncodedPath().empty() ? "/" : url_->percentEncodedPath();
    if (auto query = url_->query())
        target += "?" + *query;
    return target;
}

void HttpRequest::attemptToApplyCredentialsAndResume()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (error_ || cancelled_)
        return;
    if (authenticationNeeded_ == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    resumeAfterChallenge(false);
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (error_ || cancelled_)
        return;
    resumeAfterChallenge(true);
}

void HttpRequest::resumeAfterChallenge(bool proxy)
{
    AuthenticationSide side = authenticationSide(proxy);
    const char* applyFailure = proxy ? "Failed to apply proxy credentials to request" : "Failed to apply credentials to request";
    if (!side.authentication) {
        if (responseHeader_)
            side.authentication = pf::HttpAuthentication::createFromResponse(authResponse(*responseHeader_));
        if (!side.authentication) {
            cancelLoad();
            failWithError(makeError(InternalErrorWhileApplyingCredentialsType, "Failed to get authentication object from response headers"));
            return;
        }
        side.scheme = side.authentication->method();
    }
    side.realm.reset();
    if (!side.authentication->requiresAccountDomain())
        side.realm = side.authentication->realm();

    if (!side.authentication->isValid()) {
        std::optional<Error> invalid = side.authentication->error();
        side.authentication.reset();
        if (invalid && invalid->domain == pf::kHttpStreamErrorDomain
            && (invalid->code == pf::HttpAuthErrorCode::BadUserName || invalid->code == pf::HttpAuthErrorCode::BadPassword)) {
            Locked asking(askingLock());
            if (side.credentials) {
                if (proxy)
                    removeProxyAuthenticationCredentialsFromSessionStore(side.credentials);
                else
                    removeAuthenticationCredentialsFromSessionStore(side.credentials);
                side.credentials.reset();
            }
            if (error_ || cancelled_)
                return;
            if (useSessionPersistence_ && applySessionCredentials(proxy)) {
                startRequest();
                return;
            }
            lastActivityTime_.reset();
            if (willAskDelegate(proxy) || (proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog()))
                return; // waits for retryUsingSuppliedCredentials or cancelAuthentication
        }
        cancelLoad();
        failWithError(authenticationError());
        return;
    }

    cancelLoad();
    if (side.credentials) {
        bool ntlm = side.scheme == pf::kAuthenticationMethodNTLM;
        if (side.retryCount >= kMaxAuthenticationAttempts || (ntlm && side.retryCount == 2)) {
            failWithError(authenticationError());
            return;
        }
        if (!(ntlm && side.retryCount > 1) && applySideCredentials(proxy, side.credentials)) {
            startRequest();
            return;
        }
        failWithError(makeError(InternalErrorWhileApplyingCredentialsType, applyFailure));
        return;
    }
    if (!side.authentication->requiresUsernameAndPassword()) {
        // Every scheme this layer speaks needs a user name and password; a request is never left
        // waiting for nothing.
        failWithError(authenticationError());
        return;
    }
    Locked asking(askingLock());
    if (error_ || cancelled_)
        return;
    if (useSessionPersistence_ && applySessionCredentials(proxy)) {
        startRequest();
        return;
    }
    Credentials found = findSideCredentials(proxy);
    if (!found) {
        if (willAskDelegate(proxy) || (proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog()))
            return;
        failWithError(authenticationError());
        return;
    }
    if (applySideCredentials(proxy, found))
        startRequest();
    else
        failWithError(makeError(InternalErrorWhileApplyingCredentialsType, applyFailure));
}

// Applies a matching session entry's credentials (taking the entry's authentication object when
// the request has none of its own).
bool HttpRequest::applySessionCredentials(bool proxy)
{
    auto entry = proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
    if (!entry || !entry->credentials)
        return false;
    AuthenticationSide side = authenticationSide(proxy);
    if (!side.authentication)
        side.authentication = entry->authentication;
    return applySideCredentials(proxy, entry->credentials);
}

bool HttpRequest::applyCredentials(Credentials credentials)
{
    return applySideCredentials(false, std::move(credentials));
}

bool HttpRequest::applyProxyCredentials(Credentials credentials)
{
    return applySideCredentials(true, std::move(credentials));
}

bool HttpRequest::applySideCredentials(bool proxy, Credentials credentials)
{
    AuthenticationSide side = authenticationSide(proxy);
    side.retryCount++;
    if (!credentials || !side.authentication || !request_)
        return false;
    auto value = side.authentication->authorizationForRequest(authCredentials(*credentials), requestMethod_, authorizationTarget());
    if (!value) {
        if (proxy)
            removeProxyAuthenticationCredentialsFromSessionStore(credentials);
        else
            removeAuthenticationCredentialsFromSessionStore(credentials);
        return false;
    }
    request_->setHeaderField(side.authentication->authorizationHeaderName(), *value);
    if (useKeychainPersistence_) {
        if (proxy)
            saveProxyCredentialsToKeychain(credentials);
        else
            saveCredentialsToKeychain(credentials);
    }
    if (useSessionPersistence_) {
        SessionCredentials entry;
        entry.authentication = side.authentication;
        entry.credentials = credentials;
        entry.authenticationScheme = side.scheme;
        if (proxy) {
            entry.host = proxyHost_;
            entry.port = proxyPort_;
            storeProxyAuthenticationCredentialsInSessionStore(std::move(entry));
        } else {
            entry.url = url_;
            entry.authenticationRealm = side.realm;
            storeAuthenticationCredentialsInSessionStore(std::move(entry));
        }
    }
    side.credentials = std::move(credentials);
    return true;
}

HttpRequest::Credentials HttpRequest::findCredentials()
{
    return findSideCredentials(false);
}

HttpRequest::Credentials HttpRequest::findProxyCredentials()
{
    return findSideCredentials(true);
}

HttpRequest::Credentials HttpRequest::findSideCredentials(bool proxy)
{
    AuthenticationSide side = authenticationSide(proxy);
    std::optional<std::string> domain;
    if (side.authentication && side.authentication->requiresAccountDomain())
        domain = proxy ? proxyDomain_ : domain_;
    const std::string& ownUser = proxy ? proxyUsername_ : username_;
    const std::string& ownPassword = proxy ? proxyPassword_ : password_;
    auto found = [](const std::string& user, const std::string& password) { return !user.empty() && !password.empty(); };
    std::string user;
    std::string password;
    if (!proxy && url_ && url_->user() && url_->password()) {
        user = *url_->user();
        password = *url_->password();
    }
    if (!found(user, password)) {
        if (auto main = mainRequest()) {
            user = proxy ? main->proxyUsername_ : main->username_;
            password = proxy ? main->proxyPassword_ : main->password_;
        }
    }
    if (!found(user, password)) {
        user = ownUser;
        password = ownPassword;
    }
    if (!found(user, password) && url_) {
        std::optional<pf::Credential> saved;
        const std::string realm = side.realm.value_or("");
        if (proxy)
            saved = savedCredentialsForProxy_port_protocol_realm(proxyHost_, proxyPort_, url_->scheme(), realm);
        else if (useKeychainPersistence_)
            saved = savedCredentialsForHost_port_protocol_realm(url_->host().value_or(""), url_->port().value_or(0), url_->scheme(), realm);
        if (saved) {
            user = saved->user;
            password = saved->password;
        }
    }
    if (!found(user, password))
        return nullptr;
    return makeCredentials(user, password, domain);
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionAuthenticationCredentials()
{
    if (!url_)
        return std::nullopt;
    Locked lock(shared().sessionCredentialsLock);
    auto realmMatches = [&](const SessionCredentials& entry) {
        return responseStatusCode_ == 0 || !entry.authenticationRealm || entry.authenticationRealm == authenticationRealm_;
    };
    for (const auto& entry : shared().sessionCredentials)
        if (entry.url && entry.url->absoluteString() == url_->absoluteString() && realmMatches(entry))
            return entry;
    for (const auto& entry : shared().sessionCredentials) {
        if (!entry.url || entry.url->host() != url_->host() || entry.url->scheme() != url_->scheme())
            continue;
        bool samePort = (!entry.url->port() && !url_->port()) || (url_->port() && entry.url->port() == url_->port());
        if (samePort && realmMatches(entry))
            return entry;
    }
    return std::nullopt;
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionProxyAuthenticationCredentials()
{
    Locked lock(shared().sessionCredentialsLock);
    for (const auto& entry : shared().sessionProxyCredentials)
        if (entry.host == proxyHost_ && entry.port == proxyPort_)
            return entry;
    return std::nullopt;
}

std::vector<HttpRequest::SessionCredentials> HttpRequest::sessionCredentialsStore()
{
    Locked lock(shared().sessionCredentialsLock);
    return shared().sessionCredentials;
}

std::vector<HttpRequest::SessionCredentials> HttpRequest::sessionProxyCredentialsStore()
{
    Locked lock(shared().sessionCredentialsLock);
    return shared().sessionProxyCredentials;
}

namespace {

// Stores an entry, dropping any entry holding the same credentials dictionary first.
void storeInSessionStore(std::vector<HttpRequest::SessionCredentials>& store, HttpRequest::SessionCredentials entry)
{
    std::erase_if(store, [&](const HttpRequest::SessionCredentials& e) {
        return e.credentials == entry.credentials || (e.credentials && entry.credentials && *e.credentials == *entry.credentials);
    });
    store.push_back(std::move(entry));
}

// Removes the first entry holding that very credentials dictionary.
void removeFromSessionStore(std::vector<HttpRequest::SessionCredentials>& store, const HttpRequest::Credentials& credentials)
{
    auto it = std::find_if(store.begin(), store.end(), [&](const HttpRequest::SessionCredentials& e) { return e.credentials == credentials; });
    if (it != store.end())
        store.erase(it);
}

} // namespace

void HttpRequest::storeAuthenticationCredentialsInSessionStore(SessionCredentials entry)
{
    Locked lock(shared().sessionCredentialsLock);
    storeInSessionStore(shared().sessionCredentials, std::move(entry));
}

void HttpRequest::storeProxyAuthenticationCredentialsInSessionStore(SessionCredentials entry)
{
    Locked lock(shared().sessionCredentialsLock);
    storeInSessionStore(shared().sessionProxyCredentials, std::move(entry));
}

void HttpRequest::removeAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    Locked lock(shared().sessionCredentialsLock);
    removeFromSessionStore(shared().sessionCredentials, credentials);
}

void HttpRequest::removeProxyAuthenticationCredentialsFromSessionStore(const Credentials& credentials)
{
    Locked lock(shared().sessionCredentialsLock);
    removeFromSessionStore(shared().sessionProxyCredentials, credentials);
}

void HttpRequest::saveCredentialsToKeychain(const Credentials& credentials)
{
    if (!credentials || !url_)
        return;
    pf::Credential credential { (*credentials)[HttpAuthenticationUsernameKey].stringValue(),
        (*credentials)[HttpAuthenticationPasswordKey].stringValue(), pf::CredentialPersistence::Permanent };
    saveCredentials_forHost_port_protocol_realm(credential, url_->host().value_or(""), url_->port().value_or(0), url_->scheme(),
        authenticationRealm_.value_or(""));
}

void HttpRequest::saveProxyCredentialsToKeychain(const Credentials& credentials)
{
    if (!credentials)
        return;
    pf::Credential credential { (*credentials)[HttpAuthenticationUsernameKey].stringValue(),
        (*credentials)[HttpAuthenticationPasswordKey].stringValue(), pf::CredentialPersistence::Permanent };
    saveCredentials_forProxy_port_realm(credential, proxyHost_, proxyPort_, proxyAuthenticationRealm_.value_or(""));
}

void HttpRequest::saveCredentials_forHost_port_protocol_realm(const pf::Credential& credential, const std::string& host, int port,
    const std::string& protocol, const std::string& realm)
{
    pf::CredentialStorage::shared().setDefaultCredential(credential, serverSpace(host, port, protocol, realm));
}

void HttpRequest::saveCredentials_forProxy_port_realm(const pf::Credential& credential, const std::string& host, int port,
    const std::string& realm)
{
    pf::CredentialStorage::shared().setDefaultCredential(credential, proxySpace(host, port, realm));
}

std::optional<pf::Credential> HttpRequest::savedCredentialsForHost_port_protocol_realm(const std::string& host, int port,
    const std::string& protocol, const std::string& realm)
{
    return pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(serverSpace(host, port, protocol, realm));
}

std::optional<pf::Credential> HttpRequest::savedCredentialsForProxy_port_protocol_realm(const std::string& host, int port,
    const std::string&, const std::string& realm)
{
    // A proxy's space is named by its host, port and kind; the protocol of the request through it
    // does not enter.
    return pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(proxySpace(host, port, realm));
}

void HttpRequest::removeCredentialsForHost_port_protocol_realm(const std::string& host, int port, const std::string& protocol,
    const std::string& realm)
{
    auto space = serverSpace(host, port, protocol, realm);
    if (auto credential = pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(space))
        pf::CredentialStorage::shared().removeCredential(*credential, space);
}

void HttpRequest::removeCredentialsForProxy_port_realm(const std::string& host, int port, const std::string& realm)
{
    auto space = proxySpace(host, port, realm);
    if (auto credential = pf::CredentialStorage::shared().defaultCredentialForProtectionSpace(space))
        pf::CredentialStorage::shared().removeCredential(*credential, space);
}

bool HttpRequest::willAskDelegateForCredentials()
{
    return willAskDelegate(false);
}

bool HttpRequest::willAskDelegateForProxyCredentials()
{
    return willAskDelegate(true);
}

bool HttpRequest::willAskDelegate(bool proxy)
{
    std::shared_ptr<HttpRequestDelegate> asked = delegate_.lock();
    if (!asked)
        asked = queue_;
    bool answers = asked && (proxy ? asked->answersProxyAuthenticationNeeded() : asked->answersAuthenticationNeeded());
    if (!answers && !(proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_))
        return false;
    auto keep = self();
    pf::RunLoop::main().perform([keep, proxy] { keep->askDelegate(proxy); });
    return true;
}

void HttpRequest::askDelegateForCredentials()
{
    askDelegate(false);
}

void HttpRequest::askDelegateForProxyCredentials()
{
    askDelegate(true);
}

void HttpRequest::askDelegate(bool proxy)
{
    std::shared_ptr<HttpRequestDelegate> asked;
    Block block;
    {
        Locked lock(cancelledLock_);
        asked = delegate_.lock();
        if (!asked)
            asked = queue_;
        block = proxy ? proxyAuthenticationNeededBlock_ : authenticationNeededBlock_;
    }
    if (asked && (proxy ? asked->answersProxyAuthenticationNeeded() : asked->answersAuthenticationNeeded())) {
        if (proxy)
            asked->proxyAuthenticationNeededForRequest(*this);
        else
            asked->authenticationNeededForRequest(*this);
    } else if (block) {
        block();
    }
}

// The login sheet is not part of this system yet: it is never shown, so a request with nobody to
// ask fails as a cancelled login would.
bool HttpRequest::showAuthenticationDialog()
{
    return false;
}

bool HttpRequest::showProxyAuthenticationDialog()
{
    return false;
}

void HttpRequest::retryUsingSuppliedCredentials()
{
    auto keep = self();
    threadForRequest(this).perform([keep] {
        bool haveMessage;
        {
            Locked lock(keep->cancelledLock_);
            haveMessage = keep->request_.has_value();
        }
        if (haveMessage)
            keep->attemptToApplyCredentialsAndResume();
        else
            keep->main();
    }, { pf::kRunLoopCommonModes });
}

void HttpRequest::cancelAuthentication()
{
    auto keep = self();
    threadForRequest(this).perform([keep] { keep->failAuthentication(); }, { pf::kRunLoopCommonModes });
}

void HttpRequest::failAuthentication()
{
    auto keep = self();
    Locked lock(cancelledLock_);
    if (complete_ && error_)
        return;
    // The stream kept for the answer is let go (its connection stays pooled when reusable).
    cancelLoad();
    failWithError(authenticationError());
}

// ============================================================================================
// Body
// ============================================================================================

void HttpRequest::setupPostBody()
{
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyFilePath_.empty()) {
            postBodyFilePath_ = pf::FileManager::uniqueTemporaryPath("", ".body");
            didCreateTemporaryPostDataFile_ = true;
        }
        if (!postBodyWriteStream_) {
            pf::createDirectoryWithParents(pf::temporaryDirectory());
            postBodyWriteStream_ = std::fopen(postBodyFilePath_.c_str(), "wb");
        }
    }
}

void HttpRequest::appendPostData(const Data& data)
{
    setupPostBody();
    if (data.empty())
        return;
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyWriteStream_)
            std::fwrite(data.data(), 1, data.size(), postBodyWriteStream_);
    } else {
        postBody_.insert(postBody_.end(), data.begin(), data.end());
    }
}

void HttpRequest::appendPostDataFromFile(const std::string& path)
{
    setupPostBody();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    Data chunk(kFileChunkSize);
    size_t count;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        appendPostData(Data(chunk.begin(), chunk.begin() + std::ptrdiff_t(count)));
    std::fclose(file);
}

void HttpRequest::buildPostBody()
{
    if (haveBuiltPostBody_)
        return;
    if (!postBodyFilePath_.empty()) {
        if (postBodyWriteStream_) {
            std::fclose(postBodyWriteStream_);
            postBodyWriteStream_ = nullptr;
        }
        std::string path = postBodyFilePath_;
        if (shouldCompressRequestBody_) {
            if (compressedPostBodyFilePath_.empty()) {
                compressedPostBodyFilePath_ = pf::FileManager::uniqueTemporaryPath("", ".gz");
                Error error;
                if (!HttpDataCompressor::compressDataFromFile_toFile_error(postBodyFilePath_, compressedPostBodyFilePath_, &error)) {
                    failWithError(error);
                    return;
                }
            }
            path = compressedPostBodyFilePath_;
        }
        Error error;
        auto size = fileSize(path, &error);
        if (!size) {
            failWithError(errorWithUnderlying(FileManagementError, pf::format("Failed to get attributes for file at path '%@'", path), error));
            return;
        }
        postLength_ = *size;
    } else {
        if (shouldCompressRequestBody_) {
            Error error;
            auto compressed = HttpDataCompressor::compressData_error(postBody_, &error);
            if (!compressed) {
                failWithError(error);
                return;
            }
            compressedPostBody_ = std::move(*compressed);
            postLength_ = compressedPostBody_.size();
        } else {
            postLength_ = postBody_.size();
        }
    }
    if (postLength_ != 0) {
        if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD")
            requestMethod_ = "POST";
        addRequestHeader_value("Content-Length", pf::format("%llu", (unsigned long long)postLength_));
    }
    haveBuiltPostBody_ = true;
}

// ============================================================================================
// Download files
// ============================================================================================

void HttpRequest::updatePartialDownloadSize()
{
    if (allowResumeForFileDownloads_ && !downloadDestinationPath_.empty() && !temporaryFileDownloadPath_.empty()
        && pf::FileManager::fileExists(temporaryFileDownloadPath_)) {
        Error error;
        auto size = fileSize(temporaryFileDownloadPath_, &error);
        if (!size) {
            failWithError(errorWithUnderlying(FileManagementError,
                pf::format("Failed to get attributes for file at path '%@'", temporaryFileDownloadPath_), error));
            return;
        }
        partialDownloadSize_ = *size;
    }
}

std::FILE* HttpRequest::openDownloadFile(const std::string& path)
{
    // Append to a partial file only when the server answered the Range request with a range.
    bool append = false;
    if (allowResumeForFileDownloads_ && request_ && request_->headerField("Range") && pf::FileManager::fileExists(path))
        append = responseHeader_ && responseHeader_->headers().contains("Content-Range");
    pf::createDirectoryWithParents(pf::temporaryDirectory());
    return std::fopen(path.c_str(), append ? "ab" : "wb");
}

bool HttpRequest::writeDownloadChunk(const std::uint8_t* bytes, size_t length, const std::optional<Data>& inflated)
{
    if (!fileDownloadOutputStream_) {
        if (temporaryFileDownloadPath_.empty())
            temporaryFileDownloadPath_ = pf::FileManager::uniqueTemporaryPath("", ".download");
        else if (allowResumeForFileDownloads_ && request_ && request_->headerField("Range") && partialDownloadSize_
                 && !(responseHeader_ && responseHeader_->headers().contains("Content-Range"))) {
            // The server sent the whole body: start over.
            incrementDownloadSizeBy(-std::int64_t(partialDownloadSize_));
            partialDownloadSize_ = 0;
        }
        fileDownloadOutputStream_ = openDownloadFile(temporaryFileDownloadPath_);
    }
    bool written = fileDownloadOutputStream_ && std::fwrite(bytes, 1, length, fileDownloadOutputStream_) == length;
    if (inflated) {
        if (!inflatedFileDownloadOutputStream_) {
            if (temporaryUncompressedDataDownloadPath_.empty())
                temporaryUncompressedDataDownloadPath_ = pf::FileManager::uniqueTemporaryPath("", ".inflated");
            inflatedFileDownloadOutputStream_ = openDownloadFile(temporaryUncompressedDataDownloadPath_);
        }
        written = written && inflatedFileDownloadOutputStream_
            && std::fwrite(inflated->data(), 1, inflated->size(), inflatedFileDownloadOutputStream_) == inflated->size();
    }
    if (!written) {
        // A full disk or an unwritable folder loses the download: say so instead of finishing.
        Error underlying = pf::makePOSIXError(errno ? errno : EIO);
        failWithError(errorWithUnderlying(FileManagementError,
            pf::format("Failed to write to file at path '%@'", temporaryFileDownloadPath_), underlying));
        cancelLoad();
    }
    return written;
}

void HttpRequest::closeDownloadFiles()
{
    if (fileDownloadOutputStream_) {
        std::fclose(fileDownloadOutputStream_);
        fileDownloadOutputStream_ = nullptr;
    }
    if (inflatedFileDownloadOutputStream_) {
        std::fclose(inflatedFileDownloadOutputStream_);
        inflatedFileDownloadOutputStream_ = nullptr;
    }
}

std::optional<Error> HttpRequest::finishDownloadFiles()
{
    closeDownloadFiles();
    if (needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_)
        return std::nullopt; // kept for the next attempt
    auto move = [](const std::string& from, const std::string& to) -> std::optional<Error> {
        Error error;
        if (pf::FileManager::moveItem(from, to, &error))
            return std::nullopt;
        return errorWithUnderlying(FileManagementError, pf::format("Failed to move file from '%@' to '%@'", from, to), error);
    };
    std::optional<Error> fileError;
    bool compressed = isResponseCompressed();
    if (compressed && shouldWaitToInflateCompressedResponses_) {
        Error error;
        if (!HttpDataDecompressor::uncompressDataFromFile_toFile_error(temporaryFileDownloadPath_, downloadDestinationPath_, &error))
            fileError = error;
        removeTemporaryDownloadFile();
    } else if (compressed) {
        Error error;
        if (!removeFileAtPath_error(downloadDestinationPath_, &error))
            fileError = error;
        else
            fileError = move(temporaryUncompressedDataDownloadPath_, downloadDestinationPath_);
        temporaryUncompressedDataDownloadPath_.clear();
        removeTemporaryDownloadFile();
    } else {
        Error error;
        if (!removeFileAtPath_error(downloadDestinationPath_, &error)) {
            fileError = error;
        } else {
            fileError = move(temporaryFileDownloadPath_, downloadDestinationPath_);
            temporaryFileDownloadPath_.clear();
        }
    }
    return fileError;
}

bool HttpRequest::removeFileAtPath_error(const std::string& path, Error* error)
{
    if (path.empty() || !pf::FileManager::fileExists(path))
        return true;
    Error underlying;
    if (pf::FileManager::removeItem(path, &underlying))
        return true;
    if (error)
        *error = errorWithUnderlying(FileManagementError, pf::format("Failed to delete file at path '%@'", path), underlying);
    return false;
}

bool HttpRequest::removeTemporaryFile(std::string& path)
{
    if (path.empty())
        return true;
    Error error;
    bool removed = removeFileAtPath_error(path, &error);
    if (!removed)
        failWithError(error);
    path.clear();
    return removed;
}

bool HttpRequest::removeTemporaryDownloadFile() { return removeTemporaryFile(temporaryFileDownloadPath_); }
bool HttpRequest::removeTemporaryUncompressedDownloadFile() { return removeTemporaryFile(temporaryUncompressedDataDownloadPath_); }
bool HttpRequest::removeTemporaryUploadFile() { return removeTemporaryFile(postBodyFilePath_); }
bool HttpRequest::removeTemporaryCompressedUploadFile() { return removeTemporaryFile(compressedPostBodyFilePath_); }

// ============================================================================================
// Progress
// ============================================================================================

void HttpRequest::reportProgressTo(bool toQueue, std::weak_ptr<HttpProgressDelegate> HttpRequest::*field,
                                   std::function<void(HttpProgressDelegate&, HttpRequest&)> call)
{
    // Nothing is queued for an empty field; the target is read again when the call runs, so one
    // cleared in the meantime gets nothing.
    {
        Locked lock(cancelledLock_);
        if (toQueue ? !queue_ : (this->*field).expired())
            return;
    }
    auto keep = self();
    performOnMainThread([keep, toQueue, field, call] {
        std::shared_ptr<HttpProgressDelegate> target;
        {
            Locked lock(keep->cancelledLock_);
            if (toQueue)
                target = keep->queue_;
            else
                target = (keep.get()->*field).lock();
        }
        if (target)
            call(*target, *keep);
    });
}

void HttpRequest::updateProgressIndicator(std::weak_ptr<HttpProgressDelegate> HttpRequest::*field, std::uint64_t progress, std::uint64_t total)
{
    float share = total == 0 ? 0.0f : float(double(progress) / double(total));
    Locked lock(shared().progressLock);
    reportProgressTo(false, field, [share](HttpProgressDelegate& target, HttpRequest&) { target.setProgress(share); });
}

void HttpRequest::performBlockOnMainThread(std::function<void()> block)
{
    performOnMainThread(std::move(block));
}

void HttpRequest::updateProgressIndicators()
{
    if (isHEADProbe())
        return;
    if (!showAccurateProgress_ && (!complete_ || updatedProgress_))
        return;
    updateUploadProgress();
    updateDownloadProgress();
}

void HttpRequest::updateDownloadProgress()
{
    if (!responseHeader_ || needsRedirect_ || (contentLength_ == 0 && !complete_))
        return;
    std::uint64_t done = totalBytesRead_ + partialDownloadSize_;
    std::int64_t step;
    if (showAccurateProgress_ && contentLength_) {
        step = std::int64_t(done) - std::int64_t(lastBytesRead_);
    } else {
        step = 1;
        updatedProgress_ = true;
    }
    if (step == 0)
        return;
    auto call = [step](HttpProgressDelegate& target, HttpRequest& request) { target.request_didReceiveBytes(request, step); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::downloadProgressDelegate_, call);
    std::uint64_t total = contentLength_ + partialDownloadSize_;
    updateProgressIndicator(&HttpRequest::downloadProgressDelegate_, done, total);
    if (bytesReceivedBlock_) {
        auto keep = self();
        performBlockOnMainThread([keep, step, total] {
            if (keep->bytesReceivedBlock_)
                keep->bytesReceivedBlock_(std::uint64_t(step), total);
        });
    }
    lastBytesRead_ = done;
}

void HttpRequest::updateUploadProgress()
{
    if (cancelled_ || totalBytesSent_ == 0)
        return;
    if (uploadBufferSize_ == 0 && totalBytesSent_ != postLength_) {
        // The first count only measures what filled the send buffer: it is taken back.
        uploadBufferSize_ = totalBytesSent_;
        incrementUploadSizeBy(-std::int64_t(uploadBufferSize_));
    }
    std::int64_t step;
    if (showAccurateProgress_) {
        if (totalBytesSent_ != postLength_ && lastBytesSent_ == 0)
            return;
        step = std::int64_t(totalBytesSent_) - std::int64_t(lastBytesSent_);
    } else {
        step = 1;
        updatedProgress_ = true;
    }
    if (step == 0)
        return;
    auto call = [step](HttpProgressDelegate& target, HttpRequest& request) { target.request_didSendBytes(request, step); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::uploadProgressDelegate_, call);
    updateProgressIndicator(&HttpRequest::uploadProgressDelegate_, totalBytesSent_ - uploadBufferSize_, postLength_ - uploadBufferSize_);
    if (bytesSentBlock_) {
        auto keep = self();
        std::uint64_t total = postLength_;
        performBlockOnMainThread([keep, step, total] {
            if (keep->bytesSentBlock_)
                keep->bytesSentBlock_(std::uint64_t(step), total);
        });
    }
}

void HttpRequest::incrementDownloadSizeBy(std::int64_t length)
{
    auto call = [length](HttpProgressDelegate& target, HttpRequest& request) { target.request_incrementDownloadSizeBy(request, length); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::downloadProgressDelegate_, call);
    if (downloadSizeIncrementedBlock_) {
        auto keep = self();
        performBlockOnMainThread([keep, length] {
            if (keep->downloadSizeIncrementedBlock_)
                keep->downloadSizeIncrementedBlock_(length);
        });
    }
}

void HttpRequest::incrementUploadSizeBy(std::int64_t length)
{
    auto call = [length](HttpProgressDelegate& target, HttpRequest& request) { target.request_incrementUploadSizeBy(request, length); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::uploadProgressDelegate_, call);
    if (uploadSizeIncrementedBlock_) {
        auto keep = self();
        performBlockOnMainThread([keep, length] {
            if (keep->uploadSizeIncrementedBlock_)
                keep->uploadSizeIncrementedBlock_(length);
        });
    }
}

void HttpRequest::removeUploadProgressSoFar()
{
    std::int64_t amount = -std::int64_t(totalBytesSent_);
    auto call = [amount](HttpProgressDelegate& target, HttpRequest& request) { target.request_didSendBytes(request, amount); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::uploadProgressDelegate_, call);
    updateProgressIndicator(&HttpRequest::uploadProgressDelegate_, 0, postLength_);
    if (bytesSentBlock_) {
        auto keep = self();
        std::uint64_t total = postLength_;
        performBlockOnMainThread([keep, amount, total] {
            if (keep->bytesSentBlock_)
                keep->bytesSentBlock_(std::uint64_t(amount), total);
        });
    }
}

// ============================================================================================
// Session cookies, User-Agent, proxy scripts, MIME types
// ============================================================================================

std::vector<HttpCookie> HttpRequest::sessionCookies()
{
    Locked lock(shared().sessionCookiesLock);
    return shared().sessionCookies;
}

void HttpRequest::setSessionCookies(std::vector<HttpCookie> cookies)
{
    Locked lock(shared().sessionCookiesLock);
    for (const auto& cookie : shared().sessionCookies)
        pf::CookieStorage::sharedHTTPCookieStorage().deleteCookie(cookie);
    shared().sessionCookies = std::move(cookies);
}

void HttpRequest::addSessionCookie(const HttpCookie& cookie)
{
    Locked lock(shared().sessionCookiesLock);
    auto& list = shared().sessionCookies;
    auto same = std::find_if(list.begin(), list.end(), [&](const HttpCookie& c) { return c.sameIdentity(cookie); });
    if (same != list.end())
        list.erase(same);
    list.push_back(cookie);
}

void HttpRequest::clearSession()
{
    {
        Locked lock(shared().sessionCredentialsLock);
        shared().sessionCredentials.clear();
    }
    setSessionCookies({});
    if (auto cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(HttpCacheStoragePolicy::CacheForSessionDuration);
}

std::optional<std::string> HttpRequest::defaultUserAgentString()
{
    auto bundle = pf::Bundle::mainBundle();
    std::string name = bundle->objectForInfoDictionaryKey("CFBundleDisplayName").stringValue();
    if (name.empty())
        name = bundle->objectForInfoDictionaryKey("CFBundleName").stringValue();
    if (name.empty())
        return std::nullopt;
    std::string shortVersion = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
    std::string build = bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    std::string version;
    if (!shortVersion.empty() && !build.empty())
        version = shortVersion == build ? shortVersion : shortVersion + " rv:" + build;
    else
        version = shortVersion.empty() ? build : shortVersion;
    return pf::format("%@ %@ (%@; %@ %@; %@)", name, version, pf::DeviceInfo::model(), pf::DeviceInfo::systemName(),
                      pf::DeviceInfo::systemVersion(), pf::DeviceInfo::currentLocaleIdentifier());
}

std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path)
{
    return pf::MimeTypes::mimeTypeForFileAtPath(path);
}

std::optional<std::vector<pf::ProxyDescription>> HttpRequest::proxiesForURL_fromPAC(const URL& url, const URL& pacURL)
{
    std::optional<Error> error;
    auto script = pf::ProxyAutoConfig::readScript(pacURL.absoluteString(), error);
    if (!script)
        return std::vector<pf::ProxyDescription> {};
    return pf::ProxyAutoConfig::proxiesForURLWithScript(url.absoluteString(), *script).proxies;
}

// ============================================================================================
// Bandwidth
// ============================================================================================

namespace {

void recordBandwidthUsageLocked(ClassState& s)
{
    Date now = Date::now();
    if (s.bandwidthUsedInLastSecond == 0) {
        s.bandwidthUsageTracker.clear();
    } else if (s.bandwidthMeasurementDate) {
        Date end = *s.bandwidthMeasurementDate;
        while (!s.bandwidthUsageTracker.empty() && (end < now || s.bandwidthUsageTracker.size() > 5)) {
            s.bandwidthUsageTracker.erase(s.bandwidthUsageTracker.begin());
            end = end.addingTimeInterval(1);
        }
    }
    s.bandwidthUsageTracker.push_back(s.bandwidthUsedInLastSecond);
    s.bandwidthMeasurementDate = now.addingTimeInterval(1);
    s.bandwidthUsedInLastSecond = 0;
    std::uint64_t total = 0;
    for (std::uint32_t sample : s.bandwidthUsageTracker)
        total += sample;
    s.averageBandwidthUsedPerSecond = std::uint32_t(total / s.bandwidthUsageTracker.size());
}

void measureBandwidthUsageLocked(ClassState& s)
{
    if (!s.bandwidthMeasurementDate || *s.bandwidthMeasurementDate <= Date::now())
        recordBandwidthUsageLocked(s);
    if (throttledLocked(s) && s.maxBandwidthPerSecond && s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond) {
        double excess = double(s.bandwidthUsedInLastSecond - s.maxBandwidthPerSecond) / double(s.maxBandwidthPerSecond);
        s.throttleWakeUpTime = s.bandwidthMeasurementDate->addingTimeInterval(excess);
    }
}

} // namespace

bool HttpRequest::isBandwidthThrottled()
{
    std::lock_guard lock(shared().bandwidthLock);
    return throttledLocked(shared());
}

std::uint32_t HttpRequest::maxBandwidthPerSecond()
{
    std::lock_guard lock(shared().bandwidthLock);
    return shared().maxBandwidthPerSecond;
}

void HttpRequest::setMaxBandwidthPerSecond(std::uint32_t bytes)
{
    std::lock_guard lock(shared().bandwidthLock);
    // A new budget starts a new measuring second: bytes moved unthrottled just before do not
    // park every stream for as many seconds as they would have taken under the new budget.
    if (bytes != shared().maxBandwidthPerSecond) {
        recordBandwidthUsageLocked(shared());
        shared().throttleWakeUpTime.reset();
    }
    shared().maxBandwidthPerSecond = bytes;
}

void HttpRequest::incrementBandwidthUsedInLastSecond(std::uint32_t bytes)
{
    std::lock_guard lock(shared().bandwidthLock);
    shared().bandwidthUsedInLastSecond += bytes;
}

void HttpRequest::recordBandwidthUsage()
{
    std::lock_guard lock(shared().bandwidthLock);
    recordBandwidthUsageLocked(shared());
}

void HttpRequest::measureBandwidthUsage()
{
    std::lock_guard lock(shared().bandwidthLock);
    measureBandwidthUsageLocked(shared());
}

std::uint32_t HttpRequest::averageBandwidthUsedPerSecond()
{
    std::lock_guard lock(shared().bandwidthLock);
    return shared().averageBandwidthUsedPerSecond;
}

std::uint32_t HttpRequest::maxUploadReadLength()
{
    std::lock_guard lock(shared().bandwidthLock);
    auto& s = shared();
    std::uint32_t quarter = s.maxBandwidthPerSecond / 4;
    std::uint32_t answer = quarter;
    if (std::uint64_t(s.bandwidthUsedInLastSecond) + quarter > s.maxBandwidthPerSecond)
        answer = s.bandwidthUsedInLastSecond >= s.maxBandwidthPerSecond ? 0 : s.maxBandwidthPerSecond - s.bandwidthUsedInLastSecond;
    if (answer == 0 || !s.bandwidthMeasurementDate || *s.bandwidthMeasurementDate <= Date::now())
        s.throttleWakeUpTime = s.bandwidthMeasurementDate.value_or(Date::now());
    return answer;
}

void HttpRequest::setShouldThrottleBandwidthForWWAN(bool throttle)
{
    if (throttle) {
        throttleBandwidthForWWANUsingLimit(kWWANBandwidthLimit);
        return;
    }
    unsubscribeFromNetworkReachabilityNotifications();
    std::lock_guard lock(shared().bandwidthLock);
    shared().maxBandwidthPerSecond = 0;
    shared().isBandwidthThrottledForWWAN = false;
    shared().shouldThrottleBandwidthOnlyForWWAN = false;
}

void HttpRequest::throttleBandwidthForWWANUsingLimit(std::uint32_t limit)
{
    {
        std::lock_guard lock(shared().bandwidthLock);
        shared().shouldThrottleBandwidthOnlyForWWAN = true;
    }
    setMaxBandwidthPerSecond(limit);
    registerForNetworkReachabilityNotifications();
    reachabilityChanged();
}

void HttpRequest::registerForNetworkReachabilityNotifications()
{
    std::shared_ptr<Reachability> reachability;
    {
        std::lock_guard lock(shared().bandwidthLock);
        auto& s = shared();
        if (!s.internetReachability)
            s.internetReachability = Reachability::reachabilityForInternetConnection();
        reachability = s.internetReachability;
        if (!s.reachabilityObserver)
            s.reachabilityObserver = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
                kNetworkReachabilityChangedNotification, nullptr, nullptr, [](const pf::Notification&) { reachabilityChanged(); });
    }
    if (reachability)
        reachability->startNotifier();
}

void HttpRequest::unsubscribeFromNetworkReachabilityNotifications()
{
    std::lock_guard lock(shared().bandwidthLock);
    if (shared().reachabilityObserver)
        pf::NotificationCenter::defaultCenter().removeObserver(*shared().reachabilityObserver);
    shared().reachabilityObserver.reset();
}

bool HttpRequest::isNetworkReachableViaWWAN()
{
    auto reachability = Reachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() == ReachableViaWWAN;
}

void HttpRequest::reachabilityChanged()
{
    bool wwan = isNetworkReachableViaWWAN();
    std::lock_guard lock(shared().bandwidthLock);
    shared().isBandwidthThrottledForWWAN = wwan;
}

void HttpRequest::performThrottling()
{
    if (!readStream_)
        return;
    bool throttled;
    std::optional<Date> wakeUp;
    {
        std::lock_guard lock(shared().bandwidthLock);
        measureBandwidthUsageLocked(shared());
        throttled = throttledLocked(shared());
        wakeUp = shared().throttleWakeUpTime;
    }
    if (throttled && wakeUp && *wakeUp > Date::now())
        unscheduleReadStream();
    else
        scheduleReadStream();
}

// ============================================================================================
// Activity indicator
// ============================================================================================

bool HttpRequest::isNetworkInUse()
{
    Locked lock(shared().connectionsLock);
    return shared().runningRequestCount != 0;
}

bool HttpRequest::isNetworkActivityIndicatorVisible()
{
    Locked lock(shared().connectionsLock);
    return shared().networkActivityIndicatorVisible;
}

void HttpRequest::setShouldUpdateNetworkActivityIndicator(bool update)
{
    Locked lock(shared().connectionsLock);
    shared().shouldUpdateNetworkActivityIndicator = update;
}

void HttpRequest::showNetworkActivityIndicator()
{
    Locked lock(shared().connectionsLock);
    shared().networkActivityIndicatorVisible = true;
}

void HttpRequest::hideNetworkActivityIndicator()
{
    Locked lock(shared().connectionsLock);
    shared().networkActivityIndicatorVisible = false;
}

void HttpRequest::hideNetworkActivityIndicatorAfterDelay()
{
    auto timer = pf::Timer::timerWithTimeInterval(kActivityIndicatorHideDelay, false, [](pf::Timer&) { hideNetworkActivityIndicatorIfNeeeded(); });
    pf::RunLoop::main().addTimer(timer, pf::kRunLoopCommonModes);
}

void HttpRequest::hideNetworkActivityIndicatorIfNeeeded()
{
    Locked lock(shared().connectionsLock);
    if (shared().runningRequestCount == 0)
        hideNetworkActivityIndicator();
}

// ============================================================================================
// Codecs
// ============================================================================================

std::string HttpRequest::base64forData(const Data& data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((data.size() + 2) / 3));
    for (size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < data.size())
            v |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            v |= data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

std::optional<Date> HttpRequest::dateFromRFC1123String(const std::string& text)
{
    // "EEE, dd MMM yyyy HH:mm:ss z", the weekday only with a comma, the seconds only with two colons.
    static const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::string rest = text;
    if (rest.find(',') != std::string::npos) {
        size_t comma = rest.find(',');
        std::string weekday = trimmed(rest.substr(0, comma));
        static const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        if (std::none_of(std::begin(days), std::end(days), [&](const char* d) { return weekday == d; }))
            return std::nullopt;
        rest = rest.substr(comma + 1);
    }
    bool withSeconds = std::count(text.begin(), text.end(), ':') == 2;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    char zone[16] = {};
    int consumed = 0;
    int fields = withSeconds
        ? std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d:%2d %15s%n", &day, month, &year, &hour, &minute, &second, zone, &consumed)
        : std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d %15s%n", &day, month, &year, &hour, &minute, zone, &consumed);
    if (fields != (withSeconds ? 7 : 6) || trimmed(rest.substr(size_t(consumed))).size() != 0)
        return std::nullopt;
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i)
        if (std::string(month) == months[i])
            monthIndex = i;
    std::string z = zone;
    double offset = 0;
    if (z == "GMT" || z == "UTC" || z == "UT" || z == "Z") {
        offset = 0;
    } else if ((z.size() == 5 || z.size() == 8) && (z[0] == '+' || z[0] == '-')) {
        int hh = std::atoi(z.substr(1, 2).c_str());
        int mm = std::atoi(z.substr(z.size() - 2).c_str());
        offset = (z[0] == '-' ? -1 : 1) * (hh * 3600 + mm * 60);
    } else if (z.rfind("GMT", 0) == 0 && z.size() > 3) {
        std::string sign = z.substr(3);
        int hh = std::atoi(sign.substr(1).c_str());
        offset = (sign[0] == '-' ? -1 : 1) * hh * 3600;
    } else {
        return std::nullopt;
    }
    if (monthIndex < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian).
    int y = year - (monthIndex < 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int m = monthIndex + 1;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = (long long)era * 146097 + doe - 719468;
    double seconds = double(days) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return Date(seconds);
}

void HttpRequest::parseMimeType_andResponseEncoding_fromContentType(std::string* mimeType, pf::StringEncoding* encoding,
                                                                    const std::optional<std::string>& contentType)
{
    if (!contentType)
        return;
    size_t semicolon = contentType->find(';');
    if (semicolon == std::string::npos) {
        if (mimeType)
            *mimeType = trimmed(*contentType);
        return;
    }
    if (mimeType)
        *mimeType = trimmed(contentType->substr(0, semicolon));
    std::string lower = lowercase(*contentType);
    size_t at = lower.find("charset=", semicolon);
    if (at == std::string::npos || at + 8 >= contentType->size())
        return;
    size_t start = at + 8;
    size_t end = contentType->find(';', start);
    std::string charset = trimmed(contentType->substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
        charset = charset.substr(1, charset.size() - 2);
    if (auto known = pf::StringEncodings::encodingForIANACharsetName(charset); known && encoding)
        *encoding = *known;
}
