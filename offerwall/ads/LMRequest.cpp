/*
 * Runs one HTTP request per LMRequest through a platform URL connection, which reports back
 * through the delegate methods. The request collects the response and the body, then calls the
 * stored completion through end(). Each start resets the state and schedules the connection on the
 * main queue. A generation counter makes a start that was replaced before its block ran do
 * nothing. LMRequestHandler forwards requests and builds errors from them.
 */
#include "offerwall/ads/LMRequest.h"

#include "offerwall/ads/LMRequestError.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Application.h"

std::shared_ptr<LMRequest> LMRequest::request() { return std::make_shared<LMRequest>(); }

std::shared_ptr<LMRequest> LMRequest::requestWithURL(std::optional<pf::URL> url)
{
    auto request = LMRequest::request();
    request->setRequestURL(std::move(url));
    return request;
}

void LMRequest::requestAsynchronouslyWithCompletionUsingBlock(Completion completion)
{
    completion_ = std::move(completion);
    _requestAsynchronously();
}

void LMRequest::_requestAsynchronously()
{
    // A running connection is cancelled, so a restart never lets two connections fill data_ at
    // once.
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    data_.clear();
    response_.reset();
    error_.reset();
    hasRequested_ = false;
    unsigned generation = ++generation_;

    std::optional<pf::URLRequest> urlRequest;
    if (requestURL_) {
        urlRequest.emplace(*requestURL_, pf::URLRequest::ReloadIgnoringLocalCacheData, requestTimeout_);
        urlRequest->setHTTPMethod(requestMethod_);
        if (requestMethod_ == "POST" && requestBody_)
            urlRequest->setHTTPBody(*requestBody_);
    }
    // An http URL without a host: its host setting is empty (said once where the URL was made),
    // so nothing is sent.
    hostNotSet_ = requestURL_ && (requestURL_->scheme() == "http" || requestURL_->scheme() == "https") && requestURL_->host().value_or("").empty();
    // The block holds a strong reference, keeping the request alive until it runs. Even a bad URL
    // is reported from this block, so the completion never runs inside the start call.
    auto self = shared_from_this();
    pf::DispatchQueue::main()->async([self, generation, urlRequest] {
        if (generation != self->generation_)
            return;
        if (self->hostNotSet_) {
            self->end(pf::Error::make(pf::kURLErrorDomain, pf::URLErrorCode::BadURL, "no host is set"));
            return;
        }
        if (!urlRequest) {
            self->end(pf::Error::make(pf::kURLErrorDomain, pf::URLErrorCode::BadURL, "bad URL"));
            return;
        }
        self->connection_ = pf::URLConnection::connectionWithRequest_delegate(*urlRequest, self);
    });
}

void LMRequest::connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& response)
{
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    response_ = response;
}

void LMRequest::connection_didReceiveData(pf::URLConnection&, const pf::Data& data)
{
    data_.insert(data_.end(), data.begin(), data.end());
}

std::optional<pf::CachedURLResponse> LMRequest::connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse&)
{
    // Returning nothing keeps every response out of the URL cache.
    return std::nullopt;
}

// Success here means only that the connection finished; the HTTP status in response_ is not
// checked.
void LMRequest::connectionDidFinishLoading(pf::URLConnection&) { end(std::nullopt); }

void LMRequest::connection_didFailWithError(pf::URLConnection&, const pf::Error& error) { end(error); }

void LMRequest::end(std::optional<pf::Error> error)
{
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    connection_.reset();
    hasRequested_ = true;
    error_ = std::move(error);
    auto self = shared_from_this(); // the block may drop the last other owner
    if (completion_) {
        // The completion is copied first. A callback that starts the request again and replaces
        // completion_ then does not destroy the function while it runs.
        Completion completion = completion_;
        completion(!error_, *this);
    }
}

void LMRequestHandler::makeRequestWithURL_withCompletion(const std::shared_ptr<LMRequest>& request, LMRequest::Completion completion)
{
    request->requestAsynchronouslyWithCompletionUsingBlock(std::move(completion));
}

pf::Error LMRequestHandler::unusableReplyError() { return LMRequestError::requestErrorWithCode(LMRequestError::kUnusableReplyCode); }

pf::Error LMRequestHandler::failureOf(const LMRequest& request)
{
    // When the request holds no error, the connection-failed error is built in its place.
    return request.error().value_or(LMRequestError::requestErrorWithCode(LMRequestError::kConnectionFailedCode));
}
