#pragma once

#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXFullScreenAdCount.h"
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
// The networks' full-screen ads count among the process's (BRXFullScreenAdCount): each presentation
// once, its dismissal once. Whenever the end of an ad can no longer reach the glue it tells that
// end itself, since a count left up would hold every banner's refresh back for the rest of the
// process: for a connector's ads when the kit lets go of that connector (its
// brxmDidLetGoOfFullScreenAds), for all of them when the glue is cancelled or goes.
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
    void brxmDidLetGoOfFullScreenAds(int count) override;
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

    std::weak_ptr<BRXObjectPrivate> brxObject_;
    std::shared_ptr<const BRXMConfig> brxmConfig_;
    std::shared_ptr<BRXMAdManager> mediationManager_;
    BRXMNetworkInterstitial mediatedInterstitial_;
    // The networks' full-screen ads presented through this glue and not yet dismissed.
    BRXFullScreenAdCount fullScreenAds_;
};
