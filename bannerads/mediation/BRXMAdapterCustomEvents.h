/*
 * Declares the interfaces an app implements to serve its own ads through mediation, and the
 * adapter that runs them. The app's class derives from BRXCustomEvent and from
 * BRXCustomEventBanner, BRXCustomEventInterstitial or both. It is asked for an ad with the
 * server's optional parameter and label, plus a BRXCustomEventRequest holding the connector's user
 * data. It answers through a delegate it holds only weakly. BRXMAdapterCustomEvents is a delegate
 * of both kinds and keeps the event it runs in a shared pointer, and report passes a call on to
 * the connector only while connector() still yields one.
 */
#pragma once

#include "bannerads/mediation/BRXMAdNetwork.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class BRXMAdNetworkConnector;
class BRXCustomEventBanner;
class BRXCustomEventInterstitial;

// What an app's banner custom event reports.
class BRXCustomEventBannerDelegate {
public:
    virtual ~BRXCustomEventBannerDelegate() = default;
    // Every callback has an empty default body, so a delegate overrides only the events it needs,
    // and viewControllerForPresentingModalView gives null unless overridden.
    virtual void customEventBanner_didReceiveAd(BRXCustomEventBanner&, const std::shared_ptr<pf::View>&) { }
    // The error is optional, so a custom event may report a failure without saying why.
    virtual void customEventBanner_didFailAd(BRXCustomEventBanner&, const std::optional<pf::Error>&) { }
    virtual void customEventBanner_clickDidOccurInAd(BRXCustomEventBanner&, const std::shared_ptr<pf::View>&) { }
    virtual void customEventBannerWillPresentModal(BRXCustomEventBanner&) { }
    virtual void customEventBannerWillDismissModal(BRXCustomEventBanner&) { }
    virtual void customEventBannerDidDismissModal(BRXCustomEventBanner&) { }
    virtual void customEventBannerWillLeaveApplication(BRXCustomEventBanner&) { }
    virtual std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() { return nullptr; }
};

// What an app's interstitial custom event reports.
class BRXCustomEventInterstitialDelegate {
public:
    virtual ~BRXCustomEventInterstitialDelegate() = default;
    // The ad is passed by const reference, so a delegate that keeps it must copy it; the defaults
    // are empty as for the banner delegate.
    virtual void customEventInterstitial_didReceiveAd(BRXCustomEventInterstitial&, const BRXMNetworkInterstitial&) { }
    virtual void customEventInterstitial_didFailAd(BRXCustomEventInterstitial&, const std::optional<pf::Error>&) { }
    virtual void customEventInterstitialWillPresent(BRXCustomEventInterstitial&) { }
    virtual void customEventInterstitialWillDismiss(BRXCustomEventInterstitial&) { }
    virtual void customEventInterstitialDidDismiss(BRXCustomEventInterstitial&) { }
    virtual void customEventInterstitialWillLeaveApplication(BRXCustomEventInterstitial&) { }
};

class BRXCustomEventRequest;

// An object the app registers under a "class_name" (BRXMAdapterRegistry::registerCustomEvent); it
// serves banners when it is also a BRXCustomEventBanner, interstitials when a BRXCustomEventInterstitial.
class BRXCustomEvent {
public:
    // The virtual destructor lets an app's event held as shared_ptr<BRXCustomEvent> be destroyed
    // through this base.
    virtual ~BRXCustomEvent() = default;
};

