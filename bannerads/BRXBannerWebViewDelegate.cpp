/*
 * Connects an ad engine to its web view: decides which navigations are ad clicks, moves the
 * engine's state when the ad page finishes or fails loading, and passes the page's app events to
 * the delegate manager. initWithObjectPrivate installs the delegate on the engine's web view and
 * wires the opener; the destructor uninstalls it only while it is still the web view's delegate.
 * Load outcomes count only in state 5: finishing moves it to 6, failing to 7.
 */
#include "bannerads/BRXBannerWebViewDelegate.h"

#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ScrollView.h"

std::shared_ptr<BRXBannerWebViewDelegate> BRXBannerWebViewDelegate::initWithObjectPrivate(const std::shared_ptr<BRXObjectPrivate>& engine)
{
    auto delegate = std::make_shared<BRXBannerWebViewDelegate>();
    delegate->objectPrivate_ = engine;
    // With no web view yet, only the opener is wired.
    if (engine->webView())
        engine->webView()->setDelegate(delegate);
    delegate->opener()->setAdController(engine);
    return delegate;
}

BRXBannerWebViewDelegate::~BRXBannerWebViewDelegate()
{
    // Compared by identity, so another delegate later installed on the same web view is left in
    // place.
    if (auto engine = objectPrivate())
        if (engine->webView() && engine->webView()->delegate().get() == this)
            engine->webView()->setDelegate({});
}

// A click needs all of: state 6, a web view, at least kMinimumSecondsBeforeClick since the last
// load, a navigation that is not back/forward or reload, and a touched web view.
bool BRXBannerWebViewDelegate::isClick(pf::WebViewNavigationType type) const
{
    auto engine = objectPrivate();
    if (!engine || engine->state() != 6 || !engine->webView())
        return false;
    if (BRXTiming::counter() - engine->timeLastLoaded() < kMinimumSecondsBeforeClick)
        return false;
    if (type == pf::WebViewNavigationType::BackForward || type == pf::WebViewNavigationType::Reload)
        return false;
    return engine->webView()->touched();
}

bool BRXBannerWebViewDelegate::mayLeaveAd(pf::WebView& webView, const pf::WebNavigationInfo& info)
{
    auto engine = objectPrivate();
    // Also requires the base class's test and that the navigating web view is the engine's own.
    return BRXWebViewDelegate::mayLeaveAd(webView, info) && engine && engine->webView().get() == &webView && isClick(info.type);
}

bool BRXBannerWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                                                 const pf::WebNavigationInfo& info)
{
    auto engine = objectPrivate();
    // Re-read on each navigation for banners, so a root view controller set after this delegate
    // was made is used; interstitials skip it.
    if (engine && !engine->adType().isInterstitial()) {
        setViewController(engine->rootViewController());
        opener()->setDelegateManager(engine->delegateManager());
        opener()->setViewController(engine->rootViewController());
    }
    // Non-click navigations get the base class's decision unchanged.
    if (!isClick(info.type))
        return BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);

    if (BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info)
        && mayLeaveAd(webView, info)) {
        opener()->setReferringURL(webView.request() ? std::optional<pf::URL>(webView.request()->url()) : std::nullopt);
        // The opened URL is whatever slotStats returns for the request's URL.
        pf::URL clickURL = engine->slotStats()->updateStatsAndReturnSpamClickURL(request.url());
        // Opened only when that scheme starts with "http" in any case, so "https" passes too;
        // other schemes are dropped.
        if (pf::lowercaseASCII(clickURL.scheme()).rfind("http", 0) == 0)
            opener()->openBrowserToURL_supportedOrientations(clickURL, engine->supportedOrientations());
    }
    // The banner's own page never moves on a click.
    return false;
}

void BRXBannerWebViewDelegate::webViewDidFinishLoad(pf::WebView& webView)
{
    // The base class runs first; after the change to 6 a second finish fails the state check and
    // does nothing.
    BRXWebViewDelegate::webViewDidFinishLoad(webView);
    auto engine = objectPrivate();
    if (!engine || engine->state() != 5)
        return;
    engine->changeState(6);
    webView.setHidden(false);
    webView.scrollView()->setScrollsToTop(false);
    // Pending tracking URLs fire only for banners.
    if (!engine->adType().isInterstitial())
        BRXClickTrackerCollection::sharedInstance()->trackURLs(engine->pendingTrackingURLs());
    engine->delegateManager()->didReceiveAd();
    engine->slotStats()->endTimingNamed("prl");
    engine->slotStats()->startTimingNamed_withExplicitEnd("ppcl", true);
}

void BRXBannerWebViewDelegate::webView_didFailLoadWithError(pf::WebView& webView, const pf::Error& error)
{
    BRXWebViewDelegate::webView_didFailLoadWithError(webView, error);
    auto engine = objectPrivate();
    // Web-process termination ends the page whatever the state, and can coincide with the state-5
    // failure below.
    if (engine && error.domain == pf::kWebViewErrorDomain && error.code == pf::WebViewErrorCode::WebProcessTerminated)
        engine->adPageEnded(); // the shown ad's page is gone: the next is asked for
    if (!engine || engine->state() != 5)
        return;
    // A failure while loading reports error code 2 to the delegate.
    engine->changeState(7);
    engine->delegateManager()->didFailToReceiveAdWithError(
        BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(2, engine->request().get(), 0, std::nullopt));
}

void BRXBannerWebViewDelegate::processAppEvent(const pf::Dictionary& parameters)
{
    auto engine = objectPrivate();
    // An event without a string "name" is ignored; a missing or non-string "info" becomes empty
    // text.
    const pf::Value& name = parameters.get("name");
    if (!engine || !name.isString())
        return;
    const pf::Value& info = parameters.get("info");
    std::string infoText = info.isString() ? info.string() : std::string();
    // Routed by the engine's ad type; with no interstitial or no ad view, nothing is sent.
    if (engine->adType().isInterstitial()) {
        if (auto interstitial = engine->interstitial())
            engine->delegateManager()->interstitial_didReceiveAppEvent_withInfo(*interstitial, name.string(), infoText);
    } else if (auto view = engine->adView()) {
        engine->delegateManager()->adView_didReceiveAppEvent_withInfo(*view, name.string(), infoText);
    }
}
