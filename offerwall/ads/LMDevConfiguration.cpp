/*
 * Holds the kit's configuration in one lazily made instance behind instanceMutex; every field is
 * read and written under the instance's own mutex_. The static getters all go through
 * sharedInstance(), so the first read creates the instance, taking the device UDID as the user id
 * and the simulator flag as isTesting. setAppID writes both id forms: the raw one through
 * setAppID16 and the 11-character one through compactAppID. The GPS and image-cache setters also
 * push their switch on to the tracking and the ad cache.
 */
#include "offerwall/ads/LMDevConfiguration.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/SharedLibrary/Tool/LMLHexPacking.h"
#include "platform/foundation/Ascii.h"

namespace {

std::mutex instanceMutex;
std::unique_ptr<LMDevConfiguration>& instanceSlot()
{
    static std::unique_ptr<LMDevConfiguration> instance;
    return instance;
}

// Characters as the platform counts them for plain text: UTF-8 lead bytes.
size_t characterCount(const std::string& text)
{
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace

LMDevConfiguration& LMDevConfiguration::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    auto& slot = instanceSlot();
    if (!slot)
        slot.reset(new LMDevConfiguration());
    return *slot;
}

void LMDevConfiguration::resetSharedInstance()
{
    std::lock_guard lock(instanceMutex);
    instanceSlot().reset();
}

LMDevConfiguration::LMDevConfiguration()
    : userID_(LMLDeviceInfo::sharedInstance()->UDID())
    , isTesting_(LMLDeviceInfo::isSimulator())
{
}

std::optional<std::string> LMDevConfiguration::compactAppID(const std::string& id)
{
    // An 11-character id passes through untouched, whatever its characters. Counting characters
    // rather than bytes lets an id with multibyte characters qualify.
    if (characterCount(id) == 11)
        return id;
    if (id.size() != 16)
        return std::nullopt;
    // Index 0 is skipped: the first character is kept as it is, and only the fifteen after it must
    // be hex digits.
    for (size_t i = 1; i < 16; ++i)
        if (!pf::isASCIIHexDigit(id[i]))
            return std::nullopt;
    // Starts zero-filled; the text appended below is read up to its first NUL.
    char packed[11] = {};
    if (!lml_hex_to_64(packed, id.c_str(), 1, 15))
        return std::nullopt;
    return id.substr(0, 1) + packed;
}

void LMDevConfiguration::setAppID(const std::optional<std::string>& id)
{
    // Called before mutex_ is taken, because setAppID16 locks the same non-recursive mutex itself.
    // A reader may briefly see the new appID16 alongside the old appID.
    setAppID16(id);
    std::lock_guard lock(mutex_);
    // A null or empty id falls back to the simulator id. Any other id that compactAppID rejects
    // leaves appID empty.
    if (!id || id->empty())
        appID_ = std::string(kSimulatorID);
    else
        appID_ = compactAppID(*id);
}

void LMDevConfiguration::setAppID16(const std::optional<std::string>& id)
{
    std::lock_guard lock(mutex_);
    appID16_ = !id || id->empty() ? std::string(kSimulatorID) : *id;
}

void LMDevConfiguration::setAppSecret(const std::string& secret)
{
    std::lock_guard lock(mutex_);
    appSecret_ = secret;
}

void LMDevConfiguration::setChannelID(int channel)
{
    std::lock_guard lock(mutex_);
    channelID_ = channel;
}

void LMDevConfiguration::setChannelDesc(const std::string& description)
{
    std::lock_guard lock(mutex_);
    channelDesc_ = description;
}

void LMDevConfiguration::setUserID(const std::optional<std::string>& user)
{
    std::lock_guard lock(mutex_);
    userIDNew_ = user.value_or("");
    // Both fields end up equal, and the UDID the constructor put into userID_ is replaced.
    userID_ = userIDNew_;
}

void LMDevConfiguration::setIsTesting(bool testing)
{
    std::lock_guard lock(mutex_);
    isTesting_ = testing;
}

void LMDevConfiguration::setShouldUseGPS(bool use)
{
    {
        std::lock_guard lock(mutex_);
        shouldUseGPS_ = use;
    }
    // Called after the lock is released, so the tracking object's code never runs while mutex_ is
    // held.
    LMLGlobalTracking::currentTracking()->setShouldLocated(use);
}

void LMDevConfiguration::setShouldCacheImage(bool cache)
{
    {
        std::lock_guard lock(mutex_);
        shouldCacheImage_ = cache;
    }
    LMLCache::sharedAdCache()->setUseCache(cache);
}

void LMDevConfiguration::setUseInAppStore(bool use)
{
    std::lock_guard lock(mutex_);
    useInAppStore_ = use;
}

void LMDevConfiguration::setIsDebug(bool debug)
{
    std::lock_guard lock(mutex_);
    isDebug_ = debug;
}

#define LM_GETTER(type, name)                                                                                        \
    type LMDevConfiguration::name()                                                                                  \
    {                                                                                                                \
        auto& shared = sharedInstance();                                                                             \
        std::lock_guard lock(shared.mutex_);                                                                         \
        return shared.name##_;                                                                                       \
    }
LM_GETTER(std::optional<std::string>, appID)
LM_GETTER(std::optional<std::string>, appID16)
LM_GETTER(std::string, appSecret)
LM_GETTER(int, channelID)
LM_GETTER(std::string, channelDesc)
LM_GETTER(std::string, userID)
LM_GETTER(std::string, userIDNew)
LM_GETTER(bool, isTesting)
LM_GETTER(bool, shouldUseGPS)
LM_GETTER(bool, shouldCacheImage)
LM_GETTER(bool, useInAppStore)
LM_GETTER(bool, isDebug)
#undef LM_GETTER
