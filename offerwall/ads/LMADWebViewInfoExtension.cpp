#include "offerwall/ads/LMADWebViewInfoExtension.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/ads/LMDevConfiguration.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<const char*, 3> kFacts = { "sdkv", "lmappid", "inappstore" };

std::string fact(const std::string& name)
{
    if (name == "sdkv")
        return LMADWebViewInfoExtension::kSDKVersion;
    if (name == "lmappid")
        return LMDevConfiguration::appID().value_or("");
    return LMDevConfiguration::useInAppStore() && LMLDeviceInfo::systemMainVersion() >= 6 ? "1" : "0";
}

} // namespace

void LMADWebViewInfoExtension::addInfosToDict(pf::Dictionary& infos)
{
    for (const char* name : kFacts)
        infos.set(name, pf::Value(fact(name)));
}

std::optional<std::string> LMADWebViewInfoExtension::action(const std::string& command)
{
    for (const char* name : kFacts)
        if (command == name)
            return fact(command);
    return std::nullopt;
}
