/*
 * Forwards the public configuration calls to LMDevConfiguration's shared instance and reads them
 * back through its static getters; online values come from LMOnlineConfig.
 */
#include "offerwall/ads/LumoConfig.h"

#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMStateManager.h"

void LumoConfig::launchWithAppID_appSecret(const std::optional<std::string>& appID, const std::string& appSecret)
{
    // The app id and secret are set before LMStateManager::launch, so the launch sees them.
    setAppID(appID);
    setAppSecret(appSecret);
    LMStateManager::launch();
}

void LumoConfig::setAppID(const std::optional<std::string>& appID) { LMDevConfiguration::sharedInstance().setAppID(appID); }
// Reads appID16, not the value passed to setAppID.
std::optional<std::string> LumoConfig::appID() { return LMDevConfiguration::appID16(); }
void LumoConfig::setAppSecret(const std::string& appSecret) { LMDevConfiguration::sharedInstance().setAppSecret(appSecret); }
std::string LumoConfig::appSecret() { return LMDevConfiguration::appSecret(); }

void LumoConfig::setChannelID_description(int channelID, const std::string& description)
{
    LMDevConfiguration::sharedInstance().setChannelID(channelID);
    // Both channel fields are set together.
    LMDevConfiguration::sharedInstance().setChannelDesc(description);
}
int LumoConfig::channelID() { return LMDevConfiguration::channelID(); }
std::string LumoConfig::channelDesc() { return LMDevConfiguration::channelDesc(); }
void LumoConfig::setUserID(const std::optional<std::string>& userID) { LMDevConfiguration::sharedInstance().setUserID(userID); }
// Reads userIDNew, not the value passed to setUserID.
std::string LumoConfig::userID() { return LMDevConfiguration::userIDNew(); }
void LumoConfig::setIsTesting(bool testing) { LMDevConfiguration::sharedInstance().setIsTesting(testing); }
bool LumoConfig::isTesting() { return LMDevConfiguration::isTesting(); }
// The location switch is stored as the GPS setting.
void LumoConfig::setShouldGetLocation(bool shouldGetLocation) { LMDevConfiguration::sharedInstance().setShouldUseGPS(shouldGetLocation); }
bool LumoConfig::shouldGetLocation() { return LMDevConfiguration::shouldUseGPS(); }
void LumoConfig::setUseInAppStore(bool use) { LMDevConfiguration::sharedInstance().setUseInAppStore(use); }
bool LumoConfig::useInAppStore() { return LMDevConfiguration::useInAppStore(); }
pf::Value LumoConfig::onlineValueForKey(const std::string& key) { return LMOnlineConfig::valueForKey(key); }
