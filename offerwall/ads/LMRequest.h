#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLResponse.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One GET (or POST) of the offer-wall kit with a completion block. The connection is made on the
// main queue, so it runs on the main run loop and the block is called there whatever thread
// started the request: with YES after a complete reply (whatever its HTTP status: the kit's
// servers speak in the reply's "c", and an error page is handed on as the body), with NO and
// `error` set after a failure (at once, sending nothing, for a URL without a host). Nothing is
// retried. The connection keeps the request alive while it runs; starting again cancels a load
// still running and begins afresh.
class LMRequest : public pf::URLConnectionDelegate, public std::enable_shared_from_this<LMRequest> {
public:
    using Completion = std::function<void(bool success, LMRequest& request)>;

    static std::shared_ptr<LMRequest> request();
    static std::shared_ptr<LMRequest> requestWithURL(std::optional<pf::URL> url);

    void requestAsynchronouslyWithCompletionUsingBlock(Completion completion);
    bool hasError() const { return error_.has_value(); }

    const std::optional<pf::URL>& requestURL() const { return requestURL_; }
    void setRequestURL(std::optional<pf::URL> url) { requestURL_ = std::move(url); }
    const std::string& requestMethod() const { return requestMethod_; }
    void setRequestMethod(std::string method) { requestMethod_ = std::move(method); }
    const std::optional<pf::Data>& requestBody() const { return requestBody_; }
    void setRequestBody(std::optional<pf::Data> body) { requestBody_ = std::move(body); }
    double requestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }
    int requestTag() const { return requestTag_.load(); }
    void setRequestTag(int tag) { requestTag_.store(tag); }

    const pf::Data& data() const { return data_; }
    const std::optional<pf::URLResponse>& response() const { return response_; }
    const std::optional<pf::Error>& error() const { return error_; }
    bool hasRequested() const { return hasRequested_; }
    // The URL has no host (its setting is empty): the request failed without sending anything.
    bool hostNotSet() const { return hostNotSet_; }

    // The connection's reports.
    void connection_didReceiveResponse(pf::URLConnection& connection, const pf::URLResponse& response) override;
    void connection_didReceiveData(pf::URLConnection& connection, const pf::Data& data) override;
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection& connection,
                                                                      const pf::CachedURLResponse& cachedResponse) override;
    void connectionDidFinishLoading(pf::URLConnection& connection) override;
    void connection_didFailWithError(pf::URLConnection& connection, const pf::Error& error) override;

private:
    void _requestAsynchronously();
    void end(std::optional<pf::Error> error);

    std::optional<pf::URL> requestURL_;
    std::string requestMethod_ = "GET";
    std::optional<pf::Data> requestBody_;
    double requestTimeout_ = 60.0;
    std::atomic<int> requestTag_ { 0 };
    pf::Data data_;
    std::optional<pf::URLResponse> response_;
    std::optional<pf::Error> error_;
    bool hasRequested_ = false;
    bool hostNotSet_ = false;
    Completion completion_;
    std::shared_ptr<pf::URLConnection> connection_;
    unsigned generation_ = 0; // which start a queued connection belongs to
};

// The base of the kit's request handlers: starts a prepared request with a completion.
class LMRequestHandler {
public:
    virtual ~LMRequestHandler() = default;
    // Despite the name, the first argument is the prepared request.
    static void makeRequestWithURL_withCompletion(const std::shared_ptr<LMRequest>& request, LMRequest::Completion completion);

protected:
    // The error 91929: a reply that does not parse, or a request that cannot be made.
    static pf::Error unusableReplyError();
    // The request's own error, or a connection failure (10).
    static pf::Error failureOf(const LMRequest& request);
};
