#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

// One advertised app the kit watches for: after the user was sent to install it, it counts as
// installed once the app's URL scheme can be opened. Archived as "LMURIDetectData" with the keys
// "uri" and "bid" (only when set), "id", "pd" and "begin".
class LMURIDetectData {
public:
    static constexpr const char* kClassName = "LMURIDetectData";
    static constexpr double kLifetime = 86400.0;

    // Nothing unless both are numbers; begins now.
    static std::shared_ptr<LMURIDetectData> initWithADID_productID(const pf::Value& adid, const pf::Value& prodID);

    // Whether the app is on the device: its URL scheme can be opened. Without a scheme the answer is
    // NO (there is no lookup of installed apps by bundle identifier here).
    bool exist() const;
    // Only records with a URL scheme can be tested.
    bool canDetect() const;
    // Untestable, or older than a day.
    bool isOutDate() const;
    bool sameAs(const LMURIDetectData& other) const;
    pf::Value toDictionary() const;
    std::string description() const { return toDictionary().description(); }

    pf::Value encode() const;
    // Nothing (logged) for anything but a record of this class with numbers under "id" and "pd".
    static std::shared_ptr<LMURIDetectData> decode(const pf::Value& value);
    static const std::set<std::string>& archiveClasses();

    std::optional<std::string> URI;
    pf::Value adid;
    pf::Value prodID;
    double beginTime = 0; // seconds since 1970
    std::optional<std::string> identifier;
};
