/*
 * Runs one HttpRequest's network exchange: it builds headers and cookies, opens a read stream with
 * TLS, a proxy and a pooled persistent connection, then works through the stream's events until
 * the response is complete, redirected, challenged or failed. startRequest opens the stream and
 * sets handleNetworkEvent as its client. Each event reads the headers or a chunk of the body,
 * performThrottling may pause the stream, and a finished download then redirects, applies
 * credentials or reports. Pooled HttpConnectionInfo entries in shared() are claimed by request ID
 * under connectionsLock and released with an expiry when a response ends. A repeating status timer
 * checks for time-outs and retries.
 */
#include "net/http/HttpRequest.h"
#include "net/http/HttpRequestPrivate.h"

#include "net/http/HttpInputStream.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/NetErrors.h"
#include "platform/net/ProxySettings.h"
#include "platform/security/ProtectionSpace.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

using namespace http_request_internal;

// ============================================================================================
// Headers
// ============================================================================================

void HttpRequest::buildRequestHeaders()
{
    // Headers are built once per attempt. A redirect that turns the request into a GET clears the
    // flag so the GET rebuilds them.
    if (haveBuiltRequestHeaders_)
        return;
    haveBuiltRequestHeaders_ = true;
    // A request with a main request, such as a HEAD probe, copies the main request's headers as
    // they are, under its lock. It skips cookies, the agent, encodings and Range.
    if (auto main = mainRequest()) {
        Locked lock(main->cancelledLock_);
        if (main->requestHeaders_.isDictionary())
            for (const auto& [name, value] : main->requestHeaders_.dictionary())
                addRequestHeader_value(name, value.stringValue());
        return;
    }
    applyCookieHeader();
    // The default agent is added only when no User-Agent header is already set.
    if (!httpHeaderKey(requestHeaders_, "User-Agent")) {
        if (auto agent = defaultUserAgentString())
            addRequestHeader_value("User-Agent", *agent);
    }
    if (allowCompressedResponse_)
        addRequestHeader_value("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody_)
        addRequestHeader_value("Content-Encoding", "gzip");
    updatePartialDownloadSize();
    // A resumed download asks for the rest of the body. Example: 5000 bytes already on disk gives
    // "Range: bytes=5000-".
    if (partialDownloadSize_ != 0)
        addRequestHeader_value("Range", pf::format("bytes=%llu-", (unsigned long long)partialDownloadSize_));
}

void HttpRequest::applyCookieHeader()
{
    if (useCookiePersistence_) {
        // With cookie persistence on, cookies stored for this URL are appended to this request's
        // own list before the header is built.
        for (const auto& cookie : pf::CookieStorage::sharedHTTPCookieStorage().cookiesForURL(urlString(url_)))
            requestCookies_.push_back(cookie);
    }
    std::vector<HttpCookie> cookies;
    // A request with a main request sends the main request's cookies instead of its own.
    if (auto main = mainRequest())
        cookies = main->requestCookies();
    else
        cookies = requestCookies_;
    if (cookies.empty())
        return;
    // Example: cookies a=1 and b=2 give the header "a=1; b=2".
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
    // The strong reference keeps the request alive through the start and the report queued below.
    auto keep = self();
    Locked lock(cancelledLock_);
    if (cancelled_)
        return;
    // The started report is skipped after an error and for HEAD probes. The selector set for
    // didStart takes the place of the delegate's requestStarted, while the queue and the block are
    // always told.
    if (!error_ && !isHEADProbe()) {
        performReportOnMainThread([keep] {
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
        }, startedBlockWasSet_);
    }
    downloadComplete_ = false;
    complete_ = false;
    totalBytesRead_ = 0;
    lastBytesRead_ = 0;
    // originalURL_ is recorded only on the first attempt, so it keeps the URL from before any
    // redirect.
    if (redirectCount_ == 0)
        originalURL_ = url_;
    // Upload progress reported by an earlier attempt is taken back before the counters restart.
    if (lastBytesSent_ != 0)
        removeUploadProgressSoFar();
    lastBytesSent_ = 0;
    contentLength_ = 0;
    responseHeader_.reset();
    // Data is kept in memory only for downloads without a destination file; this attempt starts
    // that buffer empty.
    if (downloadDestinationPath_.empty())
        rawResponseData_.clear();
    readStreamIsScheduled_ = false;

    // The body stream.
    postBodyReadStream_.reset();
    // A body file is streamed when it exists, and its compressed copy is preferred when that file
    // exists too. Otherwise the in-memory body is used, compressed only when compression is on and
    // a compressed body exists. With neither, the stream has no body.
    if (shouldStreamPostDataFromDisk_ && !postBodyFilePath_.empty() && pf::FileManager::fileExists(postBodyFilePath_)) {
        bool compressed = !compressedPostBodyFilePath_.empty() && pf::FileManager::fileExists(compressedPostBodyFilePath_);
        postBodyReadStream_ = HttpInputStream::inputStreamWithFileAtPath_request(compressed ? compressedPostBodyFilePath_ : postBodyFilePath_, keep);
    } else if (!postBody_.empty()) {
        bool compressed = shouldCompressRequestBody_ && !compressedPostBody_.empty();
        postBodyReadStream_ = HttpInputStream::inputStreamWithData_request(compressed ? compressedPostBody_ : postBody_, keep);
    }
    // The message is built once and reused by retries of this request.
    if (!request_)
        request_ = pf::HttpMessage::request(requestMethod_, urlString(url_), useHTTPVersionOne_ ? pf::kHTTPVersion1_0 : pf::kHTTPVersion1_1);
    std::shared_ptr<pf::HttpReadStream> stream = postBodyReadStream_
        ? pf::HttpReadStream::streamForStreamedHTTPRequest(*request_, postBodyReadStream_)
        : pf::HttpReadStream::streamForHTTPRequest(*request_);
    if (!stream) {
        failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to create read stream"));
        return;
    }

    // TLS settings apply only to https. A client certificate chain is sent only together with a
    // client identity.
    if (pf::lowercaseASCII(url_->scheme()) == "https") {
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
            // When the system settings name an auto-config script, the proxies come from that
            // script. A script URL that cannot be parsed gives nullopt, and the request then
            // fails.
            if (!proxies->empty() && (*proxies)[0].type == pf::kProxyTypeAutoConfigurationURL) {
                auto script = URL::URLWithString((*proxies)[0].autoConfigurationURL);
                proxies = script ? proxiesForURL_fromPAC(*url_, *script) : std::nullopt;
            }
        }
        if (!proxies) {
            failWithError(makeError(InternalErrorWhileBuildingRequestType, "Unable to obtain information on proxy servers needed for request"));
            return;
        }
        // Only the first proxy is used, and a direct entry leaves the request without a proxy.
        if (!proxies->empty() && !(*proxies)[0].isDirect()) {
            proxyHost_ = (*proxies)[0].host;
            proxyPort_ = (*proxies)[0].port;
            proxyType_ = (*proxies)[0].type;
        }
    }
    // A proxy needs both a host and a port. The type defaults to HTTP, and any type other than
    // SOCKS is passed to the stream as HTTP.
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
        // Without a host or a scheme, this request does not pool its connection.
        if (host.empty() || scheme.empty()) {
            connectionInfo_.reset();
            shouldAttemptPersistentConnection_ = false;
        }
        if (shouldAttemptPersistentConnection_) {
            if (connectionInfo_) {
                bool expired = connectionInfo_->expires && *connectionInfo_->expires <= Date::now();
                bool sameTarget = connectionInfo_->host == host && connectionInfo_->scheme == scheme && connectionInfo_->port == port;
                // While this request waited (for credentials, say), another may have taken the
                // connection it let go of: two requests never share one.
                bool takenByAnother = connectionInfo_->request && connectionInfo_->request != requestID_;
                // An expired entry leaves the pool only when no other request holds it.
                if (expired && !takenByAnother)
                    std::erase(shared().pool, connectionInfo_);
                if (expired || !sameTarget || takenByAnother)
                    connectionInfo_.reset();
            }
            if (!connectionInfo_) {
                // Entries held by a request are skipped.
                for (const auto& entry : shared().pool)
                    if (!entry->request && entry->host == host && entry->scheme == scheme && entry->port == port)
                        connectionInfo_ = entry;
            }
            if (connectionInfo_) {
                oldStream = connectionInfo_->stream;
            } else {
                // Connection IDs come from nextConnectionID, so the first one is 1.
                connectionInfo_ = std::make_shared<HttpConnectionInfo>();
                connectionInfo_->id = ++shared().nextConnectionID;
                connectionInfo_->host = host;
                connectionInfo_->port = port;
                connectionInfo_->scheme = scheme;
                shared().pool.push_back(connectionInfo_);
            }
            // The request ID is given once and kept across retries and redirects, so the
            // takenByAnother check above can recognise the request's own connection.
            if (requestID_ == 0)
                requestID_ = ++shared().nextRequestID;
            // The entry is claimed: it is marked as this request's, loses its expiry so
            // expirePersistentConnections leaves it alone, and gets the new stream.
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
            // The stream is not scheduled while the budget has parked streams until a future
            // wake-up; performThrottling schedules it later.
            wait = throttledLocked(shared()) && shared().throttleWakeUpTime && *shared().throttleWakeUpTime > Date::now();
        }
        if (!readStreamIsScheduled_ && !wait)
            scheduleReadStream();
    }
    std::weak_ptr<HttpRequest> weak = keep;
    // The client holds the request only weakly, so the stream never keeps a finished request
    // alive.
    stream->setClient(pf::HttpReadStream::HasBytesAvailable | pf::HttpReadStream::ErrorOccurred | pf::HttpReadStream::EndEncountered,
        [weak](pf::HttpReadStream&, pf::HttpReadStream::Event event) {
            if (auto request = weak.lock())
                request->handleNetworkEvent(event);
        });
    bool opened = stream->open();
    // The reused entry's previous stream is closed only after the new stream has been opened.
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
            // Upload size grows by the body length with accurate progress, or by one unit
            // otherwise, and both indicators start at 0 of 1.
            incrementUploadSizeBy(showAccurateProgress_ ? std::int64_t(postLength_) : 1);
            updateProgressIndicator(&HttpRequest::uploadProgressDelegate_, 0, 1);
        }
        // The download indicator is not reset when resuming a partial download.
        if (shouldResetDownloadProgress_ && partialDownloadSize_ == 0)
            updateProgressIndicator(&HttpRequest::downloadProgressDelegate_, 0, 1);
    }
    lastActivityTime_ = Date::now();
    // The repeating status timer holds the request weakly. It runs on the loop that started the
    // request, in runLoopMode_.
    auto timer = pf::Timer::timerWithTimeInterval(kStatusTimerInterval, true, [weak](pf::Timer&) {
        if (auto request = weak.lock())
            request->updateStatus();
    });
    setStatusTimer(timer);
    pf::RunLoop::current().addTimer(timer, runLoopMode_);
}

