/*
 * Runs one ad fetch at a time and hands its outcome to a weakly held delegate.
 * fetchFrom_usingActivationOverlayURL_forRequest clears the per-fetch flags, starts the ad
 * download and, with an overlay URL, downloads the overlay in parallel on a global queue.
 * Connection callbacks pass response headers to processHTTPHeaders, which applies them to the
 * delegate and can end the fetch. The ad's finish or failure and the overlay's answer all meet in
 * resourceCompletedLoad, which waits for every expected resource and calls reset before telling
 * the delegate. A generation counter, bumped by each fetch and each reset, drops overlay answers
 * that come after their fetch has ended.
 */
#include "bannerads/BRXAdFetcher.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSettings.h"
#include "bannerads/BRXViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>

std::shared_ptr<BRXAdFetcher> BRXAdFetcher::initWithDelegate(std::weak_ptr<BRXAdFetcherDelegate> delegate)
{
    // The constructor is private, so each fetcher is owned by a shared_ptr as shared_from_this and
    // weak_from_this require.
    std::shared_ptr<BRXAdFetcher> fetcher(new BRXAdFetcher);
    fetcher->connection_ = std::make_shared<BRXURLConnection>();
    fetcher->delegate_ = std::move(delegate);
    return fetcher;
}

BRXAdFetcher::~BRXAdFetcher()
{
    delegate_.reset();
    reset();
}

pf::Error BRXAdFetcher::error(long code, int status, const std::optional<std::string>& message)
{
    return BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(code, request_.get(), status, message);
}

void BRXAdFetcher::fetchFrom_usingActivationOverlayURL_forRequest(const pf::URL& adURL, const std::optional<pf::URL>& overlayURL,
                                                                   std::shared_ptr<BRXRequest> request)
{
    request_ = std::move(request);
    didAdLoadComplete_ = false;
    didActivationOverlayComplete_ = false;
    // failedOnHeaders_ is cleared only here, not by reset, so after a header failure the
    // connection's later finish or fail callbacks stay ignored until the next fetch.
    failedOnHeaders_ = false;
    ++generation_;
    shouldLoadActivationOverlay_ = overlayURL.has_value();
    connection_->startWithURL_forDelegate(adURL, weak_from_this());
    if (overlayURL)
        asyncFetchActivationURL(*overlayURL);
}

void BRXAdFetcher::reset()
{
    adBaseURL_.reset();
    activationOverlayBaseURL_.reset();
    adResponse_.reset();
    activationOverlayHTML_.reset();
    shouldLoadActivationOverlay_ = didAdLoadComplete_ = didActivationOverlayComplete_ = false;
    // An overlay answer that arrives after a completion, failure or stop no longer matches the
    // generation and is dropped.
    ++generation_;
    if (connection_)
        connection_->stop();
}

