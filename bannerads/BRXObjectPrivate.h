#pragma once

#include "bannerads/BRXAdFetcher.h"
#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXJavaScriptController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class BRXActivationView;
class BRXActivationViewDelegate;
class BRXBannerView;
class BRXBannerWebViewDelegate;
class BRXDelegateManager;
class BRXInterstitial;
class BRXMToBRXGlue;
class BRXRequest;
class BRXSlotStatistics;
class BRXWebView;
namespace pf {
class View;
class ViewController;
}

// Told before the ad server changes a banner's size.
class BRXAdSizeDelegate {
public:
    virtual ~BRXAdSizeDelegate() = default;
    virtual void adView_willChangeAdSizeTo(BRXBannerView&, BRXAdSize) { }
};

// The engine behind a banner view or an interstitial: carries one ad request through the kit's
// script (ad URL), the fetcher (ad page and headers), the ad web view (or mediation), keeps the
// refresh timer and reports every outcome through the delegate manager. Main thread only.
//
// States: 0 idle, 1 failed before any ad URL, 2 asking the script, 3 ad URL received, 4 loading the
// page or mediating, 5 page handed to the web view, 6 ad shown, 7 failed, 8 cancelled for good.
//
// The refresh timer (a one-shot pf::Timer on the main loop, so virtual time drives it in tests)
// waits the whole interval after each arming: an ad reply (even an empty one), a failed fetch, the
// application becoming active again, the last full-screen ad giving control back. It is stopped
// while the application is inactive or in the background, and no arming starts it while any
// full-screen ad of the process is up (fullScreenAdsShown(), screens over screens included, also
// ads that were up before the engine was made); a banner that is hidden or outside any view when
// it fires does not load and does not re-arm it.
//
// A shown ad whose page's web process ended (a page that held the process with a script that never
// ends, or a crash) leaves a page that is gone in the banner: the next ad is asked for as a refresh
// asks, with or without a refresh rate, once the ad has shown for kEndedAdMinimumShow (an ad that
// ends its process every time is asked for again no more often), under the timer's rules above.
//
// Made with the static initialisers (the engine hands itself to its web view's delegate, its
// fetcher and the mediation glue).
class BRXObjectPrivate : public BRXJavaScriptControllerDelegate, public BRXAdFetcherDelegate, public std::enable_shared_from_this<BRXObjectPrivate> {
public:
    static std::shared_ptr<BRXObjectPrivate> initWithFrame(const pf::Rect& frame);
    static std::shared_ptr<BRXObjectPrivate> initWithView(const std::shared_ptr<BRXBannerView>& view);
    static std::shared_ptr<BRXObjectPrivate> initSwipeableWithView(const std::shared_ptr<BRXBannerView>& view);
    BRXObjectPrivate();
    ~BRXObjectPrivate() override;

