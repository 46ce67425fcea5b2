/*
 * Builds an interstitial that is already set up. Its app-event delegate is passed to and from the
 * delegate manager of its engine object, answering null or doing nothing when there is no engine.
 */
#include "bannerads/PUBInterstitial.h"

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXObjectPrivate.h"

std::shared_ptr<PUBInterstitial> PUBInterstitial::init()
{
    auto interstitial = std::make_shared<PUBInterstitial>();
    interstitial->setUp();
    return interstitial;
}

std::shared_ptr<PUBAppEventDelegate> PUBInterstitial::appEventDelegate() const
{
    auto engine = privateObject();
    return engine ? engine->delegateManager()->appEventDelegate() : nullptr;
}

void PUBInterstitial::setAppEventDelegate(std::weak_ptr<PUBAppEventDelegate> delegate)
{
    if (auto engine = privateObject())
        engine->delegateManager()->setAppEventDelegate(std::move(delegate));
}
