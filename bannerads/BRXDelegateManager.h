#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string>

class BRXBannerView;
class BRXInterstitial;

// What a banner view tells its delegate, on the main thread. Every operation is optional.
class BRXBannerViewDelegate {
public:
    virtual ~BRXBannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(BRXBannerView&) { }
    virtual void adView_didFailToReceiveAdWithError(BRXBannerView&, const pf::Error&) { }
    virtual void adViewWillPresentScreen(BRXBannerView&) { }
    virtual void adViewWillDismissScreen(BRXBannerView&) { }
    virtual void adViewDidDismissScreen(BRXBannerView&) { }
    virtual void adViewWillLeaveApplication(BRXBannerView&) { }
};

// What an interstitial tells its delegate, on the main thread. Every operation is optional.
class BRXInterstitialDelegate {
public:
    virtual ~BRXInterstitialDelegate() = default;
    virtual void interstitialDidReceiveAd(BRXInterstitial&) { }
    virtual void interstitial_didFailToReceiveAdWithError(BRXInterstitial&, const pf::Error&) { }
    virtual void interstitialWillPresentScreen(BRXInterstitial&) { }
    virtual void interstitialWillDismissScreen(BRXInterstitial&) { }
    virtual void interstitialDidDismissScreen(BRXInterstitial&) { }
    virtual void interstitialWillLeaveApplication(BRXInterstitial&) { }
};

// An ad's own events (named by the ad page, with its info text).
class PUBAppEventDelegate {
public:
    virtual ~PUBAppEventDelegate() = default;
    virtual void adView_didReceiveAppEvent_withInfo(BRXBannerView&, const std::string& /*name*/, const std::string& /*info*/) { }
    virtual void interstitial_didReceiveAppEvent_withInfo(BRXInterstitial&, const std::string& /*name*/, const std::string& /*info*/) { }
};

// A swipeable banner's activation and deactivation.
class PUBSwipeableBannerViewDelegate {
public:
    virtual ~PUBSwipeableBannerViewDelegate() = default;
    virtual void adViewDidActivateAd(BRXBannerView&) { }
    virtual void adViewDidDeactivateAd(BRXBannerView&) { }
};

// Hands every ad event to the public delegates that are set, in a fixed order: the banner's
// delegate, the kit's own splash controller, the application's interstitial delegate. None is
// retained. The six ad events (receive, fail, present, two dismissals, leave) reach the delegates on
// the main thread: called on another thread, the manager passes the call to the main thread and
// waits for it. App events and swipes go out on the calling thread.
class BRXDelegateManager : public std::enable_shared_from_this<BRXDelegateManager> {
public:
    std::shared_ptr<BRXBannerViewDelegate> bannerDelegate() const { return bannerDelegate_.lock(); }
    void setBannerDelegate(std::weak_ptr<BRXBannerViewDelegate> delegate) { bannerDelegate_ = std::move(delegate); }
    std::shared_ptr<BRXBannerView> adView() const { return adView_.lock(); }
    void setAdView(std::weak_ptr<BRXBannerView> view) { adView_ = std::move(view); }
    std::shared_ptr<BRXInterstitialDelegate> interstitialDelegate() const { return interstitialDelegate_.lock(); }
    void setInterstitialDelegate(std::weak_ptr<BRXInterstitialDelegate> delegate) { interstitialDelegate_ = std::move(delegate); }
    std::shared_ptr<BRXInterstitial> interstitial() const { return interstitial_.lock(); }
    void setInterstitial(std::weak_ptr<BRXInterstitial> interstitial) { interstitial_ = std::move(interstitial); }
    std::shared_ptr<BRXInterstitialDelegate> sdkInterstitialDelegate() const { return sdkInterstitialDelegate_.lock(); }
    void setSdkInterstitialDelegate(std::weak_ptr<BRXInterstitialDelegate> delegate) { sdkInterstitialDelegate_ = std::move(delegate); }
    std::shared_ptr<PUBAppEventDelegate> appEventDelegate() const { return appEventDelegate_.lock(); }
    void setAppEventDelegate(std::weak_ptr<PUBAppEventDelegate> delegate) { appEventDelegate_ = std::move(delegate); }
    std::shared_ptr<PUBSwipeableBannerViewDelegate> swipeDelegate() const { return swipeDelegate_.lock(); }
    void setSwipeDelegate(std::weak_ptr<PUBSwipeableBannerViewDelegate> delegate) { swipeDelegate_ = std::move(delegate); }

    void didReceiveAd();
    void didFailToReceiveAdWithError(const pf::Error& error);
    void willPresentScreen();
    void willDismissScreen();
    void didDismissScreen();
    void willLeaveApplication();
    void adView_didReceiveAppEvent_withInfo(BRXBannerView& view, const std::string& name, const std::string& info);
    void interstitial_didReceiveAppEvent_withInfo(BRXInterstitial& interstitial, const std::string& name, const std::string& info);
    void didActivateAd();
    void didDeactivatedAd();

private:
    // Runs an ad event on the main thread (waiting for it from another), the manager kept alive.
    void onMainThread(void (BRXDelegateManager::*event)());
    void deliver(void (BRXBannerViewDelegate::*banner)(BRXBannerView&), void (BRXInterstitialDelegate::*interstitial)(BRXInterstitial&));

    std::weak_ptr<BRXBannerViewDelegate> bannerDelegate_;
    std::weak_ptr<BRXBannerView> adView_;
    std::weak_ptr<BRXInterstitialDelegate> interstitialDelegate_;
    std::weak_ptr<BRXInterstitial> interstitial_;
    std::weak_ptr<BRXInterstitialDelegate> sdkInterstitialDelegate_;
    std::weak_ptr<PUBAppEventDelegate> appEventDelegate_;
    std::weak_ptr<PUBSwipeableBannerViewDelegate> swipeDelegate_;
};
