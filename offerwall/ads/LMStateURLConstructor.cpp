/*
 * Builds the statistics server's two URLs. The launch URL gives twelve device values, in a fixed
 * order, to build for enciphering and returns nothing when build does. The installed-app URL is a
 * plain query signed with an MD5 over its items and the app secret.
 */
#include "offerwall/ads/LMStateURLConstructor.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMEncipheredURL.h"
#include "offerwall/ads/LMStateURLInfo.h"
#include "offerwall/ads/LMURIDetectData.h"

using namespace LMEncipheredURL;

std::optional<std::string> LMStateURLConstructor::createLaunchInitURL() const
{
    auto device = LMLDeviceInfo::sharedInstance();
    // The order of these twelve values is their meaning in the positional text, so they must not
    // be reordered. An absent MAC address becomes an empty entry, keeping the later values in
    // place.
    std::vector<std::string> values = {
        device->UDID(),
        device->MAC_ADDR().value_or(""),
        device->CID(),
        device->IFA(),
        device->deviceDetail(),
        device->phoneOS(),
        device->countryCode(),
        device->language(),
        std::to_string(int(device->screenWidth())),
        std::to_string(int(device->screenHeight())),
        std::to_string(int(device->attribute())),
        std::to_string(std::int32_t(nowSeconds())),
    };
    return build(Family::Wall, LMStateURLInfo::sharedInstance().launchInitPath(), pf::dataFromString(positionalText(values)),
                 lml_random_string(4));
}

std::string LMStateURLConstructor::createAppInstalledURL(const LMURIDetectData& record) const
{
    // These items form both the query and the signed text, in this order. Changing the order or
    // adding an item changes the signature.
    const std::string items[] = {
        "ad=" + record.adid.stringValue(),
        "appid=" + LMDevConfiguration::appID16().value_or(""),
        "cid=" + LMLDeviceInfo::sharedInstance()->CID(),
        "pd=" + record.prodID.stringValue(),
        "rsd=" + lml_random_string(10),
    };
    std::string query, signedText;
    for (const std::string& item : items) {
        // The query joins items with "&" and keeps a trailing "&" before sign. The signed text
        // concatenates them with no separator, and the secret is appended before hashing.
        query += item + "&";
        signedText += item;
    }
    std::string sign = LMLDataToolkit::md5HexDigest(signedText + LMDevConfiguration::appSecret());
    return LMStateURLInfo::sharedInstance().appInstalledPath() + "?" + query + "sign=" + sign;
}
