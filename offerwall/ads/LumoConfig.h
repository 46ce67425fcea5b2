#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// The offer-wall kit's public settings: the host app gives its id and secret, a channel, a user id
// and its switches here, and starts the kit. Every setting lands in LMDevConfiguration.
// Main thread.
class LumoConfig {
public:
    // Stores the id and the secret, then sends the launch report (once per call).
    static void launchWithAppID_appSecret(const std::optional<std::string>& appID, const std::string& appSecret);
    static void setAppID(const std::optional<std::string>& appID);
    // The id exactly as the host passed it.
    static std::optional<std::string> appID();
    static void setAppSecret(const std::string& appSecret);
    static std::string appSecret();
    static void setChannelID_description(int channelID, const std::string& description);
    static int channelID();
    static std::string channelDesc();
    static void setUserID(const std::optional<std::string>& userID);
    // The user id the host set last; empty until then.
    static std::string userID();
    static void setIsTesting(bool testing);
    static bool isTesting();
    static void setShouldGetLocation(bool shouldGetLocation);
    static bool shouldGetLocation();
    static void setUseInAppStore(bool use);
    static bool useInAppStore();
    // A value of the online configuration the launch reply brought; null when absent.
    static pf::Value onlineValueForKey(const std::string& key);
};
