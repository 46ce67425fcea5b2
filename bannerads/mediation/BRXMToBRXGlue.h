#pragma once

#include "bannerads/BRXAdSize.h"
#include "bannerads/mediation/BRXMAdNetwork.h"

#include <memory>

class BRXMAdManager;
class BRXMConfig;
class BRXObjectPrivate;

// Between an ad engine and its mediation manager: starts a walk over a configuration the ad server
// sent, and turns the manager's reports into the engine's state and its public delegates' events.
// Each request sets itself as the manager's delegate again, so a glue that was cancelled mediates
// the next request as before.
//
// The networks' full-screen ads count among the process's (BRXObjectPrivate::fullScreenAdWillPresent):
// each presentation once, its dismissal once. A glue cancelled or gone while its ads are up will
// hear of their end no more, so it tells their end then: the count must not hold every banner's
// refresh back for the rest of the process.
class BRXMToBRXGlue : public BRXMDelegate, public std::enable_shared_from_this<BRXMToBRXGlue> {
public:
    BRXMToBRXGlue();
    ~BRXMToBRXGlue() override;

    std::shared_ptr<BRXObjectPrivate> brxObject() const { return brxObject_.lock(); }
    void setBrxObject(std::weak_ptr<BRXObjectPrivate> engine) { brxObject_ = std::move(engine); }
    const std::shared_ptr<const BRXMConfig>& brxmConfig() const { return brxmConfig_; }
    const std::shared_ptr<BRXMAdManager>& mediationManager() const { return mediationManager_; }
    const BRXMNetworkInterstitial& mediatedInterstitial() const { return mediatedInterstitial_; }

    void requestAdWithType_brxmConfig(const BRXAdType& type, std::shared_ptr<const BRXMConfig> config);
    // Whether the type asked for fits the configuration; a misfit is reported to the engine (code 10).
    bool checkConfiguredAdType_withServerSetting(const BRXAdType& requested, const BRXAdType& configured);
    bool changeAdTypeTo(const BRXAdType& type);
    void presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller);
    void cancel();

    std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() override;
    void brxmDidReceiveAd(const std::shared_ptr<pf::View>& view) override;
    void brxmDidReceiveInterstitial(const BRXMNetworkInterstitial& interstitial) override;
    void brxmDidFailToReceiveAdWithError(const pf::Error& error) override;
    void brxmWillPresentFullScreenModal() override;
    void brxmWillDismissFullScreenModal() override;
    void brxmDidDismissFullScreenModal() override;
    void brxmWillPresentInterstitial() override;
    void brxmWillDismissInterstitial() override;
    void brxmDidDismissInterstitial() override;
    void brxmWillLeaveApplication() override;
    bool brxmTestMode() override;
    std::shared_ptr<BRXAdNetworkExtras> networkExtrasFor(const std::string& className) override;
    int userGender() override;
    std::optional<pf::Date> userBirthday() override;
    std::optional<BRXLocation> userLocation() override;
    std::optional<std::vector<std::string>> userKeywords() override;
    void startTimingAdapter() override;
    void resetTimingAdapters() override;
    void endTimingAdapterWithExitCode(unsigned code) override;
    std::optional<std::string> adapterDurationsParameter() override;
    std::optional<std::string> adapterExitCodesParameter() override;

private:
    void presentingFullScreen();
    void dismissedFullScreen();
    void giveBackFullScreenAds();

    std::weak_ptr<BRXObjectPrivate> brxObject_;
    std::shared_ptr<const BRXMConfig> brxmConfig_;
    std::shared_ptr<BRXMAdManager> mediationManager_;
    BRXMNetworkInterstitial mediatedInterstitial_;
    // The networks' full-screen ads presented through this glue and not yet dismissed.
    int fullScreenAdsShown_ = 0;
};
