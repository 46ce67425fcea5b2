/*
 * Drives one ad slot, banner or interstitial, building a web view, a fetcher, a mediation glue and
 * slot statistics together. Each load either takes a direct URL from the request or asks the kit's
 * script for an ad URL. It then fetches the body and either shows it as HTML or hands it as a
 * mediation config to the glue. The integer currentState_ gates each step: 2 waits for the script,
 * 3 to 5 handle the answer and page, 7 and 1 mark failures, 0 a cancel, and 8 blocks later loads.
 * A one-shot reload timer repeats loads, and application and full-screen notifications stop and
 * restart it. Engines must be made through the init functions, because setup calls
 * shared_from_this.
 */
#include "bannerads/BRXObjectPrivate.h"

#include "bannerads/BRXActivationView.h"
#include "bannerads/BRXActivationViewDelegate.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/PUBSwipeableBannerView.h"
#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXOpener.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXViewUtilities.h"
#include "bannerads/BRXWebView.h"
#include "bannerads/mediation/BRXMConfig.h"
#include "bannerads/mediation/BRXMToBRXGlue.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

#include <atomic>

namespace {

// Shared by every engine; set by the launch notification or by setApplicationDidFinishLaunching,
// and read by isAppActive.
std::atomic<bool>& didFinishLaunching()
{
    static std::atomic<bool> flag { false };
    return flag;
}

// Notes the end of the launch once, for every engine of the process.
void observeLaunchOnce()
{
    // The static's initialiser runs once per process, so only one observer is added however many
    // engines exist; the block holds the token through a shared_ptr so it can remove its own
    // observer after the first delivery.
    static bool observing = [] {
        auto token = std::make_shared<pf::NotificationCenter::ObserverToken>();
        *token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            pf::kApplicationDidFinishLaunchingNotification, nullptr, nullptr, [token](const pf::Notification&) {
                didFinishLaunching() = true;
                pf::NotificationCenter::defaultCenter().removeObserver(*token);
            });
        return true;
    }();
    (void)observing;
}

pf::Value rectDictionary(const pf::Rect& r)
{
    // Each coordinate passes through float before being stored as a double, so the values carry
    // float precision.
    return pf::Value::makeDictionary({ { "x", pf::Value(double(float(r.origin.x))) }, { "y", pf::Value(double(float(r.origin.y))) },
        { "w", pf::Value(double(float(r.size.width))) }, { "h", pf::Value(double(float(r.size.height))) } });
}

void appendURLs(std::vector<pf::Value>& list, const std::optional<std::vector<pf::URL>>& urls)
{
    if (!urls)
        return;
    for (const pf::URL& url : *urls)
        list.push_back(pf::Value(url.absoluteString()));
}

std::optional<pf::URL> urlValue(const pf::Value& value)
{
    // A non-string or empty value gives none; otherwise the result is whatever URLWithString
    // parses, which may itself be none.
    if (!value.isString() || value.string().empty())
        return std::nullopt;
    return pf::URL::URLWithString(value.string());
}

// Both sides must be zero: 0x50 is not a zero size, so a pending size with one zero side still
// counts.
bool isZero(BRXCGSize size) { return size.width == 0 && size.height == 0; }

// Number of full-screen ads up across all engines of the process; armReloadTimer refuses to arm
// while it is above zero.
int& fullScreenAdsUp()
{
    static int count = 0;
    return count;
}

} // namespace

void BRXObjectPrivate::setApplicationDidFinishLaunching(bool finished) { didFinishLaunching() = finished; }

void BRXObjectPrivate::fullScreenAdWillPresent(const void* object)
{
    // The count rises before the notice is posted, so any engine reacting to it already sees the
    // ad as up.
    ++fullScreenAdsUp();
    pf::NotificationCenter::defaultCenter().postNotificationName_object("kAdModalViewControllerWillPresentFullScreen", object);
}

void BRXObjectPrivate::fullScreenAdDidDismiss(const void* object)
{
    // The count goes down before the notice, so that the engines hearing it see whether another
    // ad is still up.
    if (fullScreenAdsUp() > 0)
        --fullScreenAdsUp();
    pf::NotificationCenter::defaultCenter().postNotificationName_object("kAdModalViewControllerDidDismissFullScreen", object);
}

