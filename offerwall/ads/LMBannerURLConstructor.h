#pragma once

#include "platform/foundation/Value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The four banner URLs: the statistics report, the ad request, the display report and the click
// report. Each plaintext is a big-endian byte header and "&"-separated text items, enciphered in
// the banner family (LMEncipheredURL). The statistics report's items are chosen by the server's
// flag string ("cc" of an ad reply). Each URL is nothing while the application id has no
// 11-character form. Input dictionaries use the keys below.
class LMBannerURLConstructor {
public:
    static constexpr const char* kStatSavedDataKey = "kAdRequestURLStatParameterStatSavedDataKey"; // an archived LMLTrackingData
    static constexpr const char* kStatCIDCacheKey = "kAdRequestURLStatParameterCIDCacheKey";
    static constexpr const char* kRequestKeywordsKey = "kAdRequestURLRequestParameterKeywordsKey";
    static constexpr const char* kRequestContentSizeIdentifierKey = "kAdRequestURLRequestParameterContentSizeIdentifierKey";
    static constexpr const char* kRequestCounterKey = "kAdRequestURLRequestParameterCounterKey";
    static constexpr const char* kRequestTestingKey = "kAdRequestURLRequestParameterTestingKey";
    static constexpr const char* kDisplaySeedKey = "kAdRequestURLDisplayParameterRequestSeedKey";
    static constexpr const char* kDisplayEncryptedStringKey = "kAdRequestURLDisplayParameterEncryptedStringKey";
    static constexpr const char* kClickSeedKey = "kAdRequestURLClickParameterRequestSeedKey";
    static constexpr const char* kClickEncryptedStringKey = "kAdRequestURLClickParameterEncryptedStringKey";
    static constexpr const char* kClickDisplayTimestampKey = "kAdRequestURLClickParameterDisplayTimestampKey";
    static constexpr const char* kClickClickTimestampKey = "kAdRequestURLClickParameterClickTimestampKey";
    static constexpr const char* kClickFinishLoadFullScreenKey = "kAdRequestURLClickParameterFinishLoadFullScreenKey";
    static constexpr const char* kClickDismissFullScreenKey = "kAdRequestURLClickParameterDismisssFullScreenKey";
    static constexpr std::uint16_t kKitVersion = 481;

    std::optional<std::string> createBannerStatURL(const pf::Value& parameters) const;
    std::optional<std::string> createBannerRequestURL(const pf::Value& parameters) const;
    std::optional<std::string> createBannerDisplayAckURL(const pf::Value& parameters) const;
    std::optional<std::string> createBannerClickedAckURL(const pf::Value& parameters) const;

    // The flags of a flag string, lowest bit of its last character first (the string already cut
    // to its last 8 characters).
    static void _convertCIDCacheToArray_array(const std::string& cidCache, std::array<std::uint8_t, 32>& flags);
    // " | %@" for each keyword.
    static std::string _appendKeywords(const pf::Value& keywords);
    // The host app's version as the statistics and ad headers carry it.
    static std::uint16_t appVersionField();
    // Width and height of a content size identifier (1 to 5), in points.
    static std::pair<int, int> contentSize(int identifier);
};
