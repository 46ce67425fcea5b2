/*
 * Forwards the banner's ad-size delegate, app-event delegate and manual-impression switch to the
 * engine object returned by privateObject(). Each getter answers null or false, and each setter
 * does nothing, when there is no engine. recordImpression hands the engine's pending manual
 * tracking URLs to the shared click tracker.
 */
#include "bannerads/PUBBannerView.h"

#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXObjectPrivate.h"

PUBBannerView::~PUBBannerView()
{
    // Both delegate slots on the engine are emptied as this view goes away, because the engine is
    // reached through its own pointer.
    if (auto engine = privateObject()) {
        engine->setAdSizeDelegate({});
        engine->delegateManager()->setAppEventDelegate({});
    }
}

std::shared_ptr<BRXAdSizeDelegate> PUBBannerView::adSizeDelegate() const
{
    auto engine = privateObject();
    return engine ? engine->adSizeDelegate() : nullptr;
}

void PUBBannerView::setAdSizeDelegate(std::weak_ptr<BRXAdSizeDelegate> delegate)
{
    if (auto engine = privateObject())
        engine->setAdSizeDelegate(std::move(delegate));
}

std::shared_ptr<PUBAppEventDelegate> PUBBannerView::appEventDelegate() const
{
    auto engine = privateObject();
    return engine ? engine->delegateManager()->appEventDelegate() : nullptr;
}

void PUBBannerView::setAppEventDelegate(std::weak_ptr<PUBAppEventDelegate> delegate)
{
    if (auto engine = privateObject())
        engine->delegateManager()->setAppEventDelegate(std::move(delegate));
}

bool PUBBannerView::enableManualImpressions() const
{
    auto engine = privateObject();
    return engine && engine->manualImpressionsEnabled();
}

void PUBBannerView::setEnableManualImpressions(bool enable)
{
    if (auto engine = privateObject())
        engine->setManualImpressionsEnabled(enable);
}

void PUBBannerView::recordImpression()
{
    if (auto engine = privateObject())
        BRXClickTrackerCollection::sharedInstance()->trackURLs(engine->pendingManualTrackingURLs());
}