int BRXObjectPrivate::fullScreenAdsShown() { return fullScreenAdsUp(); }

// Every engine calls this, but only the first call adds the launch observer.
BRXObjectPrivate::BRXObjectPrivate() { observeLaunchOnce(); }

// Construction and setup are separate steps, because setUpWithFrame calls shared_from_this, which
// needs the object to be owned by a shared_ptr already.
std::shared_ptr<BRXObjectPrivate> BRXObjectPrivate::initWithFrame(const pf::Rect& frame)
{
    auto engine = std::make_shared<BRXObjectPrivate>();
    engine->setUpWithFrame(frame);
    return engine;
}

std::shared_ptr<BRXObjectPrivate> BRXObjectPrivate::initWithView(const std::shared_ptr<BRXBannerView>& view)
{
    auto engine = std::make_shared<BRXObjectPrivate>();
    // The web view is sized to the banner's bounds before attachToView adds it as a subview.
    engine->setUpWithFrame(view->bounds());
    engine->attachToView(view);
    return engine;
}

std::shared_ptr<BRXObjectPrivate> BRXObjectPrivate::initSwipeableWithView(const std::shared_ptr<BRXBannerView>& view)
{
    // makeSwipeable needs the attached banner, so it runs after initWithView; with no banner it
    // does nothing.
    auto engine = initWithView(view);
    engine->makeSwipeable();
    return engine;
}

void BRXObjectPrivate::setUpWithFrame(const pf::Rect& frame)
{
    // Runs once per engine after it is owned by a shared_ptr; the delegate, observers, fetcher and
    // glue all receive this engine, and the ad type starts as interstitial until
    // setAdType_andReloadRequest changes it.
    delegateManager_ = std::make_shared<BRXDelegateManager>();
    webView_ = BRXWebView::initWithFrame(frame);
    webView_->setHidden(true);
    webView_->setScalesPageToFit(false);
    webView_->setMediaPlaybackRequiresUserAction(true);
    webViewDelegate_ = BRXBannerWebViewDelegate::initWithObjectPrivate(shared_from_this());
    observeNotifications();
    adType_ = BRXAdType::initForInterstitial();
    adFetcher_ = BRXAdFetcher::initWithDelegate(std::static_pointer_cast<BRXAdFetcherDelegate>(shared_from_this()));
    slotStats_ = std::make_shared<BRXSlotStatistics>();
    adMediationGlue_ = std::make_shared<BRXMToBRXGlue>();
    adMediationGlue_->setBrxObject(shared_from_this());
}

void BRXObjectPrivate::attachToView(const std::shared_ptr<BRXBannerView>& view)
{
    adView_ = view;
    view->setBackgroundColor(pf::Color::clear());
    view->setClipsToBounds(true);
    // Clipping keeps a page larger than the banner from drawing outside its bounds.
    view->addSubview(webView_);
}

void BRXObjectPrivate::makeSwipeable()
{
    auto view = adView();
    if (!view)
        return;
    activationView_ = BRXActivationView::initWithFrame(view->bounds());
    activationViewDelegate_ = std::make_shared<BRXActivationViewDelegate>();
    activationViewDelegate_->setAdController(shared_from_this());
    activationView_->setDelegate(activationViewDelegate_);
    // With the flag set, setViewForAdUsingView puts the overlay on top of each new ad until
    // didDisableScrollingAndActivationOverlay clears it.
    shouldShowActivationOverlay_ = true;
    view->addSubview(activationView_);
    // The opener now reports to the overlay view; the destructor clears this link again.
    webViewDelegate_->opener()->setDelegate(activationView_);
}

