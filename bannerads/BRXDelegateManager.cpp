/*
 * Forwards ad events to weakly held delegates. Each of the six ad events checks the thread first.
 * Off the main thread it re-enters itself on the main run loop through performAndWait, so the
 * caller blocks until delivery ends. On the main thread, deliver calls the banner delegate with
 * the view, then the SDK and application interstitial delegates with the interstitial. App events
 * and swipe callbacks skip the thread check.
 */
#include "bannerads/BRXDelegateManager.h"

#include "platform/foundation/RunLoop.h"

// The member pointer is invoked again on the main thread, where the thread check passes and
// delivery runs. self keeps the manager alive while the caller waits.
void BRXDelegateManager::onMainThread(void (BRXDelegateManager::*event)())
{
    auto self = shared_from_this();
    pf::RunLoop::main().performAndWait([self, event] { ((*self).*event)(); });
}

void BRXDelegateManager::deliver(void (BRXBannerViewDelegate::*banner)(BRXBannerView&),
                                 void (BRXInterstitialDelegate::*interstitialEvent)(BRXInterstitial&))
{
    // The banner delegate is called only while both it and the ad view still exist; if either is
    // gone, it is skipped silently.
    if (auto delegate = bannerDelegate())
        if (auto view = adView())
            ((*delegate).*banner)(*view);
    // The SDK's delegate comes before the application's. When both are the same object, that
    // object receives the event twice.
    for (const auto& delegate : { sdkInterstitialDelegate(), interstitialDelegate() })
        if (delegate)
            if (auto object = interstitial())
                ((*delegate).*interstitialEvent)(*object);
}

void BRXDelegateManager::didReceiveAd()
{
    if (!pf::RunLoop::isMainThread())
        return onMainThread(&BRXDelegateManager::didReceiveAd);
    // keep holds the manager for the whole delivery, in case a delegate callback releases its last
    // owner.
    auto keep = shared_from_this();
    deliver(&BRXBannerViewDelegate::adViewDidReceiveAd, &BRXInterstitialDelegate::interstitialDidReceiveAd);
}

void BRXDelegateManager::didFailToReceiveAdWithError(const pf::Error& error)
{
    if (!pf::RunLoop::isMainThread()) {
        auto self = shared_from_this();
        // This event takes an argument, so it cannot go through onMainThread's member pointer. The
        // error is copied into the closure instead.
        pf::RunLoop::main().performAndWait([self, error] { self->didFailToReceiveAdWithError(error); });
        return;
    }
    auto keep = shared_from_this();
    if (auto delegate = bannerDelegate())
        if (auto view = adView())
            delegate->adView_didFailToReceiveAdWithError(*view, error);
    for (const auto& delegate : { sdkInterstitialDelegate(), interstitialDelegate() })
        if (delegate)
            if (auto object = interstitial())
                delegate->interstitial_didFailToReceiveAdWithError(*object, error);
}

void BRXDelegateManager::willPresentScreen()
{
    if (!pf::RunLoop::isMainThread())
        return onMainThread(&BRXDelegateManager::willPresentScreen);
    auto keep = shared_from_this();
    deliver(&BRXBannerViewDelegate::adViewWillPresentScreen, &BRXInterstitialDelegate::interstitialWillPresentScreen);
}

void BRXDelegateManager::willDismissScreen()
{
    if (!pf::RunLoop::isMainThread())
        return onMainThread(&BRXDelegateManager::willDismissScreen);
    auto keep = shared_from_this();
    deliver(&BRXBannerViewDelegate::adViewWillDismissScreen, &BRXInterstitialDelegate::interstitialWillDismissScreen);
}

void BRXDelegateManager::didDismissScreen()
{
    if (!pf::RunLoop::isMainThread())
        return onMainThread(&BRXDelegateManager::didDismissScreen);
    auto keep = shared_from_this();
    deliver(&BRXBannerViewDelegate::adViewDidDismissScreen, &BRXInterstitialDelegate::interstitialDidDismissScreen);
}

void BRXDelegateManager::willLeaveApplication()
{
    if (!pf::RunLoop::isMainThread())
        return onMainThread(&BRXDelegateManager::willLeaveApplication);
    auto keep = shared_from_this();
    deliver(&BRXBannerViewDelegate::adViewWillLeaveApplication, &BRXInterstitialDelegate::interstitialWillLeaveApplication);
}

void BRXDelegateManager::adView_didReceiveAppEvent_withInfo(BRXBannerView& view, const std::string& name, const std::string& info)
{
    // The event is delivered on the calling thread. With no app event delegate set, it is dropped.
    if (auto delegate = appEventDelegate())
        delegate->adView_didReceiveAppEvent_withInfo(view, name, info);
}

void BRXDelegateManager::interstitial_didReceiveAppEvent_withInfo(BRXInterstitial& interstitial, const std::string& name, const std::string& info)
{
    if (auto delegate = appEventDelegate())
        delegate->interstitial_didReceiveAppEvent_withInfo(interstitial, name, info);
}

void BRXDelegateManager::didActivateAd()
{
    // Swipe events go only to a banner view; an interstitial gets none.
    if (auto delegate = swipeDelegate())
        if (auto view = adView())
            delegate->adViewDidActivateAd(*view);
}

void BRXDelegateManager::didDeactivatedAd()
{
    if (auto delegate = swipeDelegate())
        if (auto view = adView())
            delegate->adViewDidDeactivateAd(*view);
}
