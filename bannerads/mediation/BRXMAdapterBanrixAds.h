#pragma once

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/mediation/BRXMAdNetwork.h"

#include <memory>

class BRXBannerView;
class BRXInterstitial;
class BRXRequest;

// The kit's own network as a mediation adapter: a banner view or an interstitial of the kit, made
// for the network's unit ("pubid") and reporting to the connector. Registered under its name.
class BRXMAdapterBanrixAds : public BRXMAdNetworkAdapter,
                             public BRXBannerViewDelegate,
                             public BRXInterstitialDelegate,
                             public std::enable_shared_from_this<BRXMAdapterBanrixAds> {
public:
    static constexpr const char* kName = "BRXMAdapterBanrixAds";
    ~BRXMAdapterBanrixAds() override;

    std::optional<std::string> networkExtrasClass() const override { return "BRXBanrixExtras"; }
    // The request for the network: the connector's targeting and test mode, the app's extras for
    // the kit's network with "mad_hac" (when the credentials have it) and "mx" = "1".
    std::shared_ptr<BRXRequest> setupRequest() const;
    void getBannerWithSize(BRXAdSize size) override;
    void getInterstitial() override;
    void stopBeingDelegate() override;
    void presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller) override;
    bool answersChangeAdSizeTo() const override { return true; }
    void changeAdSizeTo(BRXAdSize size) override;
    bool isBannerAnimationOK(int) override { return true; }

    const std::shared_ptr<BRXBannerView>& banner() const { return banner_; }
    const std::shared_ptr<BRXInterstitial>& interstitial() const { return interstitial_; }

    void adViewDidReceiveAd(BRXBannerView& view) override;
    void adView_didFailToReceiveAdWithError(BRXBannerView& view, const pf::Error& error) override;
    void adViewWillPresentScreen(BRXBannerView& view) override;
    void adViewWillDismissScreen(BRXBannerView& view) override;
    void adViewDidDismissScreen(BRXBannerView& view) override;
    void adViewWillLeaveApplication(BRXBannerView& view) override;
    void interstitialDidReceiveAd(BRXInterstitial& interstitial) override;
    void interstitial_didFailToReceiveAdWithError(BRXInterstitial& interstitial, const pf::Error& error) override;
    void interstitialWillPresentScreen(BRXInterstitial& interstitial) override;
    void interstitialWillDismissScreen(BRXInterstitial& interstitial) override;
    void interstitialDidDismissScreen(BRXInterstitial& interstitial) override;
    void interstitialWillLeaveApplication(BRXInterstitial& interstitial) override;

private:
    template <typename Report>
    void tell(Report report)
    {
        if (auto c = connector())
            report(*c);
    }
    std::shared_ptr<BRXBannerView> banner_;
    std::shared_ptr<BRXInterstitial> interstitial_;
};
