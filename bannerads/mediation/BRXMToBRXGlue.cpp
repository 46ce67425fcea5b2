/*
 * Runs the glue's side of mediation. A request first has its type checked against the server's;
 * only then does the glue make itself the manager's delegate and start mediation. The manager's
 * callbacks become engine state changes and delegate-manager events, each behind a weak lookup of
 * the engine, so callbacks that arrive after the engine has gone do nothing. Full-screen
 * presentations and dismissals also move the glue's BRXFullScreenAdCount. The remaining overrides
 * read the engine's request and slot statistics for the manager, with 0 or none when either is
 * absent.
 */
#include "bannerads/mediation/BRXMToBRXGlue.h"

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "bannerads/mediation/BRXMConfig.h"
#include "platform/foundation/Strings.h"

BRXMToBRXGlue::BRXMToBRXGlue() : mediationManager_(std::make_shared<BRXMAdManager>()) { }

BRXMToBRXGlue::~BRXMToBRXGlue()
{
    // The delegate is cleared first, so any callback raised while cancelling finds no glue to
    // reach.
    mediationManager_->setDelegate({});
    mediationManager_->cancelPendingActions();
    // The ads still up are given back as fullScreenAds_ goes.
}

void BRXMToBRXGlue::requestAdWithType_brxmConfig(const BRXAdType& type, std::shared_ptr<const BRXMConfig> config)
{
    brxmConfig_ = std::move(config);
    // The config is stored even when the check fails and no mediation starts.
    if (!checkConfiguredAdType_withServerSetting(type, brxmConfig_->adType()))
        return;
    // weak_from_this needs the glue to be owned by a shared_ptr; otherwise the manager gets an
    // empty delegate.
    mediationManager_->setDelegate(weak_from_this());
    mediationManager_->mediateForAdType_config(type, brxmConfig_);
}

bool BRXMToBRXGlue::checkConfiguredAdType_withServerSetting(const BRXAdType& requested, const BRXAdType& configured)
{
    std::optional<std::string> refusal;
    // Example: an interstitial asked against a banner configuration, or a banner against an
    // interstitial one, is refused; two interstitials pass at once; a banner of invalid size is
    // refused whatever the server says.
    if (requested.isInterstitial() && !configured.isInterstitial())
        refusal = pf::format("Unable to request an interstitial when server configuration was for %@.", NSStringFromBRXAdSize(configured.adSize()));
    else if (!requested.isInterstitial() && configured.isInterstitial())
        refusal = pf::format("Unable to request %@ when server configuration was for an interstitial.", NSStringFromBRXAdSize(requested.adSize()));
    else if (requested.isInterstitial())
        return true;
    else if (!IsBRXAdSizeValid(requested.adSize()))
        refusal = pf::format("Unable to request invalid ad type: %@.", NSStringFromBRXAdSize(requested.adSize()));
    // A refusal goes to the engine as error code 10 and stops the request.
    if (refusal) {
        if (auto engine = brxObject())
            engine->didFailToReceiveAdWithError(BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(10, nullptr, 0, refusal));
        return false;
    }
    // Two standard sizes that differ only log a warning, and mediation goes on with the requested
    // type.
    if (IsBRXAdSizeStandard(requested.adSize()) && IsBRXAdSizeStandard(configured.adSize())
        && !BRXAdSizeEqualToSize(requested.adSize(), configured.adSize()))
        BRXMacros::pubLog(pf::format("Warning (banner size mismatch): Attempting to request %@ but server configuration was for %@.",
            NSStringFromBRXAdSize(requested.adSize()), NSStringFromBRXAdSize(configured.adSize())));
    return true;
}

bool BRXMToBRXGlue::changeAdTypeTo(const BRXAdType& type)
{
    auto engine = brxObject();
    // Only a banner engine may switch, and only to another banner type; the result tells whether
    // the received ad's size was changed.
    if (!engine || engine->adType().isInterstitial() || type.isInterstitial())
        return false;
    mediationManager_->changeAdTypeTo(type);
    return mediationManager_->changeAdSizeOfReceivedAdTo(type);
}

void BRXMToBRXGlue::presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    auto engine = brxObject();
    // Ignored unless the engine is an interstitial one.
    if (engine && engine->adType().isInterstitial())
        mediationManager_->presentInterstitialFromRootViewController(controller);
}

void BRXMToBRXGlue::cancel()
{
    // The delegate is cleared before cancelling so the manager cannot call back; then every
    // full-screen ad this glue counted is given back.
    mediationManager_->setDelegate({});
    mediationManager_->cancel();
    fullScreenAds_.giveBack();
}

std::shared_ptr<pf::ViewController> BRXMToBRXGlue::viewControllerForPresentingModalView()
{
    auto engine = brxObject();
    return engine ? engine->rootViewController() : nullptr;
}

void BRXMToBRXGlue::brxmDidReceiveAd(const std::shared_ptr<pf::View>& view)
{
    auto engine = brxObject();
    if (!engine)
        return;
    // The view is set before the state change and the delegate event, so the app hears of the ad
    // only once it is in place.
    engine->setViewForAdUsingView(view);
    engine->changeState(6);
    engine->delegateManager()->didReceiveAd();
}

