#pragma once

#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXURLConnection.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class BRXRequest;

// The ad object's side of a fetch.
class BRXAdFetcherDelegate {
public:
    virtual ~BRXAdFetcherDelegate() = default;
    virtual void addClickTrackingURLs(const std::optional<std::vector<pf::URL>>&) { }
    virtual void addTrackingURLs(const std::optional<std::vector<pf::URL>>&) { }
    virtual void addManualTrackingURLs(const std::optional<std::vector<pf::URL>>&) { }
    virtual void setRequestedOrientation(int) { }
    virtual void setRefreshRate(double) { }
    virtual void setIsMediating(bool) { }
    virtual bool isMediating() const { return false; }
    virtual void setAdDebugDialog(const std::optional<std::string>&) { }
    virtual void setNewAdSize(BRXCGSize) { }
    virtual void handleAdResponse_withBaseURL(const std::string& html, const pf::URL& baseURL) = 0;
    virtual void handleActivationOverlayResponse_withBaseURL(const std::string&, const pf::URL&) { }
    virtual void didFailToReceiveAdWithError(const pf::Error& error) = 0;
    virtual void didDisableScrollingAndActivationOverlay(bool) { }
};

// Downloads an ad page, turns the ad server's "X-Brxs-" headers (names in any case) into calls on
// its delegate and, for swipeable banners, waits for the activation overlay too.
class BRXAdFetcher : public BRXURLConnectionDelegate, public std::enable_shared_from_this<BRXAdFetcher> {
public:
    static std::shared_ptr<BRXAdFetcher> initWithDelegate(std::weak_ptr<BRXAdFetcherDelegate> delegate);
    ~BRXAdFetcher() override;

    void fetchFrom_usingActivationOverlayURL_forRequest(const pf::URL& adURL, const std::optional<pf::URL>& overlayURL,
                                                        std::shared_ptr<BRXRequest> request);
    void reset();
    // Applies the headers of a response; false when they end the fetch.
    bool processHTTPHeaders(const std::optional<pf::Value>& headers);
    // A header's number, read as decimal text (as a float when asked: the value the defaults
    // keep); none, with a log line, when it is not finite ("inf", "nan", "1e309") or, when asked,
    // outside what an int holds (the splash's time-out in whole seconds).
    static std::optional<double> finiteHeaderNumber(std::string_view name, std::string_view text, bool asFloat, bool inIntRange = false);
    // "320x50" -> 320 by 50; none when the text is no size, or (with a log line) a size with a side
    // below 0 or above the largest the settings allow ("bannerMaxAdSide").
    static std::optional<BRXCGSize> sizeFromHeader(std::string_view text);

    std::optional<pf::Error> shouldRedirectToURL(BRXURLConnection&, const pf::URL&) override { return std::nullopt; }
    void loadDidReceiveRedirectResponse(BRXURLConnection&, const pf::URLResponse& response) override;
    bool loadShouldUseCachedResponse(BRXURLConnection&, const pf::URLResponse& response) override;
    void loadDidReceiveCachedResponse(BRXURLConnection&, const pf::URLResponse& response) override;
    void loadDidFinish_baseURL(BRXURLConnection&, const std::string& body, const pf::URL& baseURL) override;
    void loadDidFail_httpStatusCode(BRXURLConnection&, const std::optional<pf::Error>& error, int httpStatusCode) override;

    const std::shared_ptr<BRXRequest>& request() const { return request_; }
    BRXURLConnection& connection() { return *connection_; }

private:
    BRXAdFetcher() = default;
    void asyncFetchActivationURL(const pf::URL& url);
    void processActivationOverlayResponse(const std::optional<pf::URLResponse>& response, const std::optional<pf::Data>& data,
                                          const std::optional<pf::Error>& error);
    void resourceCompletedLoad(const std::optional<pf::Error>& error);
    pf::Error error(long code, int status = 0, const std::optional<std::string>& message = std::nullopt);

    std::shared_ptr<BRXURLConnection> connection_;
    std::shared_ptr<BRXRequest> request_;
    std::weak_ptr<BRXAdFetcherDelegate> delegate_;
    bool shouldLoadActivationOverlay_ = false;
    bool didAdLoadComplete_ = false;
    bool didActivationOverlayComplete_ = false;
    std::optional<std::string> adResponse_;
    std::optional<pf::URL> adBaseURL_;
    std::optional<std::string> activationOverlayHTML_;
    std::optional<pf::URL> activationOverlayBaseURL_;
    std::uint64_t generation_ = 0; // an overlay answer for an earlier fetch is dropped
    bool failedOnHeaders_ = false;
};
