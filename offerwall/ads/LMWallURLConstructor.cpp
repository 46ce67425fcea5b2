/*
 * Assembles the positional field lists of the wall server's three requests and hands each one to
 * LMEncipheredURL::build in the wall family. The init request collects app, device, location and
 * caller fields. The effect report carries the ad's fields and is salted with the seed and extra
 * text the caller passes. The earned-points query carries device ids and the access key. The
 * server reads the fields by position, so the order of each list is the protocol.
 */
#include "offerwall/ads/LMWallURLConstructor.h"

#include "offerwall/SharedLibrary/LMLAppInfo.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMEncipheredURL.h"
#include "offerwall/ads/LMWallURLInfo.h"
#include "platform/foundation/Strings.h"


using namespace LMEncipheredURL;

namespace {

std::optional<std::string> wallURL(const std::string& path, const std::vector<std::string>& values, const std::string& salt,
                                   const std::optional<std::string>& extra = std::nullopt)
{
    // The values are joined into positional text, turned into data and built with the given salt
    // and optional extra; an empty result from build passes straight through.
    return build(Family::Wall, path, pf::dataFromString(positionalText(values)), salt, extra);
}

std::string textOf(const pf::Value& parameters, const char* key)
{
    const pf::Value& value = parameters[key];
    // Absent or non-string entries become empty text, so every position stays filled.
    return value.isString() ? value.string() : "";
}

// Any value whose boolValue is true gives "1", and anything else "0".
std::string flag(const pf::Value& value) { return value.boolValue() ? "1" : "0"; }

} // namespace

std::optional<std::string> LMWallURLConstructor::createWallInitRequestURL(const pf::Value& parameters) const
{
    auto device = LMLDeviceInfo::sharedInstance();
    auto tracking = LMLGlobalTracking::currentTracking();
    // Position matters here. For instance, the third field is the app version times 100,
    // truncated, so "1.5" gives "150"; absent BD_ADDR and MAC_ADDR values become empty text.
    std::vector<std::string> values = {
        "2",
        "481",
        std::to_string(truncated(pf::readDouble(LMLAppInfo::version()) * 100)),
        LMLAppInfo::identifier(),
        "0",
        std::to_string(nowSeconds()),
        "1",
        std::to_string(LMDevConfiguration::channelID()),
        std::to_string(truncated(device->screenWidth())),
        std::to_string(truncated(device->screenHeight())),
        std::to_string(parameters[kInitRequestCountKey].uint64Value()),
        std::to_string(device->attribute()),
        flag(parameters[kInitIsRewardedKey]),
        flag(parameters[kInitIsOpenDataKey]),
        device->deviceDetail(),
        device->deviceVendor(),
        device->phoneOS(),
        device->BD_ADDR().value_or(""),
        device->MAC_ADDR().value_or(""),
        device->UDID(),
        device->CID(),
        LMDevConfiguration::userID(),
        device->accessPointName(),
        device->carrierName(),
        pf::format("%f", tracking->currentLatitude()),
        pf::format("%f", tracking->currentLongitude()),
        device->countryCode(),
        device->language(),
        "0",
        std::to_string(parameters[kInitWallTypeKey].uint64Value()),
        device->IFA(),
    };
    // A fresh four-character random salt is used for each init request.
    std::optional<std::string> url = wallURL(LMWallURLInfo::sharedInstance().wallInitRequestURLPath(), values, lml_random_string(4));
    // The debug flag is appended after building, outside the enciphered part.
    if (url && LMDevConfiguration::isDebug())
        *url += "&debug=1";
    return url;
}

std::optional<std::string> LMWallURLConstructor::createWallEffectRequestURL_type(const pf::Value& parameters, int type) const
{
    std::vector<std::string> values = {
        LMLDeviceInfo::sharedInstance()->CID(),
        std::to_string(nowSeconds()),
        "0",
        textOf(parameters, kInstallWadidKey),
        std::to_string(type),
        textOf(parameters, kInstallAppIdentifierKey),
        textOf(parameters, kInstallAdKeyKey),
    };
    // The salt and the extra text come from the caller's parameters, so an absent seed builds with
    // an empty salt.
    return wallURL(LMWallURLInfo::sharedInstance().wallInstallRequestURLPath(), values, textOf(parameters, kInstallSeedKey),
                   textOf(parameters, kInstallEncryptedStringKey));
}

std::optional<std::string> LMWallURLConstructor::createWallQueryAccountRequestURL(const pf::Value& parameters) const
{
    auto device = LMLDeviceInfo::sharedInstance();
    std::vector<std::string> values = {
        std::to_string(nowSeconds()),
        device->BD_ADDR().value_or(""),
        device->MAC_ADDR().value_or(""),
        device->UDID(),
        device->CID(),
        LMDevConfiguration::userID(),
        textOf(parameters, kQueryAccessKeyKey),
        "0",
    };
    // Also uses a random salt; the access key sits at the seventh position.
    return wallURL(LMWallURLInfo::sharedInstance().wallQueryAccountRequestURLPath(), values, lml_random_string(4));
}
