/*
 * Runs app-supplied custom events as a mediation adapter. The credential "class_name" is looked up
 * in the adapter registry to get a factory. The event made must also be the banner or interstitial
 * kind asked for; otherwise a logged failure goes to the connector. A found event gets this
 * adapter as its delegate, a BRXCustomEventRequest with the connector's targeting, and the
 * "parameter" and "label" strings. Its callbacks are then passed on to the connector one for one.
 * BRXCustomEventExtras keeps parameter dictionaries per label, and the request picks one by the
 * credentials' label.
 */
#include "bannerads/mediation/BRXMAdapterCustomEvents.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/mediation/BRXMAdapterRegistry.h"
#include "platform/foundation/Strings.h"

namespace {
// Only string values count; a missing key or a value of another type gives nullopt, not a
// converted string.
std::optional<std::string> stringCredential(const pf::Dictionary& credentials, std::string_view key)
{
    const pf::Value& v = credentials.get(key);
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}
}

void BRXCustomEventExtras::setExtras_forLabel(const std::optional<pf::Dictionary>& extras, const std::string& label)
{
    // An empty label is refused and logged, and the stored extras stay unchanged.
    if (label.empty()) {
        BRXMacros::pubLog("Must specify a label for extras.");
        return;
    }
    // Passing no dictionary removes the label's entry; a dictionary replaces any earlier one for
    // the same label.
    if (extras)
        extras_[label] = *extras;
    else
        extras_.erase(label);
}

std::optional<pf::Dictionary> BRXCustomEventExtras::extrasForLabel(const std::string& label) const
{
    auto it = extras_.find(label);
    return it == extras_.end() ? std::nullopt : std::optional<pf::Dictionary>(it->second);
}

// Each targeting value is read from the connector once, here, and kept in the request's own
// members.
BRXCustomEventRequest::BRXCustomEventRequest(const BRXMAdNetworkConnector& connector)
    : userGender_(connector.userGender())
    , userBirthday_(connector.userBirthday())
    , userHasLocation_(connector.userHasLocation())
    , userLatitude_(connector.userLatitude())
    , userLongitude_(connector.userLongitude())
    , userLocationAccuracyInMeters_(connector.userLocationAccuracyInMeters())
    , userLocationDescription_(connector.userLocationDescription())
    , userKeywords_(connector.userKeywords())
    , isTesting_(connector.testMode())
{
    // Without BRXCustomEventExtras, additionalParameters_ stays unset. With them, a missing label
    // credential looks up the empty label, which setExtras_forLabel never stores, so nothing is
    // found.
    auto extras = std::dynamic_pointer_cast<BRXCustomEventExtras>(connector.networkExtras());
    if (extras)
        additionalParameters_ = extras->extrasForLabel(stringCredential(connector.credentials(), "label").value_or(""));
}

BRXMAdapterCustomEvents::~BRXMAdapterCustomEvents() { stopBeingDelegate(); }

std::shared_ptr<BRXCustomEvent> BRXMAdapterCustomEvents::customEventWithCredentials_isInterstitial(const pf::Dictionary& credentials, bool isInterstitial)
{
    std::optional<std::string> name = stringCredential(credentials, "class_name");
    // A missing or non-string class name fails the request at once.
    if (!name) {
        callBackToConnectorWithError_isInterstitial("No class name for the Custom Event.", isInterstitial);
        return nullptr;
    }
    BRXMAdapterRegistry::CustomEventFactory factory = BRXMAdapterRegistry::customEventNamed(*name);
    // An unregistered name gives an empty factory, and a factory may also return null; both end in
    // the same logged failure.
    std::shared_ptr<BRXCustomEvent> event = factory ? factory() : nullptr;
    if (!event) {
        std::string message = pf::format("Cannot find Custom Event class named %@.", *name);
        BRXMacros::pubLog(message);
        callBackToConnectorWithError_isInterstitial(message, isInterstitial);
    }
    // The result is null only after the failure has been reported, so callers can simply return.
    return event;
}

void BRXMAdapterCustomEvents::callBackToConnectorWithError_isInterstitial(const std::string& message, bool isInterstitial)
{
    // Every failure here uses code 1 in kErrorDomain; isInterstitial picks which failure callback
    // the connector receives.
    pf::Error error = pf::Error::make(kErrorDomain, 1, message);
    report([&](BRXMAdNetworkConnector& c) {
        if (isInterstitial)
            c.adapter_didFailInterstitial(*this, error);
        else
            c.adapter_didFailAd(*this, error);
    });
}

template<typename Event>
std::shared_ptr<Event> BRXMAdapterCustomEvents::conformingCustomEvent(const BRXMAdNetworkConnector& c, bool isInterstitial, const char* protocol)
{
    std::shared_ptr<BRXCustomEvent> event = customEventWithCredentials_isInterstitial(c.credentials(), isInterstitial);
    if (!event)
        return nullptr;
    // An event of the wrong kind, such as a banner-only class asked for an interstitial, gives
    // null here and is reported as a failure.
    auto conforming = std::dynamic_pointer_cast<Event>(event);
    if (!conforming) {
        std::string message = pf::format("Custom Event class %@ does not conform to the %@ protocol.",
            stringCredential(c.credentials(), "class_name").value_or(""), protocol);
        BRXMacros::pubLog(message);
        callBackToConnectorWithError_isInterstitial(message, isInterstitial);
    }
    return conforming;
}