    // ---- Loads
    void loadRequest(const std::shared_ptr<BRXRequest>& request);
    void loadPrivateRequest_autoRefresh(const std::shared_ptr<BRXRequest>& request, bool autoRefresh);
    void reloadCurrentRequest();
    void cancelPendingActions();
    void cancelPendingAndFutureActions();
    void presentMediatedInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller);
    std::shared_ptr<pf::View> mediatedAdView() const;
    // The script that builds the ad URL: https on the kit's script host.
    virtual std::string jsBuildAdURL() const;
    static std::string multipleAdSizeParameterFromSizes(const std::vector<BRXAdSize>& sizes);
    static bool validateAdResponseWithAdSize_andValidAdSizes(BRXAdSize size, const std::vector<BRXAdSize>& sizes);
    bool isAppActive() const;
    bool supportsMinimumRequirementsForRequest(const std::shared_ptr<BRXRequest>& request);
    bool isMakingRequest() const;
    void changeState(int state);
    void resetRequestState();

    // ---- Refresh timer
    static constexpr double kEndedAdMinimumShow = 10;
    void scheduleReloadTimer(double seconds);
    void resetReloadTimer();
    void activateReloadTimer();
    void deactivateReloadTimer();
    bool hasReloadTimer() const { return reloadTimer_ != nullptr; }

    // ---- Script controller
    std::optional<pf::Dictionary> requestParameters() override;
    void setRequestId(const std::string& requestId) override { requestId_ = requestId; }
    void loadAdURL(const pf::Notification& notification) override;
    void invalidJavaScriptRequest() override;
    void failedJavaScriptFile() override;

    // ---- Fetcher
    void addClickTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override;
    void addTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override;
    void addManualTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override;
    void setRequestedOrientation(int orientation) override;
    void setRefreshRate(double seconds) override { reloadSeconds_ = seconds; }
    void setIsMediating(bool mediating) override { isMediating_ = mediating; }
    bool isMediating() const override { return isMediating_; }
    void setAdDebugDialog(const std::optional<std::string>& text) override { adDebugDialog_ = text; }
    void setNewAdSize(BRXCGSize size) override;
    void handleAdResponse_withBaseURL(const std::string& html, const pf::URL& baseURL) override;
    void handleActivationOverlayResponse_withBaseURL(const std::string& html, const pf::URL& baseURL) override;
    void didFailToReceiveAdWithError(const pf::Error& error) override;
    void didDisableScrollingAndActivationOverlay(bool disable) override;

    // ---- Showing
    void showAd_withBaseURL(const std::string& html, const pf::URL& baseURL);
    void setViewForAdUsingView(const std::shared_ptr<pf::View>& view);
    void processMediationResponse(const std::string& text);
    void loadAdHTMLFromURL_usingActivationOverlayURL(const pf::URL& adURL, const std::optional<pf::URL>& overlayURL);

    // ---- Notifications
    void appDidBecomeInactive();
    void appDidBecomeActive();
    void adWillPresentFullScreen();
    void adDidRelinquishFullScreen();
    // The shown ad's page ended with its web process.
    void adPageEnded();

    // ---- Accessors
    int state() const { return currentState_; }
    const std::shared_ptr<BRXRequest>& request() const { return privateRequest_; }
    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(const std::string& adUnitID);
    const BRXAdType& adType() const { return adType_; }
    void setAdType(const BRXAdType& type) { setAdType_andReloadRequest(type, true); }
    void setAdType_andReloadRequest(const BRXAdType& type, bool reload);
    BRXCGSize newAdSize() const { return newAdSize_; }
    const std::string& requestId() const { return requestId_; }
    const std::shared_ptr<BRXDelegateManager>& delegateManager() const { return delegateManager_; }
    const std::shared_ptr<BRXWebView>& webView() const { return webView_; }
    void setWebView(std::shared_ptr<BRXWebView> view) { webView_ = std::move(view); }
    const std::shared_ptr<BRXBannerWebViewDelegate>& webViewDelegate() const { return webViewDelegate_; }
    std::shared_ptr<BRXBannerView> adView() const { return adView_.lock(); }
    std::shared_ptr<BRXInterstitial> interstitial() const { return interstitial_.lock(); }
    void setInterstitial(std::weak_ptr<BRXInterstitial> interstitial) { interstitial_ = std::move(interstitial); }
    std::shared_ptr<pf::ViewController> rootViewController() const { return rootViewController_.lock(); }
    void setRootViewController(std::weak_ptr<pf::ViewController> controller) { rootViewController_ = std::move(controller); }
    const std::shared_ptr<BRXAdFetcher>& adFetcher() const { return adFetcher_; }
    const std::shared_ptr<BRXSlotStatistics>& slotStats() const { return slotStats_; }
    const std::shared_ptr<BRXMToBRXGlue>& adMediationGlue() const { return adMediationGlue_; }
    double reloadSeconds() const { return reloadSeconds_; }
    double timeLastLoaded() const { return timeLastLoaded_; }
    bool hasAutoRefreshed() const { return hasAutoRefreshed_; }
    int supportedOrientations() const { return supportedOrientations_; }
    bool isMRAID() const { return isMRAID_; }
    void setIsMRAID(bool mraid) { isMRAID_ = mraid; }
    const std::optional<std::string>& adDebugDialog() const { return adDebugDialog_; }
    std::vector<pf::Value> pendingClickURLs() const { return pendingClickURLs_; }
    std::vector<pf::Value> pendingTrackingURLs() const { return pendingTrackingURLs_; }
    std::vector<pf::Value> pendingManualTrackingURLs() const { return pendingManualTrackingURLs_; }
    bool shouldShowActivationOverlay() const { return shouldShowActivationOverlay_; }
    const std::shared_ptr<BRXActivationView>& activationView() const { return activationView_; }
    std::shared_ptr<BRXAdSizeDelegate> adSizeDelegate() const { return adSizeDelegate_.lock(); }
    void setAdSizeDelegate(std::weak_ptr<BRXAdSizeDelegate> delegate) { adSizeDelegate_ = std::move(delegate); }
    bool calledLoadAndDisplayRequest() const { return calledLoadAndDisplayRequest_; }
    void setCalledLoadAndDisplayRequest(bool called) { calledLoadAndDisplayRequest_ = called; }
    bool manualImpressionsEnabled() const { return manualImpressionsEnabled_; }
    void setManualImpressionsEnabled(bool enabled) { manualImpressionsEnabled_ = enabled; }

    // The process has finished launching (set from the platform's notification).
    static void setApplicationDidFinishLaunching(bool finished);

    // ---- Full-screen ads of the process
    // Whoever puts a full-screen ad up (the kit's screens, the mediation glue) tells it here, and
    // tells its end once: each call changes the count, then posts
    // "kAdModalViewControllerWillPresentFullScreen" or "kAdModalViewControllerDidDismissFullScreen"
    // on the default centre with the object. The notices stop and arm the engines' refresh timers;
    // the count is what tells an engine made while an ad is up that one is. Main thread only.
    static void fullScreenAdWillPresent(const void* object);
    static void fullScreenAdDidDismiss(const void* object);
    // Full-screen ads up now: presented and not yet dismissed.
    static int fullScreenAdsShown();