void BRXMToBRXGlue::brxmDidReceiveInterstitial(const BRXMNetworkInterstitial& interstitial)
{
    // Stored even when the engine has gone, whereas the banner path drops the view in that case.
    mediatedInterstitial_ = interstitial;
    if (auto engine = brxObject()) {
        engine->changeState(6);
        engine->delegateManager()->didReceiveAd();
    }
}

void BRXMToBRXGlue::brxmDidFailToReceiveAdWithError(const pf::Error& error)
{
    if (auto engine = brxObject()) {
        engine->changeState(7);
        engine->delegateManager()->didFailToReceiveAdWithError(error);
    }
}

void BRXMToBRXGlue::presentingFullScreen()
{
    // Counted before the delegate is told, and counted even without an engine, so the tally
    // follows the networks' presentations.
    fullScreenAds_.presented();
    if (auto engine = brxObject())
        engine->delegateManager()->willPresentScreen();
}

void BRXMToBRXGlue::dismissedFullScreen()
{
    // A network's dismissal without its presentation leaves the count of other ads alone.
    fullScreenAds_.dismissed();
    if (auto engine = brxObject())
        engine->delegateManager()->didDismissScreen();
}

// Modal and interstitial presentations share one count and one pair of delegate events.
void BRXMToBRXGlue::brxmWillPresentFullScreenModal() { presentingFullScreen(); }
void BRXMToBRXGlue::brxmWillPresentInterstitial() { presentingFullScreen(); }
void BRXMToBRXGlue::brxmDidDismissFullScreenModal() { dismissedFullScreen(); }
void BRXMToBRXGlue::brxmDidDismissInterstitial() { dismissedFullScreen(); }

void BRXMToBRXGlue::brxmWillDismissFullScreenModal()
{
    if (auto engine = brxObject())
        engine->delegateManager()->willDismissScreen();
}

// Both kinds of dismissal warning go to willDismissScreen; only the did-dismiss reports move the
// count.
void BRXMToBRXGlue::brxmWillDismissInterstitial() { brxmWillDismissFullScreenModal(); }

void BRXMToBRXGlue::brxmWillLeaveApplication()
{
    if (auto engine = brxObject()) {
        engine->delegateManager()->willLeaveApplication();
        // Records in the slot's statistics that the click took the user out of the app.
        engine->slotStats()->setClickBackgroundedApp();
    }
}

// Returns count presentations to the tally at once, without waiting for their dismissals.
void BRXMToBRXGlue::brxmDidLetGoOfFullScreenAds(int count) { fullScreenAds_.giveBack(count); }

bool BRXMToBRXGlue::brxmTestMode()
{
    auto engine = brxObject();
    // True only when an engine and its request both exist and the device is a test device.
    return engine && engine->request() && engine->request()->isATestDevice();
}

std::shared_ptr<BRXAdNetworkExtras> BRXMToBRXGlue::networkExtrasFor(const std::string& className)
{
    auto engine = brxObject();
    return engine && engine->request() ? engine->request()->adNetworkExtrasFor(className) : nullptr;
}

// Each user attribute falls back to 0 or none when the engine or its request is gone.
int BRXMToBRXGlue::userGender()
{
    auto engine = brxObject();
    return engine && engine->request() ? engine->request()->gender() : 0;
}

std::optional<pf::Date> BRXMToBRXGlue::userBirthday()
{
    auto engine = brxObject();
    return engine && engine->request() ? engine->request()->birthday() : std::nullopt;
}

std::optional<BRXLocation> BRXMToBRXGlue::userLocation()
{
    auto engine = brxObject();
    return engine && engine->request() ? engine->request()->location() : std::nullopt;
}

std::optional<std::vector<std::string>> BRXMToBRXGlue::userKeywords()
{
    auto engine = brxObject();
    return engine && engine->request() ? engine->request()->keywords() : std::nullopt;
}

void BRXMToBRXGlue::startTimingAdapter()
{
    // Timing calls are dropped without an engine.
    if (auto engine = brxObject())
        engine->slotStats()->startTimingAdapter();
}

void BRXMToBRXGlue::resetTimingAdapters()
{
    if (auto engine = brxObject())
        engine->slotStats()->resetTimingAdapters();
}

void BRXMToBRXGlue::endTimingAdapterWithExitCode(unsigned code)
{
    if (auto engine = brxObject())
        engine->slotStats()->endTimingAdapterWithExitCode(code);
}

std::optional<std::string> BRXMToBRXGlue::adapterDurationsParameter()
{
    auto engine = brxObject();
    // None only when the engine has gone; otherwise the slot statistics supply the string.
    return engine ? std::optional<std::string>(engine->slotStats()->adapterDurationsParameter()) : std::nullopt;
}

std::optional<std::string> BRXMToBRXGlue::adapterExitCodesParameter()
{
    auto engine = brxObject();
    return engine ? std::optional<std::string>(engine->slotStats()->adapterExitCodesParameter()) : std::nullopt;
}
