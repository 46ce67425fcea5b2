/*
 * Runs HttpRequests on an operation queue, at most kMaxConcurrentRequests at once, and creates it
 * suspended so nothing starts before go(). Added requests get a pointer back to the queue and
 * report their events to it. The queue forwards these to stored callbacks and to its delegate, and
 * counts outstanding requests so the queue-finished callback fires when the last one ends. Byte
 * counts and totals are summed across requests and turned into a progress share for the upload and
 * download delegates on the main thread; cancelAllOperations and reset zero these counters.
 */
#include "net/http/HttpNetworkQueue.h"

#include "net/http/HttpException.h"
#include "net/http/HttpRequest.h"

#include "platform/foundation/RunLoop.h"

HttpNetworkQueue::HttpNetworkQueue()
{
    operations_.setMaxConcurrentOperationCount(kMaxConcurrentRequests);
    operations_.setSuspended(true);
}

HttpNetworkQueue::~HttpNetworkQueue()
{
    // No request may call back into a queue that is gone.
    for (const auto& operation : operations_.operations())
        if (auto request = requestFrom(operation))
            request->setQueue(nullptr);
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::queue()
{
    return std::make_shared<HttpNetworkQueue>();
}

std::shared_ptr<HttpNetworkQueue> HttpNetworkQueue::copy() const
{
    // Only settings and callbacks are copied: the new queue has no requests, zero counters and
    // starts suspended.
    auto q = queue();
    q->delegate_ = delegate_;
    q->requestDidStartSelector_ = requestDidStartSelector_;
    q->requestDidReceiveResponseHeadersSelector_ = requestDidReceiveResponseHeadersSelector_;
    q->requestWillRedirectSelector_ = requestWillRedirectSelector_;
    q->requestDidFinishSelector_ = requestDidFinishSelector_;
    q->requestDidFailSelector_ = requestDidFailSelector_;
    q->queueDidFinishSelector_ = queueDidFinishSelector_;
    q->uploadProgressDelegate_ = uploadProgressDelegate_;
    q->downloadProgressDelegate_ = downloadProgressDelegate_;
    q->shouldCancelAllRequestsOnFailure_ = shouldCancelAllRequestsOnFailure_;
    q->showAccurateProgress_ = showAccurateProgress_;
    q->userInfo_ = userInfo_;
    return q;
}

void HttpNetworkQueue::go()
{
    setSuspended(false);
}

void HttpNetworkQueue::reset()
{
    // Cancels first, then drops every delegate and callback; the queue is suspended again, so go()
    // must be called before new requests run.
    cancelAllOperations();
    delegate_.reset();
    uploadProgressDelegate_.reset();
    downloadProgressDelegate_.reset();
    requestDidStartSelector_.reset();
    requestDidReceiveResponseHeadersSelector_.reset();
    requestWillRedirectSelector_.reset();
    requestDidFinishSelector_.reset();
    requestDidFailSelector_.reset();
    queueDidFinishSelector_.reset();
    setSuspended(true);
}

void HttpNetworkQueue::cancelAllOperations()
{
    // Totals are zeroed along with the cancellation so later requests report progress from a fresh
    // start.
    bytesUploadedSoFar_ = 0;
    totalBytesToUpload_ = 0;
    bytesDownloadedSoFar_ = 0;
    totalBytesToDownload_ = 0;
    operations_.cancelAllOperations();
}

void HttpNetworkQueue::setUploadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate)
{
    uploadProgressDelegate_ = std::move(delegate);
    // A new delegate is shown 0 at once.
    resetProgressDelegate(uploadProgressDelegate_);
}

void HttpNetworkQueue::setDownloadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate)
{
    downloadProgressDelegate_ = std::move(delegate);
    resetProgressDelegate(downloadProgressDelegate_);
}

void HttpNetworkQueue::resetProgressDelegate(const std::weak_ptr<HttpProgressDelegate>& delegate)
{
    updateProgress(delegate, 0, 0);
}

void HttpNetworkQueue::updateProgress(const std::weak_ptr<HttpProgressDelegate>& delegate, std::uint64_t done, std::uint64_t total)
{
    // A zero total gives 0 rather than dividing by zero; 250 of 1000 bytes gives 0.25.
    float share = total == 0 ? 0.0f : float(double(done) / double(total));
    // The delegate is captured weakly, so one destroyed before the main thread runs the block is
    // skipped.
    auto report = [delegate, share] {
        if (auto target = delegate.lock())
            target->setProgress(share);
    };
    // Delegates are told only on the main thread: directly when already there, otherwise by
    // posting the report.
    if (pf::RunLoop::isMainThread())
        report();
    else
        pf::RunLoop::main().perform(report);
}

std::shared_ptr<HttpRequest> HttpNetworkQueue::requestFrom(const std::shared_ptr<pf::Operation>& operation)
{
    return std::dynamic_pointer_cast<HttpRequest>(operation);
}