// Virtual inheritance leaves one BRXCustomEvent subobject in a class that derives from both kinds,
// so one shared_ptr<BRXCustomEvent> can be cast to either kind.
class BRXCustomEventBanner : public virtual BRXCustomEvent {
public:
    // Asks for one banner of the given size; the outcome comes back only through the delegate's
    // callbacks.
    virtual void requestBannerAd_parameter_label_request(BRXAdSize size, const std::optional<std::string>& parameter,
        const std::optional<std::string>& label, const std::shared_ptr<BRXCustomEventRequest>& request) = 0;
    // lock() gives null once the delegate has gone, so every caller must check the pointer before
    // reporting.
    std::shared_ptr<BRXCustomEventBannerDelegate> delegate() const { return delegate_.lock(); }
    // Not retained.
    void setDelegate(std::weak_ptr<BRXCustomEventBannerDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<BRXCustomEventBannerDelegate> delegate_;
};

class BRXCustomEventInterstitial : public virtual BRXCustomEvent {
public:
    virtual void requestInterstitialAdWithParameter_label_request(const std::optional<std::string>& parameter,
        const std::optional<std::string>& label, const std::shared_ptr<BRXCustomEventRequest>& request) = 0;
    // Does nothing unless overridden, so an event that keeps this default shows nothing when
    // presented.
    virtual void presentFromRootViewController(const std::shared_ptr<pf::ViewController>&) { }
    std::shared_ptr<BRXCustomEventInterstitialDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly like the banner's delegate, so delegate() gives null once its owner is gone.
    void setDelegate(std::weak_ptr<BRXCustomEventInterstitialDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<BRXCustomEventInterstitialDelegate> delegate_;
};

// The app's parameters for its custom events, by label.
class BRXCustomEventExtras : public BRXAdNetworkExtras {
public:
    // Equals the string BRXMAdapterCustomEvents::networkExtrasClass returns, and the two are
    // paired only by that text, so they must change together.
    std::string className() const override { return "BRXCustomEventExtras"; }
    // None removes the label's parameters; an empty label is refused with a console message.
    void setExtras_forLabel(const std::optional<pf::Dictionary>& extras, const std::string& label);
    std::optional<pf::Dictionary> extrasForLabel(const std::string& label) const;
    void removeAllExtras() { extras_.clear(); }
    const std::map<std::string, pf::Dictionary>& allExtras() const { return extras_; }
    // Replaces every label's parameters at once and merges nothing.
    void setExtras(std::map<std::string, pf::Dictionary> extras) { extras_ = std::move(extras); }

private:
    // Keyed by label; std::map keeps each label unique and in sorted order, so allExtras lists
    // them that way.
    std::map<std::string, pf::Dictionary> extras_;
};

// What a custom event learns of the request, copied once from the connector.
class BRXCustomEventRequest {
public:
    // The connector is read only here and no reference to it is kept, so the request may outlive
    // the connector.
    explicit BRXCustomEventRequest(const BRXMAdNetworkConnector& connector);
    int userGender() const { return userGender_; }
    const std::optional<pf::Date>& userBirthday() const { return userBirthday_; }
    // Latitude, longitude and accuracy start at 0, so check this before trusting them.
    bool userHasLocation() const { return userHasLocation_; }
    double userLatitude() const { return userLatitude_; }
    double userLongitude() const { return userLongitude_; }
    double userLocationAccuracyInMeters() const { return userLocationAccuracyInMeters_; }
    const std::optional<std::string>& userLocationDescription() const { return userLocationDescription_; }
    const std::optional<std::vector<std::string>>& userKeywords() const { return userKeywords_; }
    const std::optional<pf::Dictionary>& additionalParameters() const { return additionalParameters_; }
    bool isTesting() const { return isTesting_; }

private:
    int userGender_ = 0;
    std::optional<pf::Date> userBirthday_;
    bool userHasLocation_ = false;
    double userLatitude_ = 0, userLongitude_ = 0, userLocationAccuracyInMeters_ = 0;
    std::optional<std::string> userLocationDescription_;
    std::optional<std::vector<std::string>> userKeywords_;
    std::optional<pf::Dictionary> additionalParameters_;
    bool isTesting_ = false;
};

// The kit's adapter for custom events: runs the app's object that the server names by "class_name".
// Only names the app registered are found; any other is a missing class.
class BRXMAdapterCustomEvents : public BRXMAdNetworkAdapter,
                                public BRXCustomEventBannerDelegate,
                                public BRXCustomEventInterstitialDelegate,
                                public std::enable_shared_from_this<BRXMAdapterCustomEvents> {
public:
    // The error domain string for failures this adapter builds itself.
    static constexpr const char* kErrorDomain = "ad_mediation";
    ~BRXMAdapterCustomEvents() override;

    // Names the extras type the app fills with per-label parameters for its custom events.
    std::optional<std::string> networkExtrasClass() const override { return "BRXCustomEventExtras"; }
    // The result arrives later through the delegate overrides below, which this class implements
    // for both kinds.
    void getBannerWithSize(BRXAdSize size) override;
    void getInterstitial() override;
    void stopBeingDelegate() override;
    void presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller) override;

    const std::shared_ptr<BRXCustomEventBanner>& customEventBanner() const { return customEventBanner_; }
    const std::shared_ptr<BRXCustomEventInterstitial>& customEventInterstitial() const { return customEventInterstitial_; }

    void customEventBanner_didReceiveAd(BRXCustomEventBanner&, const std::shared_ptr<pf::View>& view) override;
    void customEventBanner_didFailAd(BRXCustomEventBanner&, const std::optional<pf::Error>& error) override;
    void customEventBanner_clickDidOccurInAd(BRXCustomEventBanner&, const std::shared_ptr<pf::View>& view) override;
    void customEventBannerWillPresentModal(BRXCustomEventBanner&) override;
    void customEventBannerWillDismissModal(BRXCustomEventBanner&) override;
    void customEventBannerDidDismissModal(BRXCustomEventBanner&) override;
    void customEventBannerWillLeaveApplication(BRXCustomEventBanner&) override;
    std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() override;
    void customEventInterstitial_didReceiveAd(BRXCustomEventInterstitial&, const BRXMNetworkInterstitial& ad) override;
    void customEventInterstitial_didFailAd(BRXCustomEventInterstitial&, const std::optional<pf::Error>& error) override;
    void customEventInterstitialWillPresent(BRXCustomEventInterstitial&) override;
    void customEventInterstitialWillDismiss(BRXCustomEventInterstitial&) override;
    void customEventInterstitialDidDismiss(BRXCustomEventInterstitial&) override;
    void customEventInterstitialWillLeaveApplication(BRXCustomEventInterstitial&) override;

private:
    // Builds the custom event the credentials name among the registered ones; the flag gives the
    // kind the caller wants.
    std::shared_ptr<BRXCustomEvent> customEventWithCredentials_isInterstitial(const pf::Dictionary& credentials, bool isInterstitial);
    // The flag chooses whether the message is reported as a banner failure or an interstitial
    // failure.
    void callBackToConnectorWithError_isInterstitial(const std::string& message, bool isInterstitial);
    // The server's custom event when it is of the asked kind; else the failure is reported.
    template<typename Event> std::shared_ptr<Event> conformingCustomEvent(const BRXMAdNetworkConnector& c, bool isInterstitial, const char* protocol);
    // The call runs only while connector() yields a live connector, so callbacks that arrive after
    // it has gone are dropped rather than dereferencing null.
    template<typename Call> void report(Call call)
    {
        if (auto c = connector())
            call(*c);
    }

    // These shared pointers are what keep the app's event alive, because the event holds its
    // delegate only weakly.
    std::shared_ptr<BRXCustomEventBanner> customEventBanner_;
    std::shared_ptr<BRXCustomEventInterstitial> customEventInterstitial_;
};
