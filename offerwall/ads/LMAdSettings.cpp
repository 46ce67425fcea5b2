#include "offerwall/ads/LMAdSettings.h"

#include "platform/foundation/Bundle.h"

namespace LMAdSettings {

namespace {
std::string text(std::string_view key, const char* fallback)
{
    pf::Value value = pf::Bundle::mainBundle()->settingForKey(key);
    return value.isString() && !value.string().empty() ? value.string() : std::string(fallback);
}
std::int32_t number(std::string_view key, std::int32_t fallback)
{
    pf::Value value = pf::Bundle::mainBundle()->settingForKey(key);
    return value.isNumber() ? value.intValue() : fallback;
}
} // namespace

std::string statHost() { return pf::Bundle::mainBundle()->stringSetting("offerwallStatHost"); }
std::string adHost() { return pf::Bundle::mainBundle()->stringSetting("offerwallAdHost"); }
std::string wallHost() { return pf::Bundle::mainBundle()->stringSetting("offerwallWallHost"); }
std::string imageHost() { return pf::Bundle::mainBundle()->stringSetting("offerwallImageHost"); }

std::string bannerKitKey() { return text("offerwallBannerKitKey", "Yh6pDs2MvQ9eKt4C"); }
std::int32_t bannerPrime() { return number("offerwallBannerPrime", 104729); }
std::string wallKitKey() { return text("offerwallWallKitKey", "Wb8nFz3GjX7rPm5S"); }
std::int32_t wallPrime() { return number("offerwallWallPrime", 100019); }

} // namespace LMAdSettings