std::optional<BRXCGSize> BRXAdFetcher::sizeFromHeader(std::string_view text)
{
    // The text must split on "x" into exactly two parts, so "320x50x2" gives none.
    std::vector<std::string> parts = pf::componentsSeparatedByString(text, "x");
    if (parts.size() != 2)
        return std::nullopt;
    float w = float(pf::doubleValueOfString(parts[0])), h = float(pf::doubleValueOfString(parts[1]));
    // NaN has to be refused here because every comparison with it is false and it would pass the
    // range check below.
    if (!std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    double limit = BRXSettings::maxAdSide();
    if (w < 0 || h < 0 || w > limit || h > limit) {
        BRXMacros::pubLog(pf::format("Ignoring the header X-Brxs-Ad-Size: \"%@\" is beyond %g x %g points.", std::string(text), limit, limit));
        return std::nullopt;
    }
    return BRXCGSize { w, h };
}

std::optional<double> BRXAdFetcher::finiteHeaderNumber(std::string_view name, std::string_view text, bool asFloat, bool inIntRange)
{
    double value = pf::doubleValueOfString(text);
    if (asFloat)
        value = double(float(value));
    const char* fault = nullptr;
    if (!std::isfinite(value))
        fault = "is no finite number";
    else if (inIntRange && !(value >= -2147483648.0 && value < 2147483648.0))
        fault = "is out of range";
    if (!fault)
        return value;
    BRXMacros::pubLog(pf::format("Ignoring the header %@: \"%@\" %s.", std::string(name), std::string(text), fault));
    return std::nullopt;
}

bool BRXAdFetcher::processHTTPHeaders(const std::optional<pf::Value>& headers)
{
    // Without headers or a live delegate nothing is applied and the fetch goes on.
    if (!headers)
        return true;
    auto d = delegate_.lock();
    if (!d)
        return true;
    // Header names in any case, as HTTP has them.
    auto header = [&](const char* name) { return BRXNetworkUtilities::headerValue(*headers, name); };
    auto urls = [&](const char* name) { return BRXNetworkUtilities::createArrayOfURLsfromHeader(header(name).value_or("")); };
    d->addTrackingURLs(urls("X-Brxs-Tracking-Urls"));
    d->addManualTrackingURLs(urls("X-Brxs-Manual-Tracking-Urls"));
    d->addClickTrackingURLs(urls("X-Brxs-Click-Tracking-Urls"));
    if (auto o = header("X-Brxs-Orientation"))
        if (int orientation = BRXViewController::orientationFromString(*o))
            d->setRequestedOrientation(orientation);
    // The time-out goes to the standard user defaults under "applicationTimeout" rather than to
    // the delegate.
    if (auto t = header("X-Brxs-Interstitial-Timeout"); t && !t->empty())
        if (std::optional<double> timeout = finiteHeaderNumber("X-Brxs-Interstitial-Timeout", *t, true, true))
            pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value(*timeout), "applicationTimeout");
    if (auto r = header("X-Brxs-Refresh-Rate"); r && !r->empty()) {
        std::optional<double> rate = finiteHeaderNumber("X-Brxs-Refresh-Rate", *r, false);
        if (rate && *rate >= 0)
            d->setRefreshRate(*rate);
    }
    // An absent header compares unequal to "true", so it counts as not mediating.
    if (header("X-Brxs-Mediation") == "true") {
        if (pf::hasPrefix(header("Content-Type").value_or(""), "application/json")) {
            d->setIsMediating(true);
        } else {
            // failedOnHeaders_ makes the later finish or fail callbacks ignore this fetch, and
            // reset stops the connection before the delegate is told.
            pf::Error e = error(3);
            failedOnHeaders_ = true;
            reset();
            d->didFailToReceiveAdWithError(e);
            return false;
        }
    } else {
        d->setIsMediating(false);
    }
    d->setAdDebugDialog(header("X-Brxs-Debug-Dialog"));
    if (auto size = header("X-Brxs-Ad-Size"))
        d->setNewAdSize(sizeFromHeader(*size).value_or(BRXCGSize {}));
    if (header("X-Brxs-Disable-Activation-And-Scroll") == "1") {
        d->didDisableScrollingAndActivationOverlay(true);
        // With the overlay off, resourceCompletedLoad no longer waits for it and can finish on the
        // ad page alone.
        shouldLoadActivationOverlay_ = false;
    } else {
        d->didDisableScrollingAndActivationOverlay(false);
    }
    return true;
}

void BRXAdFetcher::loadDidReceiveRedirectResponse(BRXURLConnection&, const pf::URLResponse& response)
{
    processHTTPHeaders(BRXNetworkUtilities::headersFromResponse(response));
}

bool BRXAdFetcher::loadShouldUseCachedResponse(BRXURLConnection&, const pf::URLResponse& response)
{
    // Holding self keeps the fetcher alive if the failure path in processHTTPHeaders makes the
    // delegate drop the last other owner.
    auto self = shared_from_this();
    if (!processHTTPHeaders(BRXNetworkUtilities::headersFromResponse(response)))
        return false;
    auto d = delegate_.lock();
    // The cached response is used only when the headers just applied turned mediation on and the
    // delegate still exists.
    return d && d->isMediating();
}

void BRXAdFetcher::loadDidReceiveCachedResponse(BRXURLConnection&, const pf::URLResponse& response)
{
    processHTTPHeaders(BRXNetworkUtilities::headersFromResponse(response));
}

void BRXAdFetcher::loadDidFinish_baseURL(BRXURLConnection&, const std::string& body, const pf::URL& baseURL)
{
    if (failedOnHeaders_)
        return; // the headers already ended this fetch
    adResponse_ = body;
    adBaseURL_ = baseURL;
    didAdLoadComplete_ = true;
    resourceCompletedLoad(std::nullopt);
}