void HttpRequest::setStatusTimer(std::shared_ptr<pf::Timer> timer)
{
    // Setting a new timer or nullptr invalidates the previous one, so at most one status timer
    // runs per request.
    if (statusTimer_ && statusTimer_ != timer)
        statusTimer_->invalidate();
    statusTimer_ = std::move(timer);
}

void HttpRequest::scheduleReadStream()
{
    // readStreamIsScheduled_ keeps scheduling and unscheduling paired, so runningRequestCount is
    // raised once per scheduling and lowered once by requestLeftNetwork.
    if (!readStream_ || readStreamIsScheduled_)
        return;
    {
        Locked pool(shared().connectionsLock);
        ++shared().runningRequestCount;
        if (shared().shouldUpdateNetworkActivityIndicator)
            showNetworkActivityIndicator();
    }
    lastActivityTime_ = Date::now();
    // The loop is remembered, so unscheduling and the follow-up reads in announceWaitingBytes use
    // the same loop.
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
        // Nothing is done if the stream was replaced or paused after this was queued.
        if (!current || stream.lock() != current || !request->readStreamIsScheduled_)
            return;
        if (current->hasBytesAvailable()) {
            request->handleNetworkEvent(pf::HttpReadStream::HasBytesAvailable);
            // The next chunk is queued only while the same stream is still scheduled.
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
        // requestLeftNetwork expects connectionsLock to be held, as it is here.
        requestLeftNetwork();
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
    // A reusable connection's stream is left open for its pool entry. Only a stream that may not
    // be reused is dropped from the pool and closed.
    if (!connectionCanBeReused_) {
        readStream_->dropPooledConnection(); // this request's rules forbid reusing it
        readStream_->close();
    }
    readStream_.reset();
}

void HttpRequest::cancelLoad()
{
    destroyReadStream();
    if (postBodyReadStream_) {
        postBodyReadStream_->close();
        postBodyReadStream_.reset();
    }
    // An in-memory body is discarded. For file downloads the temporary file is kept when resuming
    // is allowed, while the uncompressed temporary file is always removed.
    if (downloadDestinationPath_.empty() && temporaryFileDownloadPath_.empty()) {
        rawResponseData_.clear();
    } else {
        closeDownloadFiles();
        if (!allowResumeForFileDownloads_)
            removeTemporaryDownloadFile();
        removeTemporaryUncompressedDownloadFile();
    }
    // Upload temporaries are kept while authentication is pending, because the body is sent again
    // with the credentials.
    if (!authenticationNeeded_) {
        // The compressed copy is the request's own, even of a caller's body file.
        removeTemporaryCompressedUploadFile();
        if (didCreateTemporaryPostDataFile_) {
            removeTemporaryUploadFile();
            didCreateTemporaryPostDataFile_ = false;
        }
    }
    responseHeader_.reset();
}

void HttpRequest::expirePersistentConnections()
{
    Locked pool(shared().connectionsLock);
    Date now = Date::now();
    std::erase_if(shared().pool, [&](const std::shared_ptr<HttpConnectionInfo>& entry) {
        // Entries held by a request, or not yet expired, stay. An unheld entry without an expiry
        // is removed like an expired one.
        if (entry->request || (entry->expires && *entry->expires > now))
            return false;
        if (entry->stream) {
            entry->stream->dropPooledConnection();
            entry->stream->close();
        }
        return true;
    });
}

// The entries are copied under the lock, giving the caller a snapshot of the pool.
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
    // Events that arrive after completion or cancellation are ignored.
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
        // When a receiver answers will-redirect, the choice is made on the main thread with the
        // target copied in. Otherwise, or after an error, or for a HEAD probe, the redirect is
        // followed at once.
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
                // The target is put back because performRedirect reads it from redirectURL_.
                redirectURL_ = target;
                performRedirect();
            }
        } else {
            performRedirect();
        }
    } else if (downloadComplete_ && authenticationNeeded_) {
        // A download finished with a 401 or 407 goes on to the credential step rather than to
        // completion.
        attemptToApplyCredentialsAndResume();
    }
}

