#pragma once

#include "net/http/HttpRequestQueue.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Selector.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>

class HttpRequest;

// A queue of HTTP requests: made suspended, runs at most four requests at once once `go` is
// called, adds up the sizes and progress of all its requests for one pair of progress delegates,
// forwards each request's reports to one delegate through settable selectors and, by default,
// cancels the rest when one request fails. Every request added reports to the queue (its `queue`).
//
// The queue runs its requests on a pf::OperationQueue it owns, so only requests can reach it:
// addOperation takes any operation and raises the named exception "AttemptToAddInvalidRequest"
// (an HttpException) at once, to its caller, for anything that is not a request; nothing else is
// thrown, and never from a report or another thread.
class HttpNetworkQueue : public HttpRequestQueue, public std::enable_shared_from_this<HttpNetworkQueue> {
public:
    static constexpr int kMaxConcurrentRequests = 4;

    HttpNetworkQueue();
    ~HttpNetworkQueue() override;
    static std::shared_ptr<HttpNetworkQueue> queue();
    // A new queue with the same delegate, selectors, progress delegates, settings and a copy of
    // userInfo; counts and requests are not copied.
    std::shared_ptr<HttpNetworkQueue> copy() const;

    void go();
    bool isSuspended() const { return operations_.isSuspended(); }
    void setSuspended(bool suspended) { operations_.setSuspended(suspended); }
    // Cancels everything, forgets the delegates and selectors, and suspends.
    void reset();
    // Zeroes the byte counts, then cancels every request.
    void cancelAllOperations();
    void addOperation(const std::shared_ptr<pf::Operation>& operation);
    void addHEADOperation(const std::shared_ptr<pf::Operation>& operation);
    std::size_t operationCount() const { return operations_.operationCount(); }
    std::vector<std::shared_ptr<pf::Operation>> operations() const { return operations_.operations(); }
    int maxConcurrentOperationCount() const { return operations_.maxConcurrentOperationCount(); }
    void setMaxConcurrentOperationCount(int count) { operations_.setMaxConcurrentOperationCount(count); }

    std::shared_ptr<HttpRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<HttpRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    void setRequestDidStartSelector(pf::Selector<HttpRequest&> s) { requestDidStartSelector_ = std::move(s); }
    void setRequestDidReceiveResponseHeadersSelector(pf::Selector<HttpRequest&, const pf::Value&> s) { requestDidReceiveResponseHeadersSelector_ = std::move(s); }
    void setRequestWillRedirectSelector(pf::Selector<HttpRequest&, const pf::URL&> s) { requestWillRedirectSelector_ = std::move(s); }
    void setRequestDidFinishSelector(pf::Selector<HttpRequest&> s) { requestDidFinishSelector_ = std::move(s); }
    void setRequestDidFailSelector(pf::Selector<HttpRequest&> s) { requestDidFailSelector_ = std::move(s); }
    void setQueueDidFinishSelector(pf::Selector<HttpNetworkQueue&> s) { queueDidFinishSelector_ = std::move(s); }
    const pf::Selector<HttpRequest&>& requestDidStartSelector() const { return requestDidStartSelector_; }
    const pf::Selector<HttpRequest&, const pf::Value&>& requestDidReceiveResponseHeadersSelector() const { return requestDidReceiveResponseHeadersSelector_; }
    const pf::Selector<HttpRequest&, const pf::URL&>& requestWillRedirectSelector() const { return requestWillRedirectSelector_; }
    const pf::Selector<HttpRequest&>& requestDidFinishSelector() const { return requestDidFinishSelector_; }
    const pf::Selector<HttpRequest&>& requestDidFailSelector() const { return requestDidFailSelector_; }
    const pf::Selector<HttpNetworkQueue&>& queueDidFinishSelector() const { return queueDidFinishSelector_; }

