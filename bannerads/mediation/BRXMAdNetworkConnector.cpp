/*
 * Connects one network's adapter to the mediation manager and its delegate. The constructor
 * removes the share-location flag from the credentials, the factory functions make the adapter
 * from the registry, and the adapter's reports arrive through the adapter... methods. Banner and
 * interstitial connectors pass their own adapter's answers to the manager, and pass full-screen
 * and leave-application events to the delegate. Each connector counts the full-screen ads it
 * reported as presented and not yet dismissed; detach, or a change of delegate, reports that count
 * and zeroes it. Request data an adapter reads (test mode, extras, user data, location) comes from
 * the delegate, with neutral values when there is none.
 */
#include "bannerads/mediation/BRXMAdNetworkConnector.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "platform/foundation/Strings.h"

#include <utility>

BRXMAdNetworkConnectorImpl::BRXMAdNetworkConnectorImpl(std::shared_ptr<const BRXMConfig> config, BRXMAdNetworkConfig networkConfig)
    : brxmConfig_(std::move(config))
    , networkConfig_(std::move(networkConfig))
{
    // The flag is removed so adapters never see it in their credentials; for example,
    // {"key":"x","mx_share_location":"1"} becomes {"key":"x"} and shareLocation_ becomes true.
    strippedCredentials_ = stripCredentials_andExtractShareLocationInto(networkConfig_.credentials(), &shareLocation_);
}

BRXMAdNetworkConnectorImpl::~BRXMAdNetworkConnectorImpl()
{
    // Any full-screen ads still counted are reported to the delegate before it is dropped.
    detach();
    askAdapterToStopBeingDelegate();
}

void BRXMAdNetworkConnectorImpl::makeAdapter()
{
    // A missing adapter class or an unregistered name leaves adapter_ null, so
    // getAdFromAdapterWithType then asks nothing.
    if (!networkConfig_.adapterClass())
        return;
    std::optional<BRXMAdapterRegistry::Entry> entry = BRXMAdapterRegistry::adapterNamed(*networkConfig_.adapterClass());
    if (!entry)
        return;
    adapter_ = entry->factory();
    // The adapter gets a weak pointer and does not keep its connector alive; weak_from_this needs
    // this connector already owned by a shared_ptr, which the factory functions provide.
    if (adapter_)
        adapter_->initWithBRXMAdNetworkConnector(weak_from_this());
}

pf::Dictionary BRXMAdNetworkConnectorImpl::stripCredentials_andExtractShareLocationInto(const pf::Dictionary& credentials, bool* shareLocation)
{
    pf::Dictionary stripped = credentials;
    const pf::Value& share = credentials.get("mx_share_location");
    // Only the string "1" turns sharing on; a number 1 or the string "true" leaves it off.
    if (shareLocation)
        *shareLocation = share.isString() && share.string() == "1";
    stripped.erase("mx_share_location");
    return stripped;
}

void BRXMAdNetworkConnectorImpl::getAdFromAdapterWithType(const std::optional<BRXAdType>& type)
{
    // With no type or no adapter nothing is asked, and the walk moves on only through the
    // manager's time-out.
    if (!type || !adapter_)
        return;
    // Holds its own reference to the adapter for the length of the call.
    auto keep = adapter_;
    if (type->isInterstitial())
        keep->getInterstitial();
    else if (IsBRXAdSizeValid(type->adSize()))
        keep->getBannerWithSize(type->adSize());
}

void BRXMAdNetworkConnectorImpl::askAdapterToStopBeingDelegate()
{
    if (adapter_)
        adapter_->stopBeingDelegate();
}

bool BRXMAdNetworkConnectorImpl::askAdapterIsBannerAnimationOK(int animationType)
{
    return adapter_ && adapter_->isBannerAnimationOK(animationType);
}

void BRXMAdNetworkConnectorImpl::detach()
{
    letGoOfFullScreenAds();
    adManager_.reset();
    brxmDelegate_.reset();
}

void BRXMAdNetworkConnectorImpl::setBrxmDelegate(std::weak_ptr<BRXMDelegate> delegate)
{
    // Compares owners rather than pointers, so an expired weak pointer to the same delegate still
    // counts as the same one; only a different delegate lets go of the counted ads.
    bool another = delegate.owner_before(brxmDelegate_) || brxmDelegate_.owner_before(delegate);
    if (another)
        letGoOfFullScreenAds();
    brxmDelegate_ = std::move(delegate);
}

void BRXMAdNetworkConnectorImpl::letGoOfFullScreenAds()
{
    // The count is zeroed before the delegate is told, so a re-entrant call cannot report the same
    // ads twice.
    if (int ads = std::exchange(fullScreenAdsUp_, 0); ads > 0)
        tellDelegate([ads](BRXMDelegate& d) { d.brxmDidLetGoOfFullScreenAds(ads); });
}

void BRXMAdNetworkConnectorImpl::tellFullScreenAdPresented(void (BRXMDelegate::*report)())
{
    if (auto delegate = brxmDelegate()) {
        // Counted only when a delegate receives the report, so the count matches what the delegate
        // saw.
        ++fullScreenAdsUp_;
        ((*delegate).*report)();
    }
}