void HttpRequest::handleBytesAvailable()
{
    auto keep = self();
    // Until the headers are complete, no body is read. If no body bytes remain after reading them,
    // the next event carries on.
    if (!responseHeader_) {
        readResponseHeaders();
        if (complete_ || !readStream_ || !readStream_->hasBytesAvailable())
            return;
    }
    // The chunk size follows the content length: over 256 KiB reads 256 KiB, over 64 KiB reads 64
    // KiB, and anything else reads 16 KiB.
    size_t size = 16384;
    if (contentLength_ > 262144)
        size = 262144;
    else if (contentLength_ > 65536)
        size = 65536;
    {
        std::lock_guard bandwidth(shared().bandwidthLock);
        auto& s = shared();
        // While throttled, at most a quarter of what is left of the budget is read, and never less
        // than one byte. Example: with a budget of 20000 and 12000 used, 8000 remain, so up to
        // 2000 bytes are read.
        if (throttledLocked(s) && s.maxBandwidthPerSecond) {
            std::int64_t remaining = std::int64_t(s.maxBandwidthPerSecond) - std::int64_t(s.bandwidthUsedInLastSecond);
            if (remaining < 0)
                size = 1;
            else if (size_t(remaining / 4) < size)
                size = size_t(remaining / 4);
            size = std::max<size_t>(size, 1);
        }
    }
    // The per-thread buffer is sized for the largest chunk above and reused across reads.
    thread_local std::vector<std::uint8_t> buffer(262144);
    long count = readStream_->read(buffer.data(), size);
    if (count < 0) {
        handleStreamError();
        return;
    }
    if (count == 0)
        return;

    std::optional<Data> inflated;
    // The body is inflated as it arrives unless inflation is deferred. An error from the
    // decompressor, marked by a non-empty domain, fails the request and cancels the load.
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
    // The counters and the bandwidth budget use the bytes read from the wire, before inflation.
    totalBytesRead_ += std::uint64_t(count);
    lastActivityTime_ = Date::now();
    incrementBandwidthUsedInLastSecond(std::uint32_t(count));

    // The body of a redirect response is not written into a resumable file.
    if (needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_)
        return;

    // Data is delivered to the first of these that applies: the data block or delegate, then the
    // destination file, then memory. When it is handed to a receiver, the request does not keep
    // it.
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
    // authenticationNeeded_ is 0 for none, 1 for a 401 and 2 for a 407. It is reset on every
    // header read.
    authenticationNeeded_ = 0;
    if (!readStream_)
        return;
    auto head = readStream_->responseHeader();
    // An incomplete header leaves responseHeader_ empty, so the next event tries again.
    if (!head || !head->isHeaderComplete())
        return;
    responseHeader_ = head;
    responseStatusCode_ = head->statusCode();
    const pf::HttpHeaders& fields = head->headers();
    // Only a range continues the body the last attempt began; any other answer starts it afresh,
    // and is inflated from its own first byte.
    if (!fields.contains("Content-Range"))
        dataDecompressor_.reset();

    // A usable cache entry answers the request, and the network stream is dropped.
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
    // Credentials that worked without a challenge, and without an authentication object, are
    // stored for the session as Basic when session persistence is on.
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
    // Only 301, 302, 303 and 307 with a Location header redirect, and only when redirects are
    // allowed.
    if (shouldRedirect_ && location && (status == 301 || status == 302 || status == 303 || status == 307)) {
        if (!error_ && !isHEADProbe()) {
            performOnMainThread([keep] {
                if (auto delegate = keep->delegate())
                    delegate->requestRedirected(*keep);
                if (keep->requestRedirectedBlock_)
                    keep->requestRedirectedBlock_();
            });
        }
        // A 307, and a 301 or 302 in RFC 2616 mode, keep the method and body, and only the cookies
        // are applied again. Every other redirect becomes a GET without a body, keeping only the
        // User-Agent and Accept headers.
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
                if (auto key = httpHeaderKey(requestHeaders_, name))
                    kept.mutableDictionary().set(*key, requestHeaders_[*key]);
            requestHeaders_ = kept;
            haveBuiltRequestHeaders_ = false;
        }
        // A relative Location is resolved against the current URL.
        redirectURL_ = URL::URLWithString_relativeToURL(*location, *url_);
        needsRedirect_ = true;
        // The request cookies are cleared so the next attempt gathers them for the new URL.
        requestCookies_.clear();
    }

    if (!needsRedirect_) {
        std::shared_ptr<HttpRequest> main = mainRequest();
        HttpRequest& target = main ? *main : *this;
        // A HEAD probe counts the size for its main request by its own flags: the queue cleared the
        // main request's reset flag so that the main request does not count the size a second time.
        const bool countsSize = showAccurateProgress_ && shouldResetDownloadProgress_;
        if (auto length = fields.value("Content-Length")) {
            std::uint64_t value = std::strtoull(length->c_str(), nullptr, 0);
            if (main && allowCompressedResponse_ && value == 20 && countsSize) {
                target.showAccurateProgress_ = false;
                target.incrementDownloadSizeBy(1);
            } else {
                target.contentLength_ = value;
                if (countsSize) {
                    // The size counted is the new length plus what a resumed download already
                    // holds. Example: 5000 bytes on disk and a Content-Length of 3000 count 8000.
                    // downloadSizeCounted_ records only this request's own count.
                    const auto size = std::int64_t(target.contentLength_ + target.partialDownloadSize_);
                    target.incrementDownloadSizeBy(size);
                    if (!main)
                        downloadSizeCounted_ += size;
                }
            }
        } else if (countsSize) {
            target.showAccurateProgress_ = false;
            target.incrementDownloadSizeBy(1); // counted once: a retry no longer counts sizes
        }
    }

    connectionCanBeReused_ = false;
    if (shouldAttemptPersistentConnection_) {
        std::string connection = pf::lowercaseASCII(fields.value("Connection").value_or(""));
        // HTTP/1.1 keeps the connection unless "Connection: close" is sent, while HTTP/1.0 needs
        // "keep-alive". With a Keep-Alive header, reuse needs max ≥ 6, and timeout is read only
        // when the header starts with "timeout=". Example: "timeout=5, max=100" allows reuse for 5
        // s, and "max=3" forbids it.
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

    // The headers are reported to the delegate, the queue and the block on the main thread, as
    // with the started report.
    if (!error_ && !isHEADProbe()) {
        Value headers = fields.dictionary();
        performReportOnMainThread([keep, headers] {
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
        }, headersBlockWasSet_);
    }
}