void BRXObjectPrivate::observeNotifications()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    // The blocks hold only a weak reference, so an observer never keeps the engine alive, and a
    // notice that arrives during destruction does nothing.
    std::weak_ptr<BRXObjectPrivate> self = shared_from_this();
    auto on = [&](const std::string& name, void (BRXObjectPrivate::*method)()) {
        observers_.push_back(center.addObserverForName_object_queue_usingBlock(name, nullptr, nullptr, [self, method](const pf::Notification&) {
            if (auto engine = self.lock())
                ((*engine).*method)();
        }));
    };
    // Resign-active and background both stop the timer; active and foreground both restart it, and
    // a second restart is harmless because arming resets any timer first.
    on(pf::kApplicationWillResignActiveNotification, &BRXObjectPrivate::appDidBecomeInactive);
    on(pf::kApplicationDidBecomeActiveNotification, &BRXObjectPrivate::appDidBecomeActive);
    on(pf::kApplicationDidEnterBackgroundNotification, &BRXObjectPrivate::appDidBecomeInactive);
    on(pf::kApplicationWillEnterForegroundNotification, &BRXObjectPrivate::appDidBecomeActive);
    on("kAdModalViewControllerWillPresentFullScreen", &BRXObjectPrivate::adWillPresentFullScreen);
    on("kAdModalViewControllerDidDismissFullScreen", &BRXObjectPrivate::adDidRelinquishFullScreen);
}

// The opener, overlay, glue and web view lose their links back to the engine, and observers and
// delayed performs for it are removed, so none of them can call into it once it is gone.
BRXObjectPrivate::~BRXObjectPrivate()
{
    if (webViewDelegate_)
        webViewDelegate_->opener()->setDelegate({});
    if (activationView_) {
        activationView_->setDelegate({});
        if (activationViewDelegate_)
            activationViewDelegate_->setAdController({});
        activationView_->removeFromSuperview();
    }
    auto& center = pf::NotificationCenter::defaultCenter();
    for (auto token : observers_)
        center.removeObserver(token);
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    resetReloadTimer();
    if (adMediationGlue_) {
        adMediationGlue_->cancel();
        adMediationGlue_->setBrxObject({});
    }
    if (webView_)
        webView_->setDelegate({});
    if (adFetcher_)
        adFetcher_->reset();
    resetRequestState();
}

// ---- Loads

void BRXObjectPrivate::loadRequest(const std::shared_ptr<BRXRequest>& request)
{
    // A null request loads a fresh default request.
    loadPrivateRequest_autoRefresh(request ? request : BRXRequest::request(), false);
}

bool BRXObjectPrivate::isMakingRequest() const
{
    // States 2, 3, 4, 5 and 8 count as busy; any other state, such as 0, 1, 6 or 7, lets a new
    // load start.
    switch (currentState_) {
    case 2: case 3: case 4: case 5: case 8:
        return true;
    default:
        return false;
    }
}

bool BRXObjectPrivate::isAppActive() const
{
    // Any state but background counts as active; in the background the app still counts as active
    // until the launch has finished.
    if (pf::Application::sharedApplication().applicationState() != pf::ApplicationState::Background)
        return true;
    return !didFinishLaunching();
}

bool BRXObjectPrivate::supportsMinimumRequirementsForRequest(const std::shared_ptr<BRXRequest>& request)
{
    // Only OS 4.3 or later may request; otherwise the load fails in state 7 with error code 4, and
    // the delegates hear of it.
    if (BRXRequest::deviceAtLeastMinimumOSMajorVersion_minorVersion(4, 3))
        return true;
    fail(7, BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(4, request.get(), 0, std::nullopt));
    return false;
}

