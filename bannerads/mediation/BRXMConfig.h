#pragma once

#include "bannerads/BRXAdSize.h"
#include "bannerads/mediation/BRXMAdapterRegistry.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

// One ad network of a mediation configuration.
class BRXMAdNetworkConfig {
public:
    // None (with error 7) without a usable "id"; an entry whose adapters are all missing or outdated
    // is returned without adapter, with error 8 set.
    static std::optional<BRXMAdNetworkConfig> initWithDictionary_error(const pf::Value& dictionary, pf::Error* error);

    const std::string& nid() const { return nid_; }
    const pf::Dictionary& credentials() const { return credentials_; }
    const std::vector<std::string>& adapterList() const { return adapterList_; }
    // The registered adapter the entry uses (the first usable name), if any.
    const std::optional<std::string>& adapterClass() const { return adapterClass_; }
    const pf::Value& allocationId() const { return allocationId_; }
    const std::optional<pf::Value>& impressionURLs() const { return impressionURLs_; }
    std::optional<std::string> pubId() const;
    std::string description() const;

private:
    std::string nid_;
    pf::Dictionary credentials_;
    std::vector<std::string> adapterList_;
    std::optional<std::string> adapterClass_;
    pf::Value allocationId_;
    std::optional<pf::Value> impressionURLs_;
};

// A mediation configuration as the ad server sends it.
class BRXMConfig {
public:
    // None, with the error, when the configuration is refused (no "ad_networks" array, a bad id).
    static std::optional<BRXMConfig> initWithAppKey_configDict_errorReturn(const std::string& appKey, const pf::Value& config, pf::Error* error);
    static bool intVal_numberOrString(long long* out, const pf::Value& value);
    static BRXAdType adTypeFromString(const pf::Value& text);
    static BRXAdType peekAdTypeFromConfig(const pf::Value& config) { return adTypeFromString(config["ad_type"]); }

    const std::string& appKey() const { return appKey_; }
    const BRXAdType& adType() const { return adType_; }
    const std::optional<std::string>& qdata() const { return qdata_; }
    void setQdata(std::optional<std::string> q) { qdata_ = std::move(q); }
    const std::vector<BRXMAdNetworkConfig>& adNetworkConfigs() const { return adNetworkConfigs_; }
    double refreshInterval() const { return refreshInterval_; }
    double adNetworkTimeout() const { return adNetworkTimeout_; }
    int bannerAnimationType() const { return bannerAnimationType_; }
    const std::optional<pf::Value>& impressionUrls() const { return impressionUrls_; }
    const std::optional<pf::Value>& clickUrls() const { return clickUrls_; }
    const std::optional<pf::Value>& noFillUrls() const { return noFillUrls_; }

private:
    explicit BRXMConfig(std::string appKey) : appKey_(std::move(appKey)), adType_(kBRXAdSizeInvalid) { }
    void parseSettingsConfig(const pf::Value& settings);

    std::string appKey_;
    BRXAdType adType_;
    std::optional<std::string> qdata_;
    std::vector<BRXMAdNetworkConfig> adNetworkConfigs_;
    double refreshInterval_ = 0;
    double adNetworkTimeout_ = 10.0;
    int bannerAnimationType_ = 8;
    std::optional<pf::Value> impressionUrls_, clickUrls_, noFillUrls_;
};