void HttpRequest::handleStreamComplete()
{
    auto keep = self();
    setStatusTimer(nullptr);
    downloadComplete_ = true;
    if (!responseHeader_)
        readResponseHeaders();
    // A cached answer has already finished the request in useDataFromCache.
    if (complete_ && didUseCachedResponse_)
        return;
    std::optional<Error> fileError;
    {
        Locked progress(shared().progressLock);
        lastBytesSent_ = totalBytesSent_;
        if (readStream_)
            totalBytesSent_ = readStream_->bytesWritten();
        complete_ = true;
        // Without a Content-Length, the length becomes the number of bytes read.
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
        if (!authenticationNeeded_ && !needsRedirect_) {
            if (didCreateTemporaryPostDataFile_)
                removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile(); // the request's own, even of a caller's file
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
        // Releasing the entry and starting its expiry lets another request, or this one's next
        // attempt, claim the connection.
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            connectionInfo_->expires = Date::now().addingTimeInterval(persistentConnectionTimeoutSeconds_);
        }
    }
    // The stream is kept while credentials are pending.
    if (!authenticationNeeded_)
        destroyReadStream();
    // Only a final response reports. A file error from finishing the download turns the result
    // into a failure.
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
    // The stream's error is read before cancelLoad drops the stream.
    std::optional<Error> streamError = readStream_ ? readStream_->streamError() : std::nullopt;
    cancelLoad();
    if (!error_) {
        // A connection dropped by the other side gets one retry on a fresh connection, through
        // retryUsingNewConnection.
        bool dropped = streamError
            && ((streamError->domain == pf::kPOSIXErrorDomain && (streamError->code == ENOTCONN || streamError->code == EPIPE || streamError->code == ECONNRESET))
                || (streamError->domain == pf::kCFNetworkErrorDomain && streamError->code == pf::NetErrorCode::NetworkConnectionLost));
        if (dropped && retryUsingNewConnection())
            return;
        std::string description = "A connection failure occurred";
        // Codes in this OSStatus range get the SSL wording added to the description.
        if (streamError && streamError->domain == pf::kOSStatusErrorDomain && streamError->code >= -9818 && streamError->code <= -9800)
            description += ": SSL problem (possibly a bad/expired/self-signed certificate)";
        failWithError(errorWithUnderlying(ConnectionFailureErrorType, description, streamError));
    }
    checkRequestStatus();
}

