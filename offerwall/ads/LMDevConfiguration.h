#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The offer-wall kit's one configuration: the host app's id and secret, channel, user id and
// switches, as LumoConfig sets them. The URL builders and request handlers read it through the
// class getters. Nothing is kept on disk: the host sets it again at every launch.
//
// The id travels in every enciphered URL in an 11-character form: an 11-character id as it is, a
// 16-character one packed (its first character, then its last fifteen hex digits three by three
// into two characters of the 64-character alphabet each). Any other id has no such form: appID()
// is then empty and the kit sends no enciphered request at all, since the server could not tell
// whose it is.
//
// Any thread may read; the fields sit behind a lock because the launch report reads them on a
// background queue while the host may still be setting them.
class LMDevConfiguration {
public:
    static constexpr const char* kSimulatorID = "_Simulator_";

    static LMDevConfiguration& sharedInstance();
    // Back to the defaults (tests: a new process).
    static void resetSharedInstance();

    // Class getters of the shared instance.
    static std::optional<std::string> appID();
    static std::optional<std::string> appID16();
    static std::string appSecret();
    static int channelID();
    static std::string channelDesc();
    static std::string userID();
    static std::string userIDNew();
    static bool isTesting();
    static bool shouldUseGPS();
    static bool shouldCacheImage();
    static bool useInAppStore();
    static bool isDebug();

    // The 11-character form of an id: the id itself for 11 characters, the packed form for 16
    // (whose last fifteen characters are hex digits), else nothing.
    static std::optional<std::string> compactAppID(const std::string& id);

    void setAppID(const std::optional<std::string>& id);
    void setAppID16(const std::optional<std::string>& id);
    void setAppSecret(const std::string& secret);
    void setChannelID(int channel);
    void setChannelDesc(const std::string& description);
    // Null is taken as the empty string; sets userIDNew, then userID.
    void setUserID(const std::optional<std::string>& user);
    void setIsTesting(bool testing);
    // Also tells the usage tracking whether it may ask for the location.
    void setShouldUseGPS(bool use);
    // Also switches the ad cache's database.
    void setShouldCacheImage(bool cache);
    void setUseInAppStore(bool use);
    void setIsDebug(bool debug);

private:
    LMDevConfiguration();

    mutable std::mutex mutex_;
    std::optional<std::string> appID_ = std::string(kSimulatorID);
    std::optional<std::string> appID16_;
    std::string appSecret_ = kSimulatorID;
    int channelID_ = 0;
    std::string channelDesc_ = "Default";
    std::string userID_;
    std::string userIDNew_;
    bool isTesting_ = false;
    bool shouldUseGPS_ = true;
    bool shouldCacheImage_ = true;
    bool useInAppStore_ = true;
    bool isDebug_ = false;
};