void BRXMAdNetworkConnectorImpl::tellFullScreenAdDismissed(void (BRXMDelegate::*report)())
{
    if (auto delegate = brxmDelegate()) {
        // The count never drops below zero, for example when a dismissal follows a let-go that
        // zeroed it.
        if (fullScreenAdsUp_ > 0)
            --fullScreenAdsUp_;
        ((*delegate).*report)();
    }
}

bool BRXMAdNetworkConnectorImpl::testMode() const
{
    auto delegate = brxmDelegate();
    return delegate && delegate->brxmTestMode();
}

std::shared_ptr<BRXAdNetworkExtras> BRXMAdNetworkConnectorImpl::networkExtras() const
{
    // With no extras class there are no extras: a message is logged and null is returned.
    std::optional<std::string> extrasClass = adapter_ ? adapter_->networkExtrasClass() : std::nullopt;
    if (!extrasClass) {
        BRXMacros::pubLog(pf::format("Adapter class %@ does not response to SEL: %@. Unable to retrieve network extras.",
            networkConfig_.adapterClass().value_or("(null)"), "networkExtrasClass"));
        return nullptr;
    }
    auto delegate = brxmDelegate();
    return delegate ? delegate->networkExtrasFor(*extrasClass) : nullptr;
}

std::shared_ptr<pf::ViewController> BRXMAdNetworkConnectorImpl::viewControllerForPresentingModalView() const
{
    auto delegate = brxmDelegate();
    return delegate ? delegate->viewControllerForPresentingModalView() : nullptr;
}

int BRXMAdNetworkConnectorImpl::userGender() const
{
    auto delegate = brxmDelegate();
    return delegate ? delegate->userGender() : 0;
}

std::optional<pf::Date> BRXMAdNetworkConnectorImpl::userBirthday() const
{
    auto delegate = brxmDelegate();
    return delegate ? delegate->userBirthday() : std::nullopt;
}

std::optional<std::vector<std::string>> BRXMAdNetworkConnectorImpl::userKeywords() const
{
    auto delegate = brxmDelegate();
    return delegate ? delegate->userKeywords() : std::nullopt;
}

std::optional<BRXLocation> BRXMAdNetworkConnectorImpl::preciseSharedLocation() const
{
    auto delegate = brxmDelegate();
    // A location is shared only when the credentials allowed it and the location is precise.
    if (!shareLocation_ || !delegate)
        return std::nullopt;
    std::optional<BRXLocation> location = delegate->userLocation();
    if (!location || !location->isPreciseLocation())
        return std::nullopt;
    return location;
}

// Latitude, longitude and accuracy read 0 whenever this answers false.
bool BRXMAdNetworkConnectorImpl::userHasLocation() const { return preciseSharedLocation().has_value(); }

double BRXMAdNetworkConnectorImpl::userLatitude() const
{
    auto location = preciseSharedLocation();
    return location ? location->latitude() : 0;
}

double BRXMAdNetworkConnectorImpl::userLongitude() const
{
    auto location = preciseSharedLocation();
    return location ? location->longitude() : 0;
}

double BRXMAdNetworkConnectorImpl::userLocationAccuracyInMeters() const
{
    auto location = preciseSharedLocation();
    return location ? location->accuracy() : 0;
}

std::optional<std::string> BRXMAdNetworkConnectorImpl::userLocationDescription() const
{
    auto delegate = brxmDelegate();
    // Unlike the coordinates, the description needs no precise location, only sharing and some
    // location.
    if (!shareLocation_ || !delegate)
        return std::nullopt;
    std::optional<BRXLocation> location = delegate->userLocation();
    return location ? std::optional<std::string>(location->description()) : std::nullopt;
}

// ---- Banner connector

std::shared_ptr<BRXMAdNetworkConnectorBanner> BRXMAdNetworkConnectorBanner::initWithConfig_networkConfig(std::shared_ptr<const BRXMConfig> config,
    BRXMAdNetworkConfig networkConfig)
{
    std::shared_ptr<BRXMAdNetworkConnectorBanner> connector(new BRXMAdNetworkConnectorBanner(std::move(config), std::move(networkConfig)));
    // The adapter is made only after the shared_ptr exists, so it can receive a weak pointer to
    // this connector.
    connector->makeAdapter();
    return connector;
}

void BRXMAdNetworkConnectorBanner::markAnswer()
{
    // On the first answer didNetworkRefresh_ is false, and on each later answer it is true, so the
    // first ad pings as a fresh impression and later ones ping as refreshes.
    didNetworkRefresh_ = didNetworkReturn_;
    didNetworkReturn_ = true;
}

void BRXMAdNetworkConnectorBanner::adapter_didReceiveAdView(BRXMAdNetworkAdapter& adapter, const std::shared_ptr<pf::View>& view)
{
    // Answers from any adapter other than this connector's own are dropped.
    if (!isOwn(adapter))
        return;
    auto self = shared_from_this();
    markAnswer();
    if (auto manager = adManager()) {
        manager->adRequestReturnsFromConnector_withView(*this, view);
        // The impression is sent after the manager has made this the received connector, because
        // it pings only for the received one.
        manager->reportImpressionFromConnector_isRefresh(*this, didNetworkRefresh_);
    }
}