    std::shared_ptr<HttpProgressDelegate> uploadProgressDelegate() const { return uploadProgressDelegate_.lock(); }
    void setUploadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate);
    std::shared_ptr<HttpProgressDelegate> downloadProgressDelegate() const { return downloadProgressDelegate_.lock(); }
    void setDownloadProgressDelegate(std::weak_ptr<HttpProgressDelegate> delegate);

    std::uint64_t bytesUploadedSoFar() const { return bytesUploadedSoFar_; }
    void setBytesUploadedSoFar(std::uint64_t v) { bytesUploadedSoFar_ = v; }
    std::uint64_t totalBytesToUpload() const { return totalBytesToUpload_; }
    void setTotalBytesToUpload(std::uint64_t v) { totalBytesToUpload_ = v; }
    std::uint64_t bytesDownloadedSoFar() const { return bytesDownloadedSoFar_; }
    void setBytesDownloadedSoFar(std::uint64_t v) { bytesDownloadedSoFar_ = v; }
    std::uint64_t totalBytesToDownload() const { return totalBytesToDownload_; }
    void setTotalBytesToDownload(std::uint64_t v) { totalBytesToDownload_ = v; }
    bool shouldCancelAllRequestsOnFailure() const { return shouldCancelAllRequestsOnFailure_; }
    void setShouldCancelAllRequestsOnFailure(bool v) { shouldCancelAllRequestsOnFailure_ = v; }
    bool showAccurateProgress() const { return showAccurateProgress_; }
    void setShowAccurateProgress(bool v) { showAccurateProgress_ = v; }
    int requestsCount() const { return requestsCount_; }
    const pf::Value& userInfo() const { return userInfo_; }
    void setUserInfo(pf::Value info) { userInfo_ = std::move(info); }

    // Reports of the requests (on the main thread).
    void requestStarted(HttpRequest& request) override;
    void request_didReceiveResponseHeaders(HttpRequest& request, const pf::Value& headers) override;
    void request_willRedirectToURL(HttpRequest& request, const pf::URL& url) override;
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;
    void request_didReceiveBytes(HttpRequest& request, std::int64_t bytes) override;
    void request_didSendBytes(HttpRequest& request, std::int64_t bytes) override;
    void request_incrementDownloadSizeBy(HttpRequest& request, std::int64_t bytes) override;
    void request_incrementUploadSizeBy(HttpRequest& request, std::int64_t bytes) override;
    void authenticationNeededForRequest(HttpRequest& request) override;
    void proxyAuthenticationNeededForRequest(HttpRequest& request) override;
    // Redirects wait for the delegate only when a will-redirect selector is set and answers.
    bool answersWillRedirect() const override { return requestWillRedirectSelector_.answers(); }
    // The queue answers credentials questions exactly when its delegate does (so a request without
    // a delegate of its own, every HEAD probe among them, asks the queue's delegate).
    bool answersAuthenticationNeeded() const override;
    bool answersProxyAuthenticationNeeded() const override;

private:
    static void resetProgressDelegate(const std::weak_ptr<HttpProgressDelegate>& delegate);
    static void updateProgress(const std::weak_ptr<HttpProgressDelegate>& delegate, std::uint64_t done, std::uint64_t total);
    static std::shared_ptr<HttpRequest> requestFrom(const std::shared_ptr<pf::Operation>& operation);

    pf::OperationQueue operations_;
    std::weak_ptr<HttpRequestDelegate> delegate_;
    pf::Selector<HttpRequest&> requestDidStartSelector_;
    pf::Selector<HttpRequest&, const pf::Value&> requestDidReceiveResponseHeadersSelector_;
    pf::Selector<HttpRequest&, const pf::URL&> requestWillRedirectSelector_;
    pf::Selector<HttpRequest&> requestDidFinishSelector_;
    pf::Selector<HttpRequest&> requestDidFailSelector_;
    pf::Selector<HttpNetworkQueue&> queueDidFinishSelector_;
    std::weak_ptr<HttpProgressDelegate> uploadProgressDelegate_;
    std::weak_ptr<HttpProgressDelegate> downloadProgressDelegate_;
    std::uint64_t bytesUploadedSoFar_ = 0;
    std::uint64_t totalBytesToUpload_ = 0;
    std::uint64_t bytesDownloadedSoFar_ = 0;
    std::uint64_t totalBytesToDownload_ = 0;
    bool shouldCancelAllRequestsOnFailure_ = true;
    bool showAccurateProgress_ = false;
    int requestsCount_ = 0;
    pf::Value userInfo_;
};
