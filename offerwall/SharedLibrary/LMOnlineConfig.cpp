#include "offerwall/SharedLibrary/LMOnlineConfig.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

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
    pf::Dictionary config = sharedInstance()->config();
    const pf::Value* value = config.find(key);
    return value ? *value : pf::Value();
}

LMOnlineConfig::LMOnlineConfig()
{
    pf::Value stored = pf::UserDefaults::standardUserDefaults()->objectForKey(kUserDefaultKey);
    setConfig(stored.isDictionary() ? stored : pf::Value(pf::Dictionary()));
}

pf::Value LMOnlineConfig::propertyListPart(const pf::Value& value, const std::string& path)
{
    if (value.isNull() || (value.isString() && !pf::isValidUTF8(value.string()))) {
        pf::log("<ERROR>: [OnlineConfig] %@ cannot be kept and is left out", path);
        return pf::Value();
    }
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
            pf::Value item = propertyListPart(value.dictionary().get(key), path + "." + key);
            if (!item.isNull())
                kept.set(key, std::move(item));
        }
        return pf::Value(std::move(kept));
    }
    return value;
}

void LMOnlineConfig::setConfig(const pf::Value& config)
{
    if (!config.isDictionary())
        return;
    pf::Value kept = propertyListPart(config, "cfg");
    std::lock_guard lock(mutex_);
    if (hasConfig_ && kept.dictionary() == config_)
        return;
    config_ = kept.dictionary();
    hasConfig_ = true;
    auto defaults = pf::UserDefaults::standardUserDefaults();
    if (!defaults->setObject_forKey(kept, kUserDefaultKey) || !defaults->synchronize())
        pf::log("<ERROR>: [OnlineConfig] the configuration could not be stored");
}

pf::Dictionary LMOnlineConfig::config() const
{
    std::lock_guard lock(mutex_);
    return config_;
}