void BRXMAdNetworkConnectorBanner::adapter_didFailAd(BRXMAdNetworkAdapter& adapter, const pf::Error& error)
{
    if (!isOwn(adapter))
        return;
    auto self = shared_from_this();
    markAnswer();
    if (auto manager = adManager())
        manager->adRequestFailedFromConnector_withError(*this, error);
}

void BRXMAdNetworkConnectorBanner::reportClick()
{
    auto self = shared_from_this();
    if (auto manager = adManager())
        manager->reportClickFromConnector_isRefresh(*this, didNetworkRefresh_);
}

void BRXMAdNetworkConnectorBanner::adapter_clickDidOccurInBanner(BRXMAdNetworkAdapter& adapter, const std::shared_ptr<pf::View>&)
{
    if (isOwn(adapter))
        reportClick();
}

void BRXMAdNetworkConnectorBanner::adapterWillPresentFullScreenModal(BRXMAdNetworkAdapter&)
{
    auto self = shared_from_this();
    tellFullScreenAdPresented(&BRXMDelegate::brxmWillPresentFullScreenModal);
    // Opening a full-screen modal from the banner counts as a click; the manager drops a repeat
    // click from the same connector.
    reportClick();
}

void BRXMAdNetworkConnectorBanner::adapterWillDismissFullScreenModal(BRXMAdNetworkAdapter&)
{
    // Will-dismiss changes no count; only did-dismiss does.
    tellDelegate([](BRXMDelegate& d) { d.brxmWillDismissFullScreenModal(); });
}

void BRXMAdNetworkConnectorBanner::adapterDidDismissFullScreenModal(BRXMAdNetworkAdapter&)
{
    tellFullScreenAdDismissed(&BRXMDelegate::brxmDidDismissFullScreenModal);
}

void BRXMAdNetworkConnectorBanner::adapterWillLeaveApplication(BRXMAdNetworkAdapter&)
{
    auto self = shared_from_this();
    tellDelegate([](BRXMDelegate& d) { d.brxmWillLeaveApplication(); });
    reportClick();
}

// ---- Interstitial connector

std::shared_ptr<BRXMAdNetworkConnectorInterstitial> BRXMAdNetworkConnectorInterstitial::initWithConfig_networkConfig(
    std::shared_ptr<const BRXMConfig> config, BRXMAdNetworkConfig networkConfig)
{
    std::shared_ptr<BRXMAdNetworkConnectorInterstitial> connector(new BRXMAdNetworkConnectorInterstitial(std::move(config), std::move(networkConfig)));
    connector->makeAdapter();
    return connector;
}

void BRXMAdNetworkConnectorInterstitial::adapter_didReceiveInterstitial(BRXMAdNetworkAdapter& adapter, const BRXMNetworkInterstitial& interstitial)
{
    if (!isOwn(adapter))
        return;
    auto self = shared_from_this();
    if (auto manager = adManager())
        manager->adRequestReturnsFromConnector_withInterstitial(*this, interstitial);
}

void BRXMAdNetworkConnectorInterstitial::adapter_didFailInterstitial(BRXMAdNetworkAdapter& adapter, const pf::Error& error)
{
    if (!isOwn(adapter))
        return;
    auto self = shared_from_this();
    if (auto manager = adManager())
        manager->adRequestFailedFromConnector_withError(*this, error);
}

void BRXMAdNetworkConnectorInterstitial::adapterWillPresentInterstitial(BRXMAdNetworkAdapter&)
{
    auto self = shared_from_this();
    // Presenting the interstitial is its impression, and it is never sent as a refresh.
    tellFullScreenAdPresented(&BRXMDelegate::brxmWillPresentInterstitial);
    if (auto manager = adManager())
        manager->reportImpressionFromConnector_isRefresh(*this, false);
}

void BRXMAdNetworkConnectorInterstitial::adapterWillDismissInterstitial(BRXMAdNetworkAdapter&)
{
    // Remembered so that did-dismiss can supply a missed will-dismiss; an adapter that sends only
    // did-dismiss still gives the delegate both calls, in order.
    calledWillDismissInterstitial_ = true;
    tellDelegate([](BRXMDelegate& d) { d.brxmWillDismissInterstitial(); });
}

void BRXMAdNetworkConnectorInterstitial::adapterDidDismissInterstitial(BRXMAdNetworkAdapter& adapter)
{
    auto self = shared_from_this();
    if (!calledWillDismissInterstitial_)
        adapterWillDismissInterstitial(adapter);
    tellFullScreenAdDismissed(&BRXMDelegate::brxmDidDismissInterstitial);
}

void BRXMAdNetworkConnectorInterstitial::adapterWillLeaveApplication(BRXMAdNetworkAdapter&)
{
    // No click is reported when an interstitial leaves the app.
    tellDelegate([](BRXMDelegate& d) { d.brxmWillLeaveApplication(); });
}
