#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <string>

// The configuration dictionary the kit's launch reply carries ("cfg"), kept in the user defaults
// under "kLMOnlineConfigUserDefaultKey" so that it holds from the next start on; what is held is
// always what the next start reads. The user defaults hold property-list values only: nulls, and
// keys or strings that hold a NUL character or are not UTF-8, are left out of what is kept, each
// with a log line, so the rest survives the restart (control characters are kept). A configuration
// the defaults refuse whole (nested deeper than a property list holds) is logged and the one held
// before stays. Any thread may use it.
class LMOnlineConfig {
public:
    static constexpr const char* kUserDefaultKey = "kLMOnlineConfigUserDefaultKey";

    static std::shared_ptr<LMOnlineConfig> sharedInstance();
    // Forgets the instance: the next use reads the user defaults again, as a new process would.
    static void resetSharedInstance();
    // The configuration's value for the key, or null.
    static pf::Value valueForKey(const std::string& key);

    LMOnlineConfig();

    // Ignored unless a dictionary other than the one held; otherwise kept and stored at once (what
    // the defaults refuse is not kept either).
    void setConfig(const pf::Value& config);
    pf::Dictionary config() const;

    // The value without nulls, entries whose key no property list holds and other values no property
    // list holds (each logged under its path).
    static pf::Value propertyListPart(const pf::Value& value, const std::string& path);

private:
    mutable std::mutex mutex_;
    pf::Dictionary config_;
    bool hasConfig_ = false;
};
