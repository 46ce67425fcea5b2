#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <mutex>
#include <string>

// The configuration dictionary the kit's launch reply carries ("cfg"), kept in the user defaults
// under "kLMOnlineConfigUserDefaultKey" so that it holds from the next start on. The user defaults
// hold property-list values only: nulls (and strings that are not UTF-8) are left out of what is
// kept, each with a log line, so the rest survives the restart. Any thread may use it.
class LMOnlineConfig {
public:
    static constexpr const char* kUserDefaultKey = "kLMOnlineConfigUserDefaultKey";

    static std::shared_ptr<LMOnlineConfig> sharedInstance();
    // Forgets the instance: the next use reads the user defaults again, as a new process would.
    static void resetSharedInstance();
    // The configuration's value for the key, or null.
    static pf::Value valueForKey(const std::string& key);

    LMOnlineConfig();

    // Ignored unless a dictionary other than the one held; otherwise kept and stored at once.
    void setConfig(const pf::Value& config);
    pf::Dictionary config() const;

    // The value without nulls and other values no property list holds (each logged under its path).
    static pf::Value propertyListPart(const pf::Value& value, const std::string& path);

private:
    mutable std::mutex mutex_;
    pf::Dictionary config_;
    bool hasConfig_ = false;
};