void BRXObjectPrivate::loadPrivateRequest_autoRefresh(const std::shared_ptr<BRXRequest>& request, bool autoRefresh)
{
    // A load is dropped silently when stopped, busy or inactive; only the requirements check tells
    // the delegates.
    if (currentState_ == 8 || isMakingRequest() || !isAppActive() || !supportsMinimumRequirementsForRequest(request))
        return;
    hasAutoRefreshed_ = autoRefresh;
    adPageEnded_ = false;
    // The caller's request is copied, so later changes to it leave this load alone; reloads pass
    // privateRequest_ itself and skip the copy.
    if (request != privateRequest_)
        privateRequest_ = request ? request->copy() : BRXRequest::request();

    auto& shared = BRXSharedStatistics::sharedInstance();
    // The shared "ptime" timing starts only if it is not already running.
    if (!shared.timingNamed("ptime"))
        shared.startTimingNamed_withExplicitEnd("ptime", false);
    shared.incrementAdRequestCount();

    // State 2 is the one loadAdURL and the script failure callbacks require, so their answers
    // count only from here.
    changeState(2);

    std::optional<pf::URL> directURL, overlayURL;
    if (std::optional<pf::Dictionary> extra = privateRequest_->additionalParameters()) {
        // "_orientation" "p" sets supported orientations to 2 and "l" to 3; any other value keeps
        // the previous one.
        const pf::Value& orientation = extra->get("_orientation");
        if (orientation.isString() && orientation.string() == "p")
            supportedOrientations_ = 2;
        else if (orientation.isString() && orientation.string() == "l")
            supportedOrientations_ = 3;
        // A direct "_requestUrl" skips the script for this load and switches the MRAID redirect
        // back on.
        directURL = urlValue(extra->get("_requestUrl"));
        if (directURL)
            BRXMRAIDInterceptor::allow();
        overlayURL = urlValue(extra->get("_activationOverlayUrl"));
    }
    if (directURL) {
        loadAdHTMLFromURL_usingActivationOverlayURL(*directURL, overlayURL);
        return;
    }
    // Otherwise the script runs with this engine as its delegate, and its answer arrives in
    // loadAdURL or one of the failure callbacks.
    BRXJavaScriptController::sharedInstance()->executeJavaScriptFileFromURL_withDelegate(jsBuildAdURL(), shared_from_this());
}

void BRXObjectPrivate::reloadCurrentRequest()
{
    // The timer that fired is dropped first, so the engine never holds a spent timer.
    reloadTimer_.reset();
    auto view = adView();
    // A banner that is gone, hidden or outside any view hierarchy is not reloaded, and no timer is
    // re-armed, so refresh waits for another event such as the app becoming active.
    if (!view || view->isHidden() || !view->superview())
        return;
    loadPrivateRequest_autoRefresh(privateRequest_, true);
}

void BRXObjectPrivate::cancelPendingActions()
{
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    // The glue first: the end of its full-screen ads, told as it lets them go, would arm the timer.
    adMediationGlue_->cancel();
    resetReloadTimer();
    adFetcher_->reset();
    // State 0 turns late script answers into no-ops, since those need state 2.
    changeState(0);
}

void BRXObjectPrivate::cancelPendingAndFutureActions()
{
    cancelPendingActions();
    // The view is dropped, and state 8 refuses every later load.
    adView_.reset();
    changeState(8);
}

void BRXObjectPrivate::presentMediatedInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    // Only a mediated interstitial is presented this way; otherwise nothing happens.
    if (isMediating_ && adType_.isInterstitial())
        adMediationGlue_->presentInterstitialFromRootViewController(controller);
}

std::shared_ptr<pf::View> BRXObjectPrivate::mediatedAdView() const
{
    auto view = adView();
    // The mediated ad is taken to be the banner's last, topmost subview.
    if (!isMediating_ || !view || view->subviews().empty())
        return nullptr;
    return view->subviews().back();
}

std::string BRXObjectPrivate::jsBuildAdURL() const { return BRXJavaScriptController::scriptURL(); }

std::string BRXObjectPrivate::multipleAdSizeParameterFromSizes(const std::vector<BRXAdSize>& sizes)
{
    // Each size adds "WxH|" with truncated sides, then the outer pipes are trimmed: 320x50 and
    // 300x250 give "320x50|300x250", and no sizes give an empty string.
    std::string text;
    for (const BRXAdSize& size : sizes) {
        BRXCGSize s = CGSizeFromBRXAdSize(size);
        text += pf::format("%ix%i|", int(s.width), int(s.height));
    }
    size_t begin = text.find_first_not_of('|');
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of('|');
    return text.substr(begin, end - begin + 1);
}

bool BRXObjectPrivate::validateAdResponseWithAdSize_andValidAdSizes(BRXAdSize size, const std::vector<BRXAdSize>& sizes)
{
    // An empty list validates no size.
    for (const BRXAdSize& s : sizes)
        if (BRXAdSizeEqualToSize(s, size))
            return true;
    return false;
}

