/*
 * Class-level entry points into the shared LMSpotManager; showing always asks it for spot type 0.
 */
#include "offerwall/ads/LumoSpot.h"

#include "offerwall/ads/LMSpotManager.h"

void LumoSpot::requestSpotADs(bool rewarded)
{
    auto manager = LMSpotManager::sharedInstance();
    // The flag is set before the fetch so the request started next carries it.
    manager->setIsRewarded(rewarded);
    manager->requestSpotADs();
}

bool LumoSpot::showSpotDismiss(std::function<void()> dismiss)
{
    return LMSpotManager::sharedInstance()->showSpotOfType_dismiss(0, std::move(dismiss));
}
