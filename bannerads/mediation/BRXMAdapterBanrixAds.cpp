/*
 * Wraps the kit's own banner view and interstitial as a mediation adapter. Each get call makes the
 * ad object for the network's unit, makes this adapter its delegate and loads a request built from
 * the connector's targeting. The delegate callbacks then pass each event on to the connector. With
 * no connector, a request carries no targeting or extras and every report is dropped. The
 * destructor clears the ad objects' delegates so they stop calling into this adapter.
 */
#include "bannerads/mediation/BRXMAdapterBanrixAds.h"

#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXInterstitial.h"
#include "bannerads/BRXRequest.h"

BRXMAdapterBanrixAds::~BRXMAdapterBanrixAds() { stopBeingDelegate(); }

std::shared_ptr<BRXRequest> BRXMAdapterBanrixAds::setupRequest() const
{
    auto request = BRXRequest::request();
    auto c = connector();
    if (!c)
        return request;
    if (c->testMode())
        request->setTestDevices(std::vector<std::string> { "Simulator", BRXIdentifierUtilities::sharedInstance().deviceIdentifier() });
    request->setGender(c->userGender());
    request->setBirthday(c->userBirthday());
    // Precise coordinates win; the free-text description is used only when there is no location.
    // The coordinates are narrowed to float for the request.
    if (c->userHasLocation())
        request->setLocationWithLatitude_longitude_accuracy(float(c->userLatitude()), float(c->userLongitude()), float(c->userLocationAccuracyInMeters()));
    else if (auto description = c->userLocationDescription())
        request->setLocationWithDescription(*description);
    if (auto keywords = c->userKeywords())
        for (const auto& keyword : *keywords)
            request->addKeyword(keyword);
    // The app's own parameters are copied in first, so the "mad_hac" and "mx" keys set below
    // replace any entries of the same name.
    pf::Dictionary extras;
    // Extras of any other class are ignored.
    if (auto own = std::dynamic_pointer_cast<BRXBanrixExtras>(c->networkExtras()))
        if (own->additionalParameters())
            extras = *own->additionalParameters();
    if (const pf::Value& hac = c->credentials().get("mad_hac"); !hac.isNull())
        extras.set("mad_hac", hac);
    extras.set("mx", "1");
    auto registered = std::make_shared<BRXBanrixExtras>();
    registered->setAdditionalParameters(std::move(extras));
    request->registerAdNetworkExtras(registered);
    return request;
}

void BRXMAdapterBanrixAds::getBannerWithSize(BRXAdSize size)
{
    // The banner is stored before the checks, so changeAdSizeTo and stopBeingDelegate still act on
    // it when there is no connector to load it for.
    banner_ = BRXBannerView::initWithAdSize(size);
    auto c = connector();
    if (!banner_ || !c)
        return;
    banner_->setAdUnitID(c->publisherId().value_or(""));
    // shared_from_this requires that the adapter is already owned by a shared_ptr when a banner is
    // requested.
    banner_->setDelegate(std::static_pointer_cast<BRXBannerViewDelegate>(shared_from_this()));
    banner_->setRootViewController(c->viewControllerForPresentingModalView());
    banner_->loadRequest(setupRequest());
}

void BRXMAdapterBanrixAds::getInterstitial()
{
    interstitial_ = BRXInterstitial::init();
    auto c = connector();
    // Unlike the banner path, the interstitial is still made and loaded without a connector, with
    // an empty unit id.
    interstitial_->setAdUnitID(c ? c->publisherId().value_or("") : std::string());
    interstitial_->setDelegate(std::static_pointer_cast<BRXInterstitialDelegate>(shared_from_this()));
    interstitial_->loadRequest(setupRequest());
}

void BRXMAdapterBanrixAds::stopBeingDelegate()
{
    if (banner_)
        banner_->setDelegate({});
    if (interstitial_)
        interstitial_->setDelegate({});
}

void BRXMAdapterBanrixAds::presentInterstitialFromRootViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    // Presenting and resizing do nothing until the matching get call has made the object.
    if (interstitial_)
        interstitial_->presentFromRootViewController(controller);
}

void BRXMAdapterBanrixAds::changeAdSizeTo(BRXAdSize size)
{
    if (banner_)
        banner_->setAdSize(size);
}

void BRXMAdapterBanrixAds::adViewDidReceiveAd(BRXBannerView& view)
{
    // The connector is given the banner view itself as the view to show.
    auto shown = std::static_pointer_cast<pf::View>(view.shared_from_this());
    tell([&](BRXMAdNetworkConnector& c) { c.adapter_didReceiveAdView(*this, shown); });
}

void BRXMAdapterBanrixAds::adView_didFailToReceiveAdWithError(BRXBannerView&, const pf::Error& error)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapter_didFailAd(*this, error); });
}

void BRXMAdapterBanrixAds::adViewWillPresentScreen(BRXBannerView& view)
{
    auto shown = view.shared_from_this();
    // Opening the banner's full screen reaches the connector as a click first and then as a modal
    // going up, in that order.
    tell([&](BRXMAdNetworkConnector& c) {
        c.adapter_clickDidOccurInBanner(*this, shown);
        c.adapterWillPresentFullScreenModal(*this);
    });
}

void BRXMAdapterBanrixAds::adViewWillDismissScreen(BRXBannerView&)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapterWillDismissFullScreenModal(*this); });
}

void BRXMAdapterBanrixAds::adViewDidDismissScreen(BRXBannerView&)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapterDidDismissFullScreenModal(*this); });
}

void BRXMAdapterBanrixAds::adViewWillLeaveApplication(BRXBannerView& view)
{
    auto shown = view.shared_from_this();
    // Leaving the app from a banner also counts as a click, reported before the leave.
    tell([&](BRXMAdNetworkConnector& c) {
        c.adapter_clickDidOccurInBanner(*this, shown);
        c.adapterWillLeaveApplication(*this);
    });
}

void BRXMAdapterBanrixAds::interstitialDidReceiveAd(BRXInterstitial& interstitial)
{
    BRXMNetworkInterstitial ad = interstitial.shared_from_this();
    tell([&](BRXMAdNetworkConnector& c) { c.adapter_didReceiveInterstitial(*this, ad); });
}

void BRXMAdapterBanrixAds::interstitial_didFailToReceiveAdWithError(BRXInterstitial&, const pf::Error& error)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapter_didFailInterstitial(*this, error); });
}

void BRXMAdapterBanrixAds::interstitialWillPresentScreen(BRXInterstitial&)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapterWillPresentInterstitial(*this); });
}

void BRXMAdapterBanrixAds::interstitialWillDismissScreen(BRXInterstitial&)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapterWillDismissInterstitial(*this); });
}

void BRXMAdapterBanrixAds::interstitialDidDismissScreen(BRXInterstitial&)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapterDidDismissInterstitial(*this); });
}

void BRXMAdapterBanrixAds::interstitialWillLeaveApplication(BRXInterstitial&)
{
    tell([&](BRXMAdNetworkConnector& c) { c.adapterWillLeaveApplication(*this); });
}
