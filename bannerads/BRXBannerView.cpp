/*
 * Implements the banner view as a front for its engine, a BRXObjectPrivate kept in
 * BRXPrivateUtilities' table under the view's address. commonInitializer must run once the view is
 * held by a shared_ptr, since it calls shared_from_this, and before any setter: each accessor
 * finds the engine through privateObject() and, without one, does nothing or returns an empty
 * value. setAdSize_andReload sets the frame from the ad size and hands the engine a new ad type;
 * setFrame and setBounds turn a new size back into an ad size through BRXAdSizeFromCGSize.
 */
#include "bannerads/BRXBannerView.h"

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Color.h"

BRXBannerView::BRXBannerView() = default;

// The engine's pending work is cancelled before the view leaves the notification centre and the
// private-object table.
BRXBannerView::~BRXBannerView()
{
    if (auto engine = privateObject())
        engine->cancelPendingAndFutureActions();
    pf::NotificationCenter::defaultCenter().removeObserver(this);
    BRXPrivateUtilities::removePrivateObjectForKey(this);
}

// Through made<BRXBannerView>, which sets the frame, then runs commonInitializer, then derives the
// ad size from the frame.
std::shared_ptr<BRXBannerView> BRXBannerView::init() { return initWithFrame(pf::Rect {}); }

std::shared_ptr<BRXBannerView> BRXBannerView::initWithFrame(const pf::Rect& frame) { return made<BRXBannerView>(frame); }

void BRXBannerView::invalidSizeLog(BRXAdSize size)
{
    BRXMacros::pubLog(pf::format("Unable to set adSize property with %@. Please use one of the standard ad sizes or create a custom ad size using "
                                 "BRXAdSizeFromCGSize.",
        NSStringFromBRXAdSize(size)));
}

std::shared_ptr<BRXBannerView> BRXBannerView::initWithAdSize(BRXAdSize size)
{
    // Checked before any view is made, so an invalid size gives no view at all.
    if (!IsBRXAdSizeValid(size)) {
        invalidSizeLog(size);
        return nullptr;
    }
    auto view = std::make_shared<BRXBannerView>();
    view->commonInitializer();
    // Must follow commonInitializer: without an engine setAdSize_andReload returns at once.
    view->setAdSize(size);
    return view;
}

std::shared_ptr<BRXBannerView> BRXBannerView::initWithAdSize_origin(BRXAdSize size, pf::Point origin)
{
    auto view = initWithAdSize(size);
    if (view) {
        pf::Rect frame = view->frame();
        frame.origin = origin;
        // pf::View::setFrame moves the view without passing through BRXBannerView::setFrame's
        // ad-size check.
        view->pf::View::setFrame(frame);
    }
    return view;
}

void BRXBannerView::commonInitializer()
{
    setBackgroundColor(pf::Color::clear());
    // shared_from_this needs an owning shared_ptr, which each initialiser makes with make_shared
    // first.
    auto self = std::static_pointer_cast<BRXBannerView>(shared_from_this());
    BRXPrivateUtilities::setPrivateObject_forKey(BRXObjectPrivate::initWithView(self), this);
}

std::shared_ptr<BRXObjectPrivate> BRXBannerView::privateObject() const { return BRXPrivateUtilities::privateObjectOfType<BRXObjectPrivate>(this); }

BRXAdSize BRXBannerView::adSize() const
{
    auto engine = privateObject();
    // Without an engine the size is all zero.
    return engine ? engine->adType().adSize() : BRXAdSize {};
}

void BRXBannerView::setAdSize(BRXAdSize size) { setAdSize_andReload(size, true); }

