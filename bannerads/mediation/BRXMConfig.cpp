/*
 * Parses the ad server's mediation reply into a BRXMConfig with one BRXMAdNetworkConfig per
 * network entry. The reply's ad type, optional settings and qdata are read first; then the
 * "ad_networks" entries are walked, and each entry's adapter names are resolved against
 * BRXMAdapterRegistry. An entry whose adapters are all unusable is still kept, without an adapter
 * class, and is only logged; any other entry failure refuses the whole reply. Integers may come as
 * JSON numbers or as strings.
 */
#include "bannerads/mediation/BRXMConfig.h"

#include "bannerads/BRXMacros.h"
#include "bannerads/BRXRequest.h"
#include "platform/foundation/Strings.h"

#include <cmath>

namespace {
pf::Error invalid(const std::string& what)
{
    // Every parse failure shares code 7 and this message prefix; only the detail text differs.
    return BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(7, nullptr, 0, "The Banrix Mediation response was invalid: " + what);
}
// Keeps the value only when it is an array, so a wrong type reads the same as an absent key.
std::optional<pf::Value> arrayOrNone(const pf::Value& v) { return v.isArray() ? std::optional<pf::Value>(v) : std::nullopt; }
}

std::optional<BRXMAdNetworkConfig> BRXMAdNetworkConfig::initWithDictionary_error(const pf::Value& dictionary, pf::Error* error)
{
    const pf::Value* id = dictionary.dictionary().find("id");
    if (!id) {
        if (error)
            *error = invalid("An ad network config has no network id.");
        return std::nullopt;
    }
    BRXMAdNetworkConfig c;
    // A string or numeric id is kept as text; the explicit Bool check turns down booleans even
    // where isNumber accepts them.
    if (id->isString())
        c.nid_ = id->string();
    else if (id->isNumber() && id->type() != pf::Value::Type::Bool)
        c.nid_ = id->stringValue();
    else {
        if (error)
            *error = invalid("An ad network config has an invalid network id.");
        return std::nullopt;
    }
    const pf::Value& data = dictionary["data"];
    // A dictionary becomes the credentials as is, a bare string is stored under "pubid" for
    // pubId() to read back, and any other type leaves the credentials empty.
    if (data.isDictionary())
        c.credentials_ = data.dictionary();
    else if (data.isString())
        c.credentials_.set("pubid", data.string());
    // Non-string names are skipped and the order is kept, since the first registered name decides
    // the adapter below.
    for (const pf::Value& name : dictionary["adapters"].array())
        if (name.isString())
            c.adapterList_.push_back(name.string());
    c.allocationId_ = dictionary["allocation_id"];
    c.impressionURLs_ = arrayOrNone(dictionary["imp_urls"]);
    // The text of the server's whole "adapters" list, used only in the error messages, so they
    // show every name the server sent.
    std::string names = pf::Value(pf::Array(dictionary["adapters"].array())).description();
    // Takes the first name found in the registry. Example: with ["A","B"], where A is unregistered
    // and B registered, adapterClass becomes B; if B was registered as an old-interface adapter,
    // the entry comes back without an adapter and with error 8.
    for (const std::string& name : c.adapterList_) {
        std::optional<BRXMAdapterRegistry::Entry> entry = BRXMAdapterRegistry::adapterNamed(name);
        if (!entry)
            continue;
        if (!entry->answersGetBannerWithSize) {
            if (error)
                *error = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(8, nullptr, 0,
                    pf::format("Ad Network adapter %@ implements an old API. Please update to the latest version. Requests to this ad network will not be made until you update.", names));
            // Returns at once, so names after an outdated adapter are never tried.
            return c;
        }
        c.adapterClass_ = name;
        return c;
    }
    if (error)
        *error = BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(8, nullptr, 0,
            pf::format("Cannot find an ad network adapter with the name(s): %@. Remember to link all required ad network adapters and SDKs, and set -ObjC -all_load in the 'Other Linker Flags' setting of your build target.", names));
    // The entry is still returned, and the caller tells this case from a refused one by error code
    // 8.
    return c;
}

std::optional<std::string> BRXMAdNetworkConfig::pubId() const
{
    const pf::Value& v = credentials_.get("pubid");
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}

std::string BRXMAdNetworkConfig::description() const
{
    std::string data;
    if (auto pub = pubId()) {
        data = *pub;
    } else {
        // Without a pubid, the credentials are listed as {key:value key:value }, with a space
        // after each pair.
        data = '{';
        for (const auto& [k, v] : credentials_)
            data += k + ":" + v.description() + " ";
        data += "}";
    }
    return pf::format("nid:%@ adapter:%@ data:%@", nid_, adapterClass_.value_or("(null)"), data);
}

