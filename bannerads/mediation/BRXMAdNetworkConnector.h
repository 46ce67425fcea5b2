#pragma once

#include "bannerads/mediation/BRXMAdNetwork.h"
#include "bannerads/mediation/BRXMConfig.h"

#include <memory>

class BRXMAdManager;

// The connector of one network request: reads the request's facts for the adapter it owns and
// passes the adapter's reports to the mediation manager. Made by the manager; the base class
// reports nothing, the banner and interstitial kinds below each pass on their own reports.
//
// It keeps count of the adapter's full-screen ads its delegate heard go up and not yet come down.
// When the kit lets go of the connector (detached, destroyed, or given another delegate or none)
// that delegate will hear of their end no more: it is told then how many were still up
// (brxmDidLetGoOfFullScreenAds), so that it gives their count back.
class BRXMAdNetworkConnectorImpl : public BRXMAdNetworkConnector, public std::enable_shared_from_this<BRXMAdNetworkConnectorImpl> {
public:
    ~BRXMAdNetworkConnectorImpl() override;

    // The credentials without "mx_share_location"; *shareLocation is true only for the string "1".
    static pf::Dictionary stripCredentials_andExtractShareLocationInto(const pf::Dictionary& credentials, bool* shareLocation);

    void getAdFromAdapterWithType(const std::optional<BRXAdType>& type);
    void askAdapterToStopBeingDelegate();
    bool askAdapterIsBannerAnimationOK(int animationType);
    // Clears the manager and the delegate: the connector reports to no one any more.
    void detach();

    std::optional<std::string> publisherId() const override { return networkConfig_.pubId(); }
    const pf::Dictionary& credentials() const override { return strippedCredentials_; }
    bool testMode() const override;
    std::shared_ptr<BRXAdNetworkExtras> networkExtras() const override;
    std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() const override;
    int userGender() const override;
    std::optional<pf::Date> userBirthday() const override;
    bool userHasLocation() const override;
    double userLatitude() const override;
    double userLongitude() const override;
    double userLocationAccuracyInMeters() const override;
    std::optional<std::string> userLocationDescription() const override;
    std::optional<std::vector<std::string>> userKeywords() const override;

    const BRXMConfig& brxmConfig() const { return *brxmConfig_; }
    const BRXMAdNetworkConfig& networkConfig() const { return networkConfig_; }
    bool shareLocation() const { return shareLocation_; }
    const std::shared_ptr<BRXMAdNetworkAdapter>& adapter() const { return adapter_; }
    std::shared_ptr<BRXMDelegate> brxmDelegate() const { return brxmDelegate_.lock(); }
    void setBrxmDelegate(std::weak_ptr<BRXMDelegate> delegate);
    std::shared_ptr<BRXMAdManager> adManager() const { return adManager_.lock(); }
    void setAdManager(std::weak_ptr<BRXMAdManager> manager) { adManager_ = std::move(manager); }
    bool didNetworkRefresh() const { return didNetworkRefresh_; }
    virtual bool isInterstitial() const = 0;

protected:
    BRXMAdNetworkConnectorImpl(std::shared_ptr<const BRXMConfig> config, BRXMAdNetworkConfig networkConfig);
    // Makes the entry's adapter for this connector (after construction, when the connector is shared).
    void makeAdapter();
    bool isOwn(const BRXMAdNetworkAdapter& adapter) const { return adapter_.get() == &adapter; }
    template<typename Call> void tellDelegate(Call call) const
    {
        if (auto delegate = brxmDelegate())
            call(*delegate);
    }
    // The adapter's full-screen ad went up or came down: the delegate hears it through `report`.
    void tellFullScreenAdPresented(void (BRXMDelegate::*report)());
    void tellFullScreenAdDismissed(void (BRXMDelegate::*report)());

    std::shared_ptr<const BRXMConfig> brxmConfig_;
    BRXMAdNetworkConfig networkConfig_;
    pf::Dictionary strippedCredentials_;
    bool shareLocation_ = false;
    std::shared_ptr<BRXMAdNetworkAdapter> adapter_;
    std::weak_ptr<BRXMDelegate> brxmDelegate_;
    std::weak_ptr<BRXMAdManager> adManager_;
    bool didNetworkRefresh_ = false;

private:
    std::optional<BRXLocation> preciseSharedLocation() const;
    void letGoOfFullScreenAds();

    int fullScreenAdsUp_ = 0;
};

class BRXMAdNetworkConnectorBanner : public BRXMAdNetworkConnectorImpl {
public:
    static std::shared_ptr<BRXMAdNetworkConnectorBanner> initWithConfig_networkConfig(std::shared_ptr<const BRXMConfig> config, BRXMAdNetworkConfig networkConfig);
    bool isInterstitial() const override { return false; }
    bool didNetworkReturn() const { return didNetworkReturn_; }

    void adapter_didReceiveAdView(BRXMAdNetworkAdapter& adapter, const std::shared_ptr<pf::View>& view) override;
    void adapter_didFailAd(BRXMAdNetworkAdapter& adapter, const pf::Error& error) override;
    void adapter_clickDidOccurInBanner(BRXMAdNetworkAdapter& adapter, const std::shared_ptr<pf::View>& view) override;
    void adapterWillPresentFullScreenModal(BRXMAdNetworkAdapter& adapter) override;
    void adapterWillDismissFullScreenModal(BRXMAdNetworkAdapter& adapter) override;
    void adapterDidDismissFullScreenModal(BRXMAdNetworkAdapter& adapter) override;
    void adapterWillLeaveApplication(BRXMAdNetworkAdapter& adapter) override;

private:
    using BRXMAdNetworkConnectorImpl::BRXMAdNetworkConnectorImpl;
    void markAnswer();
    void reportClick();
    bool didNetworkReturn_ = false;
};

class BRXMAdNetworkConnectorInterstitial : public BRXMAdNetworkConnectorImpl {
public:
    static std::shared_ptr<BRXMAdNetworkConnectorInterstitial> initWithConfig_networkConfig(std::shared_ptr<const BRXMConfig> config, BRXMAdNetworkConfig networkConfig);
    bool isInterstitial() const override { return true; }

    void adapter_didReceiveInterstitial(BRXMAdNetworkAdapter& adapter, const BRXMNetworkInterstitial& interstitial) override;
    void adapter_didFailInterstitial(BRXMAdNetworkAdapter& adapter, const pf::Error& error) override;
    void adapterWillPresentInterstitial(BRXMAdNetworkAdapter& adapter) override;
    void adapterWillDismissInterstitial(BRXMAdNetworkAdapter& adapter) override;
    void adapterDidDismissInterstitial(BRXMAdNetworkAdapter& adapter) override;
    void adapterWillLeaveApplication(BRXMAdNetworkAdapter& adapter) override;

private:
    using BRXMAdNetworkConnectorImpl::BRXMAdNetworkConnectorImpl;
    bool calledWillDismissInterstitial_ = false;
};