void BRXObjectPrivate::changeState(int state)
{
    // Entering the same state again does nothing, so the side effects below run only on a real
    // change.
    if (state == currentState_)
        return;
    currentState_ = state;
    // Entering 6 clears the web view's touch flag and records the load time that ended ads measure
    // from; entering 5 ends the "prnl" timing started in loadAdURL.
    if (state == 6) {
        if (webView_)
            webView_->setTouched(false);
        timeLastLoaded_ = BRXTiming::counter();
    } else if (state == 5) {
        slotStats_->endTimingNamed("prnl");
    }
}

void BRXObjectPrivate::fail(int state, const pf::Error& error)
{
    // The state changes before the delegates are told, and 1 and 7 are not busy states, so a
    // delegate may start a new load from its callback.
    changeState(state);
    delegateManager_->didFailToReceiveAdWithError(error);
}

void BRXObjectPrivate::resetRequestState()
{
    // Tracking lists, debug dialog and MRAID flag of the previous ad are cleared, so each fetch
    // starts empty.
    pendingClickURLs_.clear();
    pendingTrackingURLs_.clear();
    pendingManualTrackingURLs_.clear();
    adDebugDialog_.reset();
    isMRAID_ = false;
}

// ---- Refresh timer

void BRXObjectPrivate::scheduleReloadTimer(double seconds)
{
    // A zero or negative interval stores 0 and arms nothing, which also turns refresh off for
    // later activateReloadTimer calls.
    resetReloadTimer();
    // Kept also while a full-screen ad is up: its end arms it.
    reloadSeconds_ = seconds > 0 ? seconds : 0;
    if (seconds > 0)
        armReloadTimer(seconds);
}

void BRXObjectPrivate::armReloadTimer(double seconds)
{
    resetReloadTimer();
    // While any full-screen ad is up in the process nothing is armed; its dismissal comes back
    // through adDidRelinquishFullScreen.
    if (fullScreenAdsShown() > 0)
        return;
    std::weak_ptr<BRXObjectPrivate> self = shared_from_this();
    // A one-shot timer holding a weak reference, so a pending timer neither keeps the engine alive
    // nor reloads after it is gone.
    reloadTimer_ = pf::Timer::scheduledTimerWithTimeInterval(seconds, false, [self](pf::Timer&) {
        if (auto engine = self.lock())
            engine->reloadCurrentRequest();
    });
}

void BRXObjectPrivate::resetReloadTimer()
{
    // Invalidating before dropping stops a timer that the run loop may still hold scheduled.
    if (reloadTimer_)
        reloadTimer_->invalidate();
    reloadTimer_.reset();
}

void BRXObjectPrivate::activateReloadTimer()
{
    // After an ended ad, the next load waits only for what is left of kEndedAdMinimumShow since
    // the last load: a minimum of 30 with 12 elapsed would arm 18, and more than 30 elapsed arms
    // 0.
    if (adPageEnded_) {
        armReloadTimer(std::max(0.0, kEndedAdMinimumShow - (BRXTiming::counter() - timeLastLoaded_)));
        return;
    }
    scheduleReloadTimer(reloadSeconds_);
}

void BRXObjectPrivate::adPageEnded()
{
    // Only a banner showing its ad (state 6) can end; interstitials ignore the page's end.
    if (currentState_ != 6 || adType_.isInterstitial())
        return;
    adPageEnded_ = true;
    activateReloadTimer();
}
void BRXObjectPrivate::deactivateReloadTimer() { resetReloadTimer(); }
void BRXObjectPrivate::appDidBecomeInactive() { deactivateReloadTimer(); }
void BRXObjectPrivate::appDidBecomeActive() { activateReloadTimer(); }
void BRXObjectPrivate::adWillPresentFullScreen() { deactivateReloadTimer(); }
// Arms the timer only when that was the last full-screen ad (see scheduleReloadTimer).
void BRXObjectPrivate::adDidRelinquishFullScreen() { activateReloadTimer(); }

// ---- Script controller