void BRXAdFetcher::loadDidFail_httpStatusCode(BRXURLConnection&, const std::optional<pf::Error>&, int httpStatusCode)
{
    if (failedOnHeaders_)
        return;
    // A 400 gives code 0 with status 0 and a log line, anything above 400 gives code 3, and
    // anything else gives code 2; a 503 thus reports code 3 with status 503.
    long code = 2;
    if (httpStatusCode == 400) {
        BRXMacros::pubLog("Server rejected ad parameters.  Typically this is because the ad unit ID is incorrect.");
        code = 0;
    } else if (httpStatusCode > 400) {
        code = 3;
    }
    didAdLoadComplete_ = true;
    resourceCompletedLoad(error(code, code == 0 ? 0 : httpStatusCode));
}

void BRXAdFetcher::resourceCompletedLoad(const std::optional<pf::Error>& failure)
{
    auto self = shared_from_this();
    auto d = delegate_.lock();
    if (failure) {
        // Any failure, of the ad or of the overlay, ends the whole fetch; resetting before the
        // delegate is told means a fetch started from that callback is not wiped afterwards.
        reset();
        if (d)
            d->didFailToReceiveAdWithError(*failure);
        return;
    }
    if (shouldLoadActivationOverlay_) {
        // With an overlay expected, the first of the two answers only leaves its flag set; the
        // second hands over both.
        if (!didAdLoadComplete_ || !didActivationOverlayComplete_)
            return;
        // The results are copied out because reset clears them; the overlay goes to the delegate
        // before the ad page.
        std::string overlay = activationOverlayHTML_.value_or("");
        std::optional<pf::URL> overlayURL = activationOverlayBaseURL_;
        std::string ad = adResponse_.value_or("");
        std::optional<pf::URL> base = adBaseURL_;
        reset();
        // If either base URL is missing, the delegate hears nothing at all for this fetch.
        if (d && overlayURL && base) {
            d->handleActivationOverlayResponse_withBaseURL(overlay, *overlayURL);
            d->handleAdResponse_withBaseURL(ad, *base);
        }
        return;
    }
    if (!didAdLoadComplete_)
        return;
    std::string ad = adResponse_.value_or("");
    std::optional<pf::URL> base = adBaseURL_;
    reset();
    if (d && base)
        d->handleAdResponse_withBaseURL(ad, *base);
}

void BRXAdFetcher::asyncFetchActivationURL(const pf::URL& url)
{
    activationOverlayBaseURL_ = url;
    std::weak_ptr<BRXAdFetcher> weak = weak_from_this();
    std::uint64_t generation = generation_;
    // The blocking request runs on a global queue; its answer is handled on the main queue, and
    // only if the fetcher still exists and its generation is unchanged.
    pf::DispatchQueue::global()->async([weak, url, generation] {
        std::optional<pf::URLResponse> response;
        std::optional<pf::Error> error;
        std::optional<pf::Data> data = pf::URLConnection::sendSynchronousRequest_returningResponse_error(pf::URLRequest(url), &response, &error);
        pf::DispatchQueue::main()->async([weak, response, data, error, generation] {
            auto fetcher = weak.lock();
            if (fetcher && fetcher->generation_ == generation)
                fetcher->processActivationOverlayResponse(response, data, error);
        });
    });
}

void BRXAdFetcher::processActivationOverlayResponse(const std::optional<pf::URLResponse>& response, const std::optional<pf::Data>& data,
                                                    const std::optional<pf::Error>& failure)
{
    std::optional<pf::Error> result;
    int status = response ? response->statusCode() : 0;
    // A non-empty 200 body becomes the overlay page; an empty 200 body or another status fails
    // with code 3 and no data fails with code 2, so a 404 with a body reports "Status code: 404".
    if (data && status == 200 && !data->empty()) {
        activationOverlayHTML_ = std::string(data->begin(), data->end());
    } else if (data && status == 200) {
        result = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(3, nullptr, 0,
            pf::format("Retrieved Activation Overlay with size %lu from server", (unsigned long)data->size()));
    } else if (data) {
        result = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(3, nullptr, 0,
            pf::format("Unable to retrieve Activation Overlay from server. Status code: %ld", long(status)));
    } else {
        result = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(2, nullptr, 0,
            pf::format("Unable to retrieve Activation Overlay: %@", failure ? failure->localizedDescription() : std::string("(null)")));
    }
    didActivationOverlayComplete_ = true;
    resourceCompletedLoad(result);
}
