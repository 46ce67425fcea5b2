// A mediation configuration as the ad server sends it (JSON text).
#include "bannerads/BRXMacros.h"
#include "bannerads/mediation/BRXMConfig.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<pf::Value> config = BRXMacros::readJsonIntoDictionary(std::string_view(reinterpret_cast<const char*>(data), size));
    // When reading the text gives no value, this input ends here.
    if (!config)
        return 0;
    pf::Error error;
    // A refused config only fills in error. For an accepted one, each network's description is
    // built and thrown away, so every entry gets formatted.
    if (auto parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("unit", *config, &error))
        for (const auto& network : parsed->adNetworkConfigs())
            (void)network.description();
    return 0;
}