protected:
    // The set-up after construction (the engine is shared by then).
    void setUpWithFrame(const pf::Rect& frame);
    void attachToView(const std::shared_ptr<BRXBannerView>& view);
    void makeSwipeable();

private:
    // Arms the refresh timer to fire in so many seconds (none while a full-screen ad is up).
    void armReloadTimer(double seconds);
    void observeNotifications();
    void fail(int state, const pf::Error& error);

    int currentState_ = 0;
    std::shared_ptr<BRXRequest> privateRequest_;
    std::string adUnitID_;
    BRXAdType adType_ = BRXAdType::initForInterstitial();
    BRXCGSize newAdSize_;
    std::string requestId_;
    std::shared_ptr<BRXDelegateManager> delegateManager_;
    std::shared_ptr<BRXWebView> webView_;
    std::shared_ptr<BRXBannerWebViewDelegate> webViewDelegate_;
    std::weak_ptr<BRXBannerView> adView_;
    std::weak_ptr<BRXInterstitial> interstitial_;
    std::weak_ptr<pf::ViewController> rootViewController_;
    std::shared_ptr<BRXAdFetcher> adFetcher_;
    std::shared_ptr<BRXSlotStatistics> slotStats_;
    std::shared_ptr<BRXMToBRXGlue> adMediationGlue_;
    double reloadSeconds_ = 0;
    std::shared_ptr<pf::Timer> reloadTimer_;
    double timeLastLoaded_ = 0;
    bool adPageEnded_ = false; // the shown ad's page ended with its process: the next ad is due
    bool hasAutoRefreshed_ = false;
    int supportedOrientations_ = 1;
    bool isMediating_ = false;
    bool isMRAID_ = false;
    std::optional<std::string> adDebugDialog_;
    std::vector<pf::Value> pendingClickURLs_, pendingTrackingURLs_, pendingManualTrackingURLs_;
    bool shouldShowActivationOverlay_ = false;
    std::shared_ptr<BRXActivationView> activationView_;
    std::shared_ptr<BRXActivationViewDelegate> activationViewDelegate_;
    std::weak_ptr<BRXAdSizeDelegate> adSizeDelegate_;
    bool calledLoadAndDisplayRequest_ = false;
    bool manualImpressionsEnabled_ = false;
    std::vector<pf::NotificationCenter::ObserverToken> observers_;
};