void BRXBannerView::setAdSize_andReload(BRXAdSize size, bool reload)
{
    auto engine = privateObject();
    // An equal size returns early unless the engine holds an interstitial type; e.g. setting
    // kBRXAdSizeBanner twice makes the second call do nothing.
    if (!engine || (!engine->adType().isInterstitial() && BRXAdSizeEqualToSize(size, adSize())))
        return;
    if (!IsBRXAdSizeValid(size)) {
        invalidSizeLog(size);
        return;
    }
    // kBRXAdSizeBanner gives 320x50 points; the frame is set through pf::View so this class's
    // setFrame is not re-entered.
    BRXCGSize points = CGSizeFromBRXAdSize(size);
    pf::Rect frame = this->frame();
    frame.size = { points.width, points.height };
    pf::View::setFrame(frame);
    engine->setAdType_andReloadRequest(BRXAdType::bannerAdTypeForSize(size), reload);
}

void BRXBannerView::setFrame(const pf::Rect& frame)
{
    pf::View::setFrame(frame);
    BRXCGSize now { float(frame.size.width), float(frame.size.height) };
    // Only a size that differs from the current ad size in points changes it; a 320x50 frame under
    // kBRXAdSizeBanner leaves it alone.
    if (!(now == CGSizeFromBRXAdSize(adSize())))
        setAdSize(BRXAdSizeFromCGSize(now));
}

void BRXBannerView::setBounds(const pf::Rect& bounds)
{
    pf::View::setBounds(bounds);
    // Unlike setFrame, always passes the size on; setAdSize_andReload still ignores one equal to
    // the current ad size.
    setAdSize(BRXAdSizeFromCGSize({ float(bounds.size.width), float(bounds.size.height) }));
}

void BRXBannerView::setAlpha(double alpha) { pf::View::setAlpha(alpha == 0 ? 0.0 : 1.0); }

std::string BRXBannerView::adUnitID() const
{
    auto engine = privateObject();
    return engine ? engine->adUnitID() : std::string();
}

void BRXBannerView::setAdUnitID(const std::string& adUnitID)
{
    if (auto engine = privateObject())
        engine->setAdUnitID(adUnitID);
}

std::shared_ptr<BRXBannerViewDelegate> BRXBannerView::delegate() const
{
    auto engine = privateObject();
    return engine ? engine->delegateManager()->bannerDelegate() : nullptr;
}

void BRXBannerView::setDelegate(std::weak_ptr<BRXBannerViewDelegate> delegate)
{
    if (auto engine = privateObject()) {
        engine->delegateManager()->setBannerDelegate(std::move(delegate));
        // The manager is also given this view along with the delegate.
        engine->delegateManager()->setAdView(std::static_pointer_cast<BRXBannerView>(shared_from_this()));
    }
}

std::shared_ptr<pf::ViewController> BRXBannerView::rootViewController() const
{
    auto engine = privateObject();
    return engine ? engine->rootViewController() : nullptr;
}

void BRXBannerView::setRootViewController(std::weak_ptr<pf::ViewController> controller)
{
    if (auto engine = privateObject())
        engine->setRootViewController(std::move(controller));
}

std::shared_ptr<BRXWebView> BRXBannerView::webView() const
{
    auto engine = privateObject();
    return engine ? engine->webView() : nullptr;
}

bool BRXBannerView::hasAutoRefreshed() const
{
    auto engine = privateObject();
    return engine && engine->hasAutoRefreshed();
}

std::shared_ptr<pf::View> BRXBannerView::mediatedAdView() const
{
    auto engine = privateObject();
    return engine ? engine->mediatedAdView() : nullptr;
}

void BRXBannerView::loadRequest(const std::shared_ptr<BRXRequest>& request)
{
    auto engine = privateObject();
    if (!engine)
        return;
    // Without a root view controller the request is refused: a log line, then a failure to the
    // delegate with code 0 and HTTP status 0.
    if (!engine->rootViewController()) {
        BRXMacros::pubLog("Must set the rootViewController property of BRXBannerView before calling loadRequest:");
        engine->delegateManager()->didFailToReceiveAdWithError(
            BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(0, request.get(), 0, std::nullopt));
        return;
    }
    engine->loadRequest(request);
}