std::optional<pf::Dictionary> BRXObjectPrivate::requestParameters()
{
    // Starts from the request's own parameters; each key set below replaces one of the same name
    // from there.
    pf::Dictionary parameters = privateRequest_ ? privateRequest_->parameters() : pf::Dictionary();
    if (!adUnitID_.empty())
        parameters.set("slotname", adUnitID_);
    auto view = adView();
    if (adType_.isInterstitial()) {
        // Interstitials send only the format, while banners send their sizes and geometry.
        parameters.set("format", "interstitial_mb");
    } else {
        if (auto pub = std::dynamic_pointer_cast<PUBBannerView>(view)) {
            std::string sizes = multipleAdSizeParameterFromSizes(pub->validAdSizes());
            if (!sizes.empty())
                parameters.set("sz", sizes);
        }
        // Geometry comes from the banner, else from the web view, else a zero rect.
        pf::Rect frame = view ? view->frame() : webView_ ? webView_->frame() : pf::Rect {};
        pf::Rect bounds = view ? view->bounds() : webView_ ? webView_->bounds() : pf::Rect {};
        parameters.set("ad_frame", rectDictionary(frame));
        parameters.set("ad_bounds", rectDictionary(bounds));
    }
    if (BRXAdSizeIsFullWidth(adType_.adSize())) {
        parameters.set("smart_w", "full");
        if (BRXAdSizeIsFromScreen(adType_.adSize()))
            parameters.set("smart_h", "auto");
    }
    if (!requestId_.empty())
        parameters.set("request_id", requestId_);
    if (view)
        if (std::optional<pf::Value> position = BRXViewUtilities::positionOf_in(view, pf::Screen::mainScreen()))
            parameters.set("ad_pos", *position);
    if (std::dynamic_pointer_cast<PUBSwipeableBannerView>(view))
        parameters.set("swipeable", "1");
    // Slot statistics replace any key of the same name set above them.
    if (std::optional<pf::Dictionary> stats = slotStats_->parameters())
        for (const auto& [key, value] : *stats)
            parameters.set(key, value);
    // The flag is cleared as soon as it is sent, so only the next parameters carry "cladr".
    if (calledLoadAndDisplayRequest_) {
        parameters.set("cladr", "1");
        calledLoadAndDisplayRequest_ = false;
    }
    if (manualImpressionsEnabled_)
        parameters.set("d_imp_hdr", "1");
    return parameters;
}

void BRXObjectPrivate::loadAdURL(const pf::Notification& notification)
{
    // The script's answers count only while the engine waits for one (a cancel stops waiting).
    if (currentState_ != 2)
        return;
    // State 3 while the answer is read, then 4 once an ad URL is looked for; an answer with an
    // "errors" key fails in state 7 with code 0.
    changeState(3);
    const pf::Value& info = notification.userInfo;
    if (info.isDictionary() && info.dictionary().contains("errors")) {
        fail(7, BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(0, privateRequest_.get(), 0, std::nullopt));
        return;
    }
    const pf::Value& scenario = info.isDictionary() ? info.dictionary().get("request_scenario") : pf::Value();
    auto& shared = BRXSharedStatistics::sharedInstance();
    // An offline answer counts "oar" (and "bas_off" when buffered), an online buffer counts
    // "bas_on", and a real online request resets all three counters.
    if (scenario.isString()) {
        const std::string& s = scenario.string();
        if (s == "offline_empty") {
            shared.incrementParameterCount("oar");
        } else if (s == "offline_buffer") {
            shared.incrementParameterCount("bas_off");
            shared.incrementParameterCount("oar");
        } else if (s == "online_buffer") {
            shared.incrementParameterCount("bas_on");
        } else if (s == "online_request") {
            shared.resetParameterCount("oar");
            shared.resetParameterCount("bas_on");
            shared.resetParameterCount("bas_off");
        }
    }
    std::optional<pf::URL> overlayURL = info.isDictionary() ? urlValue(info.dictionary().get("activation_overlay_url")) : std::nullopt;
    changeState(4);
    std::optional<pf::URL> adURL = info.isDictionary() ? urlValue(info.dictionary().get("url")) : std::nullopt;
    // "prnl" ends when the page starts loading in state 5.
    slotStats_->startTimingNamed_withExplicitEnd("prl", true);
    slotStats_->startTimingNamed_withExplicitEnd("prnl", true);
    if (!adURL) {
        // No ad URL in the answer: nothing to fetch.
        fail(7, BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(0, privateRequest_.get(), 0, std::nullopt));
        return;
    }
    loadAdHTMLFromURL_usingActivationOverlayURL(*adURL, overlayURL);
}

