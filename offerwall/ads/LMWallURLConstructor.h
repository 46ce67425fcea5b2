#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// The wall server's URLs: the init request of a wall kind, the effect report of an install or a
// show (salted with the init reply's seed and carrying its "e"), and the earned-points query. Each
// plaintext is the positional text of LMEncipheredURL in the wall family; each URL is nothing
// while the application id has no 11-character form. Input dictionaries use the keys below.
class LMWallURLConstructor {
public:
    static constexpr const char* kInitRequestCountKey = "kAdWallInitURLParameterRequestCountKey";
    static constexpr const char* kInitWallTypeKey = "kAdWallInitURLParameterWallTypeKey";
    static constexpr const char* kInitIsRewardedKey = "kAdWallInitURLParameterIsRewardedKey";
    static constexpr const char* kInitIsOpenDataKey = "kAdWallInitURLParameterIsOpenDataKey";
    static constexpr const char* kInstallSeedKey = "kAdWallInstallURLParameterRequestSeedKey";
    static constexpr const char* kInstallEncryptedStringKey = "kAdWallInstallURLParameterEncryptedStringKey";
    static constexpr const char* kInstallWadidKey = "kAdWallInstallURLParameterWadidKey";
    static constexpr const char* kInstallAppIdentifierKey = "kAdWallInstallURLParameterAppIdentifierKey";
    static constexpr const char* kInstallAdKeyKey = "kAdWallInstallURLParameterAdKeyKey";
    static constexpr const char* kQueryAccessKeyKey = "kAdWallQueryAccountURLParameterAccessKeyKey";

    std::optional<std::string> createWallInitRequestURL(const pf::Value& parameters) const;
    std::optional<std::string> createWallInstallRequestURL(const pf::Value& parameters) const { return createWallEffectRequestURL_type(parameters, 1); }
    std::optional<std::string> createWallShowRequestURL(const pf::Value& parameters) const { return createWallEffectRequestURL_type(parameters, 0); }
    // Type 1 install, 0 show.
    std::optional<std::string> createWallEffectRequestURL_type(const pf::Value& parameters, int type) const;
    std::optional<std::string> createWallQueryAccountRequestURL(const pf::Value& parameters) const;
};
