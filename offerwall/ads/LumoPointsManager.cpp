/*
 * Static forwarders to the shared LMWallPointsManager: each call fetches that instance and passes
 * its argument and result through unchanged, so the balance and its rules live there.
 */
#include "offerwall/ads/LumoPointsManager.h"

#include "offerwall/ads/LMWallPointsManager.h"

void LumoPointsManager::enable() { LMWallPointsManager::sharedInstance()->enable(); }
bool LumoPointsManager::spendPoints(std::uint32_t amount) { return LMWallPointsManager::sharedInstance()->spendPoints(amount); }
bool LumoPointsManager::rewardPoints(std::uint32_t amount) { return LMWallPointsManager::sharedInstance()->rewardPoints(amount); }
std::uint32_t LumoPointsManager::pointsRemained() { return LMWallPointsManager::sharedInstance()->pointsRemained(); }