void BRXObjectPrivate::invalidJavaScriptRequest()
{
    // Like the other script callbacks, it counts only while waiting in state 2.
    if (currentState_ != 2)
        return;
    fail(7, BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(0, privateRequest_.get(), 0, std::nullopt));
}

void BRXObjectPrivate::failedJavaScriptFile()
{
    // A script file that fails to load ends in state 1, not 7, with error code 2.
    if (currentState_ == 2)
        fail(1, BRXRequestError::errorWithCode(2));
}

void BRXObjectPrivate::loadAdHTMLFromURL_usingActivationOverlayURL(const pf::URL& adURL, const std::optional<pf::URL>& overlayURL)
{
    // Clears the previous ad's state for every fetch, whether the URL was direct or came from the
    // script.
    resetRequestState();
    // A swipeable banner cannot show without its overlay, so the load fails in state 1 with code 3
    // and that message.
    if (std::dynamic_pointer_cast<PUBSwipeableBannerView>(adView()) && !overlayURL) {
        fail(1, BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(3, nullptr, 0, std::string("No Activation Overlay URL")));
        return;
    }
    adFetcher_->fetchFrom_usingActivationOverlayURL_forRequest(adURL, overlayURL, privateRequest_);
}

// ---- Fetcher

void BRXObjectPrivate::addClickTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) { appendURLs(pendingClickURLs_, urls); }
// An absent list adds nothing; URLs are kept as absolute strings until resetRequestState empties
// the lists.
void BRXObjectPrivate::addTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) { appendURLs(pendingTrackingURLs_, urls); }
void BRXObjectPrivate::addManualTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) { appendURLs(pendingManualTrackingURLs_, urls); }

void BRXObjectPrivate::setRequestedOrientation(int orientation)
{
    // 0 means no preference and keeps the orientation taken from the request.
    if (orientation != 0)
        supportedOrientations_ = orientation;
}

// Interstitials ignore size changes; a zero size means no change is pending.
void BRXObjectPrivate::setNewAdSize(BRXCGSize size) { newAdSize_ = adType_.isInterstitial() ? BRXCGSize {} : size; }

void BRXObjectPrivate::handleAdResponse_withBaseURL(const std::string& html, const pf::URL& baseURL)
{
    // isMediating_ decides whether the body is read as a mediation config or shown as the ad's
    // HTML.
    if (isMediating_)
        processMediationResponse(html);
    else
        showAd_withBaseURL(html, baseURL);
}

void BRXObjectPrivate::handleActivationOverlayResponse_withBaseURL(const std::string& html, const pf::URL& baseURL)
{
    if (activationView_)
        activationView_->loadHTMLString_baseURL(html, baseURL);
}

void BRXObjectPrivate::didFailToReceiveAdWithError(const pf::Error& error)
{
    changeState(7);
    // The timer is armed on failure too, so a banner tries again at its refresh interval.
    activateReloadTimer();
    delegateManager_->didFailToReceiveAdWithError(error);
}

void BRXObjectPrivate::didDisableScrollingAndActivationOverlay(bool disable)
{
    // Turning the overlay off enables page scrolling and removes the overlay at once; turning it
    // on takes effect with the next ad shown.
    if (webView_)
        webView_->scrollView()->setScrollEnabled(!disable);
    if (disable && activationView_)
        activationView_->removeFromSuperview();
    shouldShowActivationOverlay_ = !disable;
}

// ---- Showing

void BRXObjectPrivate::showAd_withBaseURL(const std::string& html, const pf::URL& baseURL)
{
    std::string trimmed(pf::trimmed(html));
    // The timer is armed before the empty check, so an empty body also leads to a later retry.
    activateReloadTimer();
    if (trimmed.empty()) {
        fail(7, BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(1, privateRequest_.get(), 0, std::nullopt));
        return;
    }
    webView_->setAdDebugDialog(adDebugDialog_);
    // State 5 marks the page as loading, which also ends the "prnl" timing.
    changeState(5);
    webView_->loadHTMLString_baseURL(trimmed, baseURL);
    setViewForAdUsingView(webView_);
}