bool HttpRequest::retryUsingNewConnection()
{
    // retryCount_ is shared with time-out retries, so a request already retried after a time-out
    // is not retried again here.
    if (retryCount_ != 0)
        return false;
    {
        Locked pool(shared().connectionsLock);
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            // The entry is removed from the pool so the dropped connection is not handed out
            // again.
            std::erase(shared().pool, connectionInfo_);
        }
        connectionInfo_.reset();
    }
    ++retryCount_;
    removeDownloadProgressSoFar();
    startRequest();
    return true;
}

// ============================================================================================
// Status timer, time-out, redirects
// ============================================================================================

void HttpRequest::updateStatus()
{
    auto keep = self();
    // The timer stops itself once the request is no longer in progress.
    checkRequestStatus();
    Locked lock(cancelledLock_);
    if (!inProgress_)
        setStatusTimer(nullptr);
}

void HttpRequest::checkRequestStatus()
{
    auto keep = self();
    // A unique_lock is used so the lock can be released before startRequest runs again.
    std::unique_lock<pf::RecursiveLock> lock(cancelledLock_);
    if (cancelled_ || complete_)
        return;
    performThrottling();
    if (shouldTimeOut()) {
        // Retries continue while fewer have been made than allowed. Example: a limit of 2 allows
        // two retries, and the third time-out fails the request.
        if (numberOfTimesToRetryOnTimeout_ > retryCount_) {
            prepareDownloadFilesForRetry();
            if (complete_)
                return; // the partial file could not be measured: the request has failed
            ++retryCount_;
            removeDownloadProgressSoFar();
            unscheduleReadStream();
            lock.unlock();
            startRequest();
            return;
        }
        failWithError(timedOutError());
        // The load is cancelled and the request marked complete, so later events and status checks
        // do nothing.
        cancelLoad();
        complete_ = true;
        return;
    }
    if (readStream_) {
        // Upload progress comes from the bytes the stream has written. Activity is refreshed only
        // when more bytes went out than at the last check.
        if (postLength_ != 0) {
            lastBytesSent_ = totalBytesSent_;
            totalBytesSent_ = readStream_->bytesWritten();
            // The body stream counted these bytes against the bandwidth budget as it read them;
            // counting them again here would hold uploads to half the budget.
            if (totalBytesSent_ > lastBytesSent_)
                lastActivityTime_ = Date::now();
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
    // Example with a 10 s limit: a request without a body times out after 11 idle seconds. An
    // upload whose sent bytes have not passed the upload buffer size waits until 15 seconds have
    // passed.
    return postLength_ == 0 || (uploadBufferSize_ != 0 && totalBytesSent_ > uploadBufferSize_) || idle > timeOutSeconds_ * 1.5;
}

void HttpRequest::performRedirect()
{
    // complete_ is set before main() starts the redirected attempt, and that attempt passes
    // through startRequest, which clears complete_ again.
    setURL(redirectURL_);
    complete_ = true;
    needsRedirect_ = false;
    ++redirectCount_;
    // Each followed redirect counts, and passing kMaxRedirects fails the request.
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
        // The cached answer is given as a 200 response built from the stored headers. It goes to
        // the main request if there is one.
        responseStatusCode_ = 200;
        didUseCachedResponse_ = true;
        pf::HttpMessage head = pf::HttpMessage::response(200, "OK", pf::kHTTPVersion1_1);
        if (headers->isDictionary())
            for (const auto& [name, value] : headers->dictionary())
                head.setHeaderField(name, value.stringValue());
        head.setHeaderComplete(true);
        target.responseHeader_ = head;
        // A file download is pointed at the cached data file itself instead of copying it.
        if (!target.downloadDestinationPath_.empty())
            target.downloadDestinationPath_ = *dataPath;
        else
            target.rawResponseData_ = pf::FileManager::contentsAtPath(*dataPath).value_or(Data {});
        // The length is read as base 10 from the cached headers, and a missing value gives 0.
        contentLength_ = std::strtoull(httpHeaderValue(*headers, "Content-Length").value_or("").c_str(), nullptr, 10);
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
    // The main request is marked finished too, since its answer came from this request's cache
    // lookup.
    if (main)
        main->markAsFinished();
}