bool BRXMConfig::intVal_numberOrString(long long* out, const pf::Value& value)
{
    // Any string counts as success, whatever integerValueOfString makes of it; any other
    // non-number leaves *out untouched and returns false.
    if (value.isString()) {
        *out = pf::integerValueOfString(value.string());
        return true;
    }
    if (value.isNumber()) {
        *out = value.int64Value();
        return true;
    }
    return false;
}

BRXAdType BRXMConfig::adTypeFromString(const pf::Value& text)
{
    // Any other name, or a non-string, yields a banner of invalid size.
    static const std::pair<const char*, BRXAdSize> sizes[] = { { "banner", kBRXAdSizeBanner }, { "mrec", kBRXAdSizeMediumRectangle },
        { "fullbanner", kBRXAdSizeFullBanner }, { "leaderboard", kBRXAdSizeLeaderboard }, { "skyscraper", kBRXAdSizeSkyscraper } };
    if (text.isString()) {
        if (text.string() == "interstitial")
            return BRXAdType::interstitialAdType();
        for (const auto& [name, size] : sizes)
            if (text.string() == name)
                return BRXAdType::bannerAdTypeForSize(size);
    }
    return BRXAdType::bannerAdTypeForSize(kBRXAdSizeInvalid);
}

void BRXMConfig::parseSettingsConfig(const pf::Value& settings)
{
    long long value = 0;
    if (intVal_numberOrString(&value, settings["refresh"]))
        refreshInterval_ = value >= 30000 ? 0 : double(value);
    const pf::Value& timeout = settings["ad_network_timeout_millis"];
    // Milliseconds become seconds, so 2500 gives 2.5; negative, NaN or infinite values keep the 10
    // second default.
    if (timeout.isNumber() || timeout.isString()) {
        double millis = timeout.isString() ? pf::doubleValueOfString(timeout.string()) : timeout.doubleValue();
        if (std::isfinite(millis) && millis >= 0)
            adNetworkTimeout_ = millis / 1000.0;
    }
    // Only 0 to 8 are taken; any other value keeps the default of 8.
    if (intVal_numberOrString(&value, settings["ad_transition_anim"]) && value >= 0 && value <= 8)
        bannerAnimationType_ = int(value);
    impressionUrls_ = arrayOrNone(settings["imp_urls"]);
    clickUrls_ = arrayOrNone(settings["click_urls"]);
    noFillUrls_ = arrayOrNone(settings["nofill_urls"]);
}

std::optional<BRXMConfig> BRXMConfig::initWithAppKey_configDict_errorReturn(const std::string& appKey, const pf::Value& config, pf::Error* error)
{
    BRXMConfig c(appKey);
    c.adType_ = peekAdTypeFromConfig(config);
    if (config["settings"].isDictionary())
        c.parseSettingsConfig(config["settings"]);
    // A non-string qdata is stored as its description text.
    if (const pf::Value& q = config["qdata"]; !q.isNull())
        c.qdata_ = q.isString() ? q.string() : q.description();
    const pf::Value& networks = config["ad_networks"];
    if (!networks.isArray()) {
        if (error)
            *error = BRXRequestError::errorWithCode(7);
        return std::nullopt;
    }
    // Entries whose adapter cannot be used are logged in one line for the whole reply (the first
    // one's message, and how many more there are), however many a server sends.
    std::optional<std::string> firstUnusable;
    size_t unusable = 0;
    for (const pf::Value& entry : networks.array()) {
        // Non-dictionary entries are skipped without failing the reply.
        if (!entry.isDictionary())
            continue;
        pf::Error entryError;
        std::optional<BRXMAdNetworkConfig> network = BRXMAdNetworkConfig::initWithDictionary_error(entry, &entryError);
        if (network)
            c.adNetworkConfigs_.push_back(std::move(*network));
        // Error 8 marks an entry whose adapters cannot be used; it is counted here, and the entry
        // was already kept above.
        if (entryError.code == 8 && entryError.domain == BRXRequestError::kDomain) {
            if (unusable++ == 0)
                firstUnusable = entryError.localizedDescription();
        } else if (!network) {
            // Any other failure with no entry, such as a missing id, refuses the whole reply.
            if (error)
                *error = entryError;
            return std::nullopt;
        }
    }
    // Example: three unusable entries log the first message followed by "(2 more ad network
    // entries ...)".
    if (unusable == 1)
        BRXMacros::pubLog(*firstUnusable);
    else if (unusable > 1)
        BRXMacros::pubLog(pf::format("%@ (%lu more ad network entries of this mediation reply cannot be used either.)", *firstUnusable,
                                     (unsigned long)(unusable - 1)));
    return c;
}