void BRXObjectPrivate::setViewForAdUsingView(const std::shared_ptr<pf::View>& view)
{
    auto banner = adView();
    // A reported size applies only to a PUB banner that lists it as valid and differs from the
    // current size; the size delegate hears first, then the banner changes without reloading, and
    // the pending size is cleared either way.
    if (!isZero(newAdSize_)) {
        BRXAdSize size = BRXAdSizeFromCGSize(newAdSize_);
        auto pub = std::dynamic_pointer_cast<PUBBannerView>(banner);
        if (pub && validateAdResponseWithAdSize_andValidAdSizes(size, pub->validAdSizes())
            && !(CGSizeFromBRXAdSize(adType_.adSize()) == newAdSize_)) {
            if (auto delegate = adSizeDelegate())
                delegate->adView_willChangeAdSizeTo(*pub, size);
            pub->setAdSize_andReload(size, false);
        }
        newAdSize_ = BRXCGSize {};
    }
    if (!banner || !view)
        return;
    std::vector<std::shared_ptr<pf::View>> subviews = banner->subviews();
    // Every old subview is removed, except the web view when it is the view being shown again, so
    // its loading page is not interrupted.
    for (const auto& subview : subviews)
        if (!(subview == webView_ && view == webView_))
            subview->removeFromSuperview();
    banner->addSubview(view);
    // While enabled, the overlay goes back on top, sized to the banner, with each new ad.
    if (shouldShowActivationOverlay_ && activationView_) {
        activationView_->setFrame(banner->bounds());
        banner->addSubview(activationView_);
    }
}

void BRXObjectPrivate::processMediationResponse(const std::string& text)
{
    changeState(4);
    pf::Error error;
    // A body that is not JSON is passed on as an empty value; any error the config reports fails
    // the load in state 7.
    std::optional<pf::Value> dictionary = BRXMacros::readJsonIntoDictionary(text);
    std::optional<BRXMConfig> config = BRXMConfig::initWithAppKey_configDict_errorReturn(adUnitID_, dictionary.value_or(pf::Value()), &error);
    if (!config) {
        fail(7, error);
        return;
    }
    BRXAdType type = adType_;
    // A pending banner size becomes the type for this mediated request only; adType_ stays as it
    // is.
    if (!adType_.isInterstitial() && !isZero(newAdSize_))
        type = BRXAdType::bannerAdTypeForSize(BRXAdSizeFromCGSize(newAdSize_));
    auto shared = std::make_shared<const BRXMConfig>(std::move(*config));
    adMediationGlue_->requestAdWithType_brxmConfig(type, shared);
    // Banners refresh at the config's interval, and one of 0 or less turns refresh off.
    if (!adType_.isInterstitial())
        scheduleReloadTimer(shared->refreshInterval());
}

void BRXObjectPrivate::setAdUnitID(const std::string& adUnitID)
{
    adUnitID_ = adUnitID;
    // The statistics use the same ID that requestParameters sends as "slotname".
    slotStats_->setIdentifier(adUnitID);
}

void BRXObjectPrivate::setAdType_andReloadRequest(const BRXAdType& type, bool reload)
{
    // Setting the same type changes nothing and reloads nothing.
    if (type.isEqual(adType_))
        return;
    adType_ = type;
    // With no pending size, a reload hides the web view.
    if (isZero(newAdSize_) && reload && webView_)
        webView_->setHidden(true);
    if (isMediating_) {
        // When the glue can switch its own ad to the new type, nothing is reloaded; otherwise the
        // mediated view is removed.
        if (adMediationGlue_->changeAdTypeTo(type))
            return;
        if (auto mediated = mediatedAdView())
            mediated->removeFromSuperview();
    }
    if (reload) {
        // Everything pending is cancelled first (state 0), then the stored request is loaded
        // again; without one, nothing loads.
        cancelPendingActions();
        if (privateRequest_)
            loadPrivateRequest_autoRefresh(privateRequest_, false);
    }
}
