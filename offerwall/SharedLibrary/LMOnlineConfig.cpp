/*
 * Holds the online configuration dictionary, persisted in the user defaults under kUserDefaultKey.
 * The constructor reads it back; setConfig filters a new tree to what a property list can hold
 * before storing it. The defaults are written first, and the in-memory copy changes only when they
 * accept it. Two mutexes are used: one guards creating the shared instance, the other guards
 * config_ and hasConfig_.
 */
#include "offerwall/SharedLibrary/LMOnlineConfig.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>

namespace {

std::mutex instanceMutex;
std::shared_ptr<LMOnlineConfig>& instanceSlot()
{
    static std::shared_ptr<LMOnlineConfig> instance;
    return instance;
}

} // namespace

std::shared_ptr<LMOnlineConfig> LMOnlineConfig::sharedInstance()
{
    std::lock_guard lock(instanceMutex);
    if (!instanceSlot())
        instanceSlot() = std::make_shared<LMOnlineConfig>();
    return instanceSlot();
}

void LMOnlineConfig::resetSharedInstance()
{
    std::lock_guard lock(instanceMutex);
    instanceSlot().reset();
}

pf::Value LMOnlineConfig::valueForKey(const std::string& key)
{
    // Copies the whole dictionary under the lock, then looks up; a missing key gives a null Value.
    pf::Dictionary config = sharedInstance()->config();
    const pf::Value* value = config.find(key);
    return value ? *value : pf::Value();
}

LMOnlineConfig::LMOnlineConfig()
{
    pf::Value stored = pf::UserDefaults::standardUserDefaults()->objectForKey(kUserDefaultKey);
    // A stored value that is not a dictionary is replaced by an empty one. hasConfig_ is still
    // false here, so setConfig writes the value back.
    setConfig(stored.isDictionary() ? stored : pf::Value(pf::Dictionary()));
}

namespace {

// A printable form of a key for the log: control characters and NUL as \u escapes.
std::string printableKey(const std::string& key)
{
    std::string out;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

// Returns a copy with every scalar or key a property list cannot hold left out and logged with its
// path, such as cfg.ads[2]. Arrays and dictionaries are kept even when left empty. Logged array
// indices are those of the input, not of the shortened copy.
pf::Value LMOnlineConfig::propertyListPart(const pf::Value& value, const std::string& path)
{
    if (value.isArray()) {
        pf::Array kept;
        for (size_t i = 0; i < value.array().size(); ++i) {
            pf::Value item = propertyListPart(value.array()[i], path + "[" + std::to_string(i) + "]");
            if (!item.isNull())
                kept.push_back(std::move(item));
        }
        return pf::Value(std::move(kept));
    }
    if (value.isDictionary()) {
        pf::Dictionary kept;
        for (const std::string& key : value.dictionary().keys()) {
            const std::string itemPath = path + "." + printableKey(key);
            if (auto problem = pf::PropertyList::problemWithScalar(pf::Value(key))) {
                pf::log("<ERROR>: [OnlineConfig] the key of %@ cannot be kept and is left out (%@)", itemPath, *problem);
                continue;
            }
            pf::Value item = propertyListPart(value.dictionary().get(key), itemPath);
            if (!item.isNull())
                kept.set(key, std::move(item));
        }
        return pf::Value(std::move(kept));
    }
    if (auto problem = pf::PropertyList::problemWithScalar(value)) {
        pf::log("<ERROR>: [OnlineConfig] %@ cannot be kept and is left out (%@)", path, *problem);
        return pf::Value();
    }
    return value;
}

void LMOnlineConfig::setConfig(const pf::Value& config)
{
    if (!config.isDictionary())
        return;
    // Filtered outside the lock; only the comparison, store and assignment hold mutex_.
    pf::Value kept = propertyListPart(config, "cfg");
    std::lock_guard lock(mutex_);
    // An unchanged configuration is neither written again nor assigned.
    if (hasConfig_ && kept.dictionary() == config_)
        return;
    // What the defaults refuse (a tree nested deeper than a property list holds) is not kept in
    // memory either: the configuration held is always the one the next start reads.
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // On refusal, the held configuration stays; hasConfig_ is still set.
    if (!defaults->setObject_forKey(kept, kUserDefaultKey)) {
        pf::log("<ERROR>: [OnlineConfig] the configuration cannot be stored; the one held before stays");
        hasConfig_ = true;
        return;
    }
    config_ = kept.dictionary();
    hasConfig_ = true;
    // A failed synchronize leaves both the held and the stored configuration changed.
    if (!defaults->synchronize())
        pf::log("<ERROR>: [OnlineConfig] the configuration could not be written yet; it is written again later");
}

pf::Dictionary LMOnlineConfig::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}
