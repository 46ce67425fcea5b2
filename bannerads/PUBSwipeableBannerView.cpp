/*
 * Gives the swipeable banner a clear background and its own swipeable engine object, then routes
 * its swipe delegate through that engine's delegate manager.
 */
#include "bannerads/PUBSwipeableBannerView.h"

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "platform/ui/Color.h"

void PUBSwipeableBannerView::commonInitializer()
{
    setBackgroundColor(pf::Color::clear());
    // shared_from_this requires the view to be owned by a shared_ptr before commonInitializer
    // runs.
    auto self = std::static_pointer_cast<BRXBannerView>(shared_from_this());
    BRXPrivateUtilities::setPrivateObject_forKey(BRXObjectPrivate::initSwipeableWithView(self), this);
}

std::shared_ptr<PUBSwipeableBannerViewDelegate> PUBSwipeableBannerView::swipeDelegate() const
{
    auto engine = privateObject();
    return engine ? engine->delegateManager()->swipeDelegate() : nullptr;
}

void PUBSwipeableBannerView::setSwipeDelegate(std::weak_ptr<PUBSwipeableBannerViewDelegate> delegate)
{
    if (auto engine = privateObject()) {
        engine->delegateManager()->setSwipeDelegate(std::move(delegate));
        // In this class, setting a swipe delegate is the point where the view is handed to the
        // delegate manager as its ad view.
        engine->delegateManager()->setAdView(std::static_pointer_cast<BRXBannerView>(shared_from_this()));
    }
}
