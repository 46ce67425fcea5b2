// The game screen's ads: the banner of the network the statistics server chooses, and their timers.

#include "app/StatisticsChannel.h"
#include "app/playViewController.h"

#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXRequest.h"
#include "offerwall/ads/LumoSpot.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace {

// Both timers are filed under this screen with these names; stopAds cancels every perform of the
// screen at once, whatever its name.
constexpr const char* kShowBannerAction = "showBanner";
constexpr const char* kShowFullADAction = "showFullAD";

// The offer-wall kit's banner unless "banner_own" names another network: missing or "lumo" (a
// stored number never equals it).
bool offerwallBannerChosen()
{
    // The setting is read on each check, so a change made while the screen is up takes effect at
    // the next 20-second check rather than on the next screen.
    pf::Value choice = pf::UserDefaults::standardUserDefaults()->objectForKey(StatisticsChannel::kBannerKey);
    return choice.isNull() || (choice.isString() && choice.string() == "lumo");
}

} // namespace

std::string playViewController::bannerAdUnitID()
{
    // An empty setting, including a missing one, falls back to the built-in unit.
    std::string unit = pf::Bundle::mainBundle()->stringSetting("bannerAdUnitID");
    return unit.empty() ? kDefaultBannerAdUnitID : unit;
}

double playViewController::bannerY()
{
    // Only an exact height of 568 gets the lower position; every other height gets 45.
    return pf::Screen::mainScreen().bounds().height() == 568 ? kTallScreenBannerY : kShortScreenBannerY;
}

void playViewController::performAfterDelay(const char* action, double seconds, void (playViewController::*operation)())
{
    // Once the screen is dismissed no new timer is filed, so a spot ad that closes after dismissal
    // does not restart the cycle.
    if (adsStopped_)
        return;
    // The perform keeps only a weak pointer, so a pending timer never keeps a closed screen alive;
    // shared_from_this needs the screen to be owned by a shared_ptr, as create does.
    std::weak_ptr<playViewController> weakScreen = std::static_pointer_cast<playViewController>(shared_from_this());
    pf::DelayedPerform::performAfterDelay(this, action, seconds, [weakScreen, operation] {
        if (auto screen = weakScreen.lock())
            ((*screen).*operation)();
    });
}

void playViewController::showBanner()
{
    auto& root = view();
    // Banner-ad kit chosen: an existing bannerView_ is shown again, otherwise one is made, added
    // and sent its first request.
    if (!offerwallBannerChosen()) {
        if (bannerView_) {
            bannerView_->setHidden(false);
        } else {
            BRXCGSize size = CGSizeFromBRXAdSize(kBRXAdSizeBanner);
            // It starts at bannerY; adViewDidReceiveAd moves it to the bottom edge once an ad
            // arrives.
            bannerView_ = BRXBannerView::initWithFrame({ 0, bannerY(), double(size.width), double(size.height) });
            bannerView_->setAdUnitID(bannerAdUnitID());
            auto self = std::static_pointer_cast<playViewController>(shared_from_this());
            bannerView_->setDelegate(self);
            bannerView_->setRootViewController(self);
            root->addSubview(bannerView_);
            bannerView_->loadRequest(createRequest());
        }
    } else if (auto banner = std::dynamic_pointer_cast<LumoView>(root->viewWithTag(kLumoBannerTag))) {
        banner->setHidden(false);
    } else {
        banner = LumoView::initWithContentSizeIdentifier_delegate(1, std::static_pointer_cast<playViewController>(shared_from_this()));
        banner->setTag(kLumoBannerTag);
        pf::Rect frame = banner->frame();
        banner->setFrame({ 0, bannerY(), frame.width(), frame.height() });
        banner->start();
        root->addSubview(banner);
    }
    // Each call files the next check, so the banner is checked every 20 s until stopAds.
    performAfterDelay(kShowBannerAction, kBannerInterval, &playViewController::showBanner);
}

void playViewController::hideBanner()
{
    if (!offerwallBannerChosen()) {
        if (bannerView_)
            bannerView_->setHidden(true);
    } else if (auto banner = view()->viewWithTag(kLumoBannerTag)) {
        banner->setHidden(true);
    }
    // Hidden, the banner comes back through showBanner, which then restarts the 20-second checks.
    performAfterDelay(kShowBannerAction, kHiddenBannerDelay, &playViewController::showBanner);
}

std::shared_ptr<BRXRequest> playViewController::createRequest()
{
    auto request = BRXRequest::request();
    request->setTestDevices(std::vector<std::string> { "Simulator" });
    return request;
}

void playViewController::adViewDidReceiveAd(BRXBannerView& banner)
{
    pf::log("Received ad");
    // The banner is held by shared pointer in the block, so it stays alive while it animates.
    auto slid = std::static_pointer_cast<pf::View>(banner.shared_from_this());
    // The target is the bottom of the screen's view: with a view 568 high and a banner 50 high,
    // the banner ends at y 518.
    double bottom = view()->frame().height();
    pf::View::animateWithDuration(kBannerSlideDuration, [slid, bottom] {
        pf::Rect frame = slid->frame();
        slid->setFrame({ 0, bottom - frame.height(), frame.width(), frame.height() });
    });
}

void playViewController::adView_didFailToReceiveAdWithError(BRXBannerView& /*banner*/, const pf::Error& error)
{
    // Only logged: the banner stays at its starting place, bannerY, with no ad.
    pf::log("Failed to receive ad with error: %@", error.userInfo["NSLocalizedFailureReason"].stringValue());
}

void playViewController::showFullAD()
{
    std::weak_ptr<playViewController> weakScreen = std::static_pointer_cast<playViewController>(shared_from_this());
    // The block runs when the spot closes or fails to come up; the next request goes through
    // performAfterDelay, so nothing is scheduled after dismissal.
    LumoSpot::showSpotDismiss([weakScreen] {
        if (auto screen = weakScreen.lock())
            screen->performAfterDelay(kShowFullADAction, kSpotInterval, &playViewController::showFullAD);
    });
}

void playViewController::stopAds()
{
    adsStopped_ = true;
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    if (bannerView_) {
        // The delegate is cleared before the banner is released, so a late reply from the kit
        // reaches no dismissed screen.
        bannerView_->setDelegate({});
        bannerView_->removeFromSuperview();
        bannerView_.reset();
    }
    // Checking isViewLoaded keeps view() from loading a view only to clean it; the loop removes
    // every view with the tag, not just the first.
    if (isViewLoaded())
        while (auto banner = view()->viewWithTag(kLumoBannerTag))
            banner->removeFromSuperview();
}
