#pragma once

#include "bannerads/BRXAdSize.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXRequest.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class View;
class ViewController;
}

class BRXMAdNetworkConnector;

// What an ad network hands back for an interstitial: its own object, opaque to the kit.
using BRXMNetworkInterstitial = std::shared_ptr<void>;

// An ad network's adapter: an object the app links in (registered with BRXMAdapterRegistry) that
// drives the network's own code. It is made for one connector and reports to it on the main thread.
class BRXMAdNetworkAdapter {
public:
    virtual ~BRXMAdNetworkAdapter() = default;
    // The connector is not retained.
    virtual void initWithBRXMAdNetworkConnector(std::weak_ptr<BRXMAdNetworkConnector> connector) { connector_ = std::move(connector); }
    virtual void getBannerWithSize(BRXAdSize) { }
    virtual void getInterstitial() { }
    virtual void stopBeingDelegate() { }
    virtual bool isBannerAnimationOK(int /*animationType*/) { return true; }
    virtual void presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>&) { }
    virtual std::string adapterVersion() const { return BRXRequest::sdkVersion(); }
    // The class name of the extras object the adapter reads from the app's request; none when the
    // adapter reads none.
    virtual std::optional<std::string> networkExtrasClass() const { return std::nullopt; }
    // Optional: true when the adapter can resize the banner it shows (then changeAdSizeTo does it).
    virtual bool answersChangeAdSizeTo() const { return false; }
    virtual void changeAdSizeTo(BRXAdSize) { }

protected:
    std::shared_ptr<BRXMAdNetworkConnector> connector() const { return connector_.lock(); }

private:
    std::weak_ptr<BRXMAdNetworkConnector> connector_;
};

// What the kit offers an adapter: what it reads for its request, and where it reports.
class BRXMAdNetworkConnector {
public:
    virtual ~BRXMAdNetworkConnector() = default;

    virtual std::optional<std::string> publisherId() const = 0;
    virtual const pf::Dictionary& credentials() const = 0;
    virtual bool testMode() const = 0;
    virtual std::shared_ptr<BRXAdNetworkExtras> networkExtras() const = 0;
    virtual std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() const = 0;
    virtual int userGender() const = 0;
    virtual std::optional<pf::Date> userBirthday() const = 0;
    virtual bool userHasLocation() const = 0;
    virtual double userLatitude() const = 0;
    virtual double userLongitude() const = 0;
    virtual double userLocationAccuracyInMeters() const = 0;
    virtual std::optional<std::string> userLocationDescription() const = 0;
    virtual std::optional<std::vector<std::string>> userKeywords() const = 0;

    virtual void adapter_didReceiveAdView(BRXMAdNetworkAdapter&, const std::shared_ptr<pf::View>&) { }
    virtual void adapter_didFailAd(BRXMAdNetworkAdapter&, const pf::Error&) { }
    virtual void adapter_didReceiveInterstitial(BRXMAdNetworkAdapter&, const BRXMNetworkInterstitial&) { }
    virtual void adapter_didFailInterstitial(BRXMAdNetworkAdapter&, const pf::Error&) { }
    virtual void adapter_clickDidOccurInBanner(BRXMAdNetworkAdapter&, const std::shared_ptr<pf::View>&) { }
    virtual void adapterWillPresentFullScreenModal(BRXMAdNetworkAdapter&) { }
    virtual void adapterWillDismissFullScreenModal(BRXMAdNetworkAdapter&) { }
    virtual void adapterDidDismissFullScreenModal(BRXMAdNetworkAdapter&) { }
    virtual void adapterWillPresentInterstitial(BRXMAdNetworkAdapter&) { }
    virtual void adapterWillDismissInterstitial(BRXMAdNetworkAdapter&) { }
    virtual void adapterDidDismissInterstitial(BRXMAdNetworkAdapter&) { }
    virtual void adapterWillLeaveApplication(BRXMAdNetworkAdapter&) { }
};

// The mediation manager's delegate (the bridge to the ad engine). Every operation is optional:
// the defaults answer nothing and do nothing.
class BRXMDelegate {
public:
    virtual ~BRXMDelegate() = default;
    virtual std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() { return nullptr; }
    virtual void brxmDidReceiveAd(const std::shared_ptr<pf::View>&) { }
    virtual void brxmDidReceiveInterstitial(const BRXMNetworkInterstitial&) { }
    virtual void brxmDidFailToReceiveAdWithError(const pf::Error&) { }
    virtual void brxmWillPresentFullScreenModal() { }
    virtual void brxmWillDismissFullScreenModal() { }
    virtual void brxmDidDismissFullScreenModal() { }
    virtual void brxmWillPresentInterstitial() { }
    virtual void brxmWillDismissInterstitial() { }
    virtual void brxmDidDismissInterstitial() { }
    virtual void brxmWillLeaveApplication() { }
    // The kit let go of a connector while `count` of its network's full-screen ads were up
    // (presented and not dismissed, as reported here): their dismissal will reach no one.
    virtual void brxmDidLetGoOfFullScreenAds(int /*count*/) { }
    virtual bool brxmTestMode() { return false; }
    virtual std::shared_ptr<BRXAdNetworkExtras> networkExtrasFor(const std::string& /*className*/) { return nullptr; }
    virtual int userGender() { return 0; }
    virtual std::optional<pf::Date> userBirthday() { return std::nullopt; }
    virtual std::optional<BRXLocation> userLocation() { return std::nullopt; }
    virtual std::optional<std::vector<std::string>> userKeywords() { return std::nullopt; }
    virtual void startTimingAdapter() { }
    virtual void resetTimingAdapters() { }
    virtual void endTimingAdapterWithExitCode(unsigned /*code*/) { }
    virtual std::optional<std::string> adapterDurationsParameter() { return std::nullopt; }
    virtual std::optional<std::string> adapterExitCodesParameter() { return std::nullopt; }
};