void BRXMAdapterCustomEvents::getBannerWithSize(BRXAdSize size)
{
    // Taken first and held to the end of the call, so the adapter outlives any report made while
    // the event is created.
    auto self = shared_from_this();
    auto c = connector();
    auto banner = c ? conformingCustomEvent<BRXCustomEventBanner>(*c, false, "BRXCustomEventBanner") : nullptr;
    if (!banner)
        return;
    auto request = std::make_shared<BRXCustomEventRequest>(*c);
    // The delegate is set and the event stored before the request, so callbacks fired during the
    // request reach this adapter and stopBeingDelegate can later clear them.
    banner->setDelegate(std::static_pointer_cast<BRXCustomEventBannerDelegate>(self));
    customEventBanner_ = banner;
    // parameter and label are passed as optionals; absent or non-string credentials arrive as
    // nullopt.
    banner->requestBannerAd_parameter_label_request(size, stringCredential(c->credentials(), "parameter"), stringCredential(c->credentials(), "label"),
        request);
}

void BRXMAdapterCustomEvents::getInterstitial()
{
    auto self = shared_from_this();
    auto c = connector();
    auto interstitial = c ? conformingCustomEvent<BRXCustomEventInterstitial>(*c, true, "BRXCustomEventInterstitial") : nullptr;
    if (!interstitial)
        return;
    auto request = std::make_shared<BRXCustomEventRequest>(*c);
    interstitial->setDelegate(std::static_pointer_cast<BRXCustomEventInterstitialDelegate>(self));
    customEventInterstitial_ = interstitial;
    interstitial->requestInterstitialAdWithParameter_label_request(stringCredential(c->credentials(), "parameter"),
        stringCredential(c->credentials(), "label"), request);
}

void BRXMAdapterCustomEvents::stopBeingDelegate()
{
    // Also run by the destructor, so events that outlive the adapter stop calling into it.
    if (customEventBanner_)
        customEventBanner_->setDelegate({});
    if (customEventInterstitial_)
        customEventInterstitial_->setDelegate({});
}

void BRXMAdapterCustomEvents::presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    if (auto event = customEventInterstitial_)
        event->presentFromRootViewController(controller);
}

std::shared_ptr<pf::ViewController> BRXMAdapterCustomEvents::viewControllerForPresentingModalView()
{
    // Events ask the adapter for a controller; with no connector, they get null.
    auto c = connector();
    return c ? c->viewControllerForPresentingModalView() : nullptr;
}

// A banner click arrives only through customEventBanner_clickDidOccurInAd; it is never implied by
// a modal or by leaving the app.
void BRXMAdapterCustomEvents::customEventBanner_didReceiveAd(BRXCustomEventBanner&, const std::shared_ptr<pf::View>& view)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapter_didReceiveAdView(*this, view); });
}

void BRXMAdapterCustomEvents::customEventBanner_didFailAd(BRXCustomEventBanner&, const std::optional<pf::Error>& error)
{
    // An event may fail without giving an error; the connector still gets one, made with code 1 in
    // kErrorDomain.
    report([&](BRXMAdNetworkConnector& c) { c.adapter_didFailAd(*this, error.value_or(pf::Error::make(kErrorDomain, 1, "The custom event failed."))); });
}

void BRXMAdapterCustomEvents::customEventBanner_clickDidOccurInAd(BRXCustomEventBanner&, const std::shared_ptr<pf::View>& view)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapter_clickDidOccurInBanner(*this, view); });
}

void BRXMAdapterCustomEvents::customEventBannerWillPresentModal(BRXCustomEventBanner&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterWillPresentFullScreenModal(*this); });
}

void BRXMAdapterCustomEvents::customEventBannerWillDismissModal(BRXCustomEventBanner&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterWillDismissFullScreenModal(*this); });
}

void BRXMAdapterCustomEvents::customEventBannerDidDismissModal(BRXCustomEventBanner&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterDidDismissFullScreenModal(*this); });
}

void BRXMAdapterCustomEvents::customEventBannerWillLeaveApplication(BRXCustomEventBanner&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterWillLeaveApplication(*this); });
}

void BRXMAdapterCustomEvents::customEventInterstitial_didReceiveAd(BRXCustomEventInterstitial&, const BRXMNetworkInterstitial& ad)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapter_didReceiveInterstitial(*this, ad); });
}

void BRXMAdapterCustomEvents::customEventInterstitial_didFailAd(BRXCustomEventInterstitial&, const std::optional<pf::Error>& error)
{
    // The same fallback error is used as on the banner path.
    report([&](BRXMAdNetworkConnector& c) {
        c.adapter_didFailInterstitial(*this, error.value_or(pf::Error::make(kErrorDomain, 1, "The custom event failed.")));
    });
}

void BRXMAdapterCustomEvents::customEventInterstitialWillPresent(BRXCustomEventInterstitial&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterWillPresentInterstitial(*this); });
}

void BRXMAdapterCustomEvents::customEventInterstitialWillDismiss(BRXCustomEventInterstitial&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterWillDismissInterstitial(*this); });
}

void BRXMAdapterCustomEvents::customEventInterstitialDidDismiss(BRXCustomEventInterstitial&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterDidDismissInterstitial(*this); });
}

void BRXMAdapterCustomEvents::customEventInterstitialWillLeaveApplication(BRXCustomEventInterstitial&)
{
    report([&](BRXMAdNetworkConnector& c) { c.adapterWillLeaveApplication(*this); });
}