void HttpNetworkQueue::addOperation(const std::shared_ptr<pf::Operation>& operation)
{
    auto request = requestFrom(operation);
    // Anything else is rejected with an exception before being counted or queued.
    if (!request)
        throw HttpException("AttemptToAddInvalidRequest", "Attempted to add an object that was not an HttpRequest to an HttpNetworkQueue");
    ++requestsCount_;
    if (showAccurateProgress_) {
        // The body is built first so that postLength is known for the upload total.
        request->buildPostBody();
        // A GET added while the queue is suspended gets a HEAD request that runs first, because
        // the GET depends on it.
        if (request->requestMethod() == "GET" && isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            request->addDependency(head);
        }
        if (request->shouldResetDownloadProgress()) {
            resetProgressDelegate(downloadProgressDelegate_);
            request->setShouldResetDownloadProgress(false);
        }
        request->buildPostBody();
        request_incrementUploadSizeBy(*request, std::int64_t(request->postLength()));
    } else {
        // Without accurate progress, each request adds one to both totals.
        request_incrementDownloadSizeBy(*request, 1);
        request_incrementUploadSizeBy(*request, 1);
    }
    if (request->shouldResetUploadProgress()) {
        resetProgressDelegate(uploadProgressDelegate_);
        request->setShouldResetUploadProgress(false);
    }
    request->setShowAccurateProgress(showAccurateProgress_);
    request->setQueue(shared_from_this());
    operations_.addOperation(request);
}

void HttpNetworkQueue::addHEADOperation(const std::shared_ptr<pf::Operation>& operation)
{
    auto request = requestFrom(operation);
    // Non-requests are ignored here; addHEADOperation does not increment requestsCount_.
    if (!request)
        return;
    request->setRequestMethod("HEAD");
    request->setQueuePriority(pf::Operation::QueuePriority(10));
    request->setShowAccurateProgress(true);
    request->setQueue(shared_from_this());
    operations_.addOperation(request);
}

void HttpNetworkQueue::requestStarted(HttpRequest& request)
{
    requestDidStartSelector_(request);
}

void HttpNetworkQueue::request_didReceiveResponseHeaders(HttpRequest& request, const pf::Value& headers)
{
    requestDidReceiveResponseHeadersSelector_(request, headers);
}

void HttpNetworkQueue::request_willRedirectToURL(HttpRequest& request, const pf::URL& url)
{
    requestWillRedirectSelector_(request, url);
}

void HttpNetworkQueue::requestFinished(HttpRequest& request)
{
    // Holds the queue alive while callbacks run, in case one of them drops the last outside
    // reference.
    auto keep = shared_from_this();
    --requestsCount_;
    requestDidFinishSelector_(request);
    // Fires when the count of outstanding requests reaches zero.
    if (requestsCount_ == 0)
        queueDidFinishSelector_(*this);
}

void HttpNetworkQueue::requestFailed(HttpRequest& request)
{
    auto keep = shared_from_this();
    --requestsCount_;
    requestDidFailSelector_(request);
    if (requestsCount_ == 0)
        queueDidFinishSelector_(*this);
    // Remaining requests are cancelled only if some are still outstanding; this also zeroes the
    // progress totals.
    if (shouldCancelAllRequestsOnFailure_ && requestsCount_ > 0)
        cancelAllOperations();
}

void HttpNetworkQueue::request_didReceiveBytes(HttpRequest&, std::int64_t bytes)
{
    bytesDownloadedSoFar_ += std::uint64_t(bytes);
    // Progress is pushed only while the delegate is alive.
    if (!downloadProgressDelegate_.expired())
        updateProgress(downloadProgressDelegate_, bytesDownloadedSoFar_, totalBytesToDownload_);
}

void HttpNetworkQueue::request_didSendBytes(HttpRequest&, std::int64_t bytes)
{
    bytesUploadedSoFar_ += std::uint64_t(bytes);
    if (!uploadProgressDelegate_.expired())
        updateProgress(uploadProgressDelegate_, bytesUploadedSoFar_, totalBytesToUpload_);
}

void HttpNetworkQueue::request_incrementDownloadSizeBy(HttpRequest&, std::int64_t bytes)
{
    totalBytesToDownload_ += std::uint64_t(bytes);
}

void HttpNetworkQueue::request_incrementUploadSizeBy(HttpRequest&, std::int64_t bytes)
{
    totalBytesToUpload_ += std::uint64_t(bytes);
}

bool HttpNetworkQueue::answersAuthenticationNeeded() const
{
    // A delegate that is gone answers no.
    auto target = delegate_.lock();
    return target && target->answersAuthenticationNeeded();
}

bool HttpNetworkQueue::answersProxyAuthenticationNeeded() const
{
    auto target = delegate_.lock();
    return target && target->answersProxyAuthenticationNeeded();
}

void HttpNetworkQueue::authenticationNeededForRequest(HttpRequest& request)
{
    if (auto target = delegate_.lock())
        target->authenticationNeededForRequest(request);
}

void HttpNetworkQueue::proxyAuthenticationNeededForRequest(HttpRequest& request)
{
    if (auto target = delegate_.lock())
        target->proxyAuthenticationNeededForRequest(request);
}
