// Query parsing, store links and ids, colour texts and percent re-escaping on arbitrary text: no
// crash, and the results keep their promises.
#include "offerwall/SharedLibrary/Tool/LMLNetworkToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLUtilToolkit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto query = LMLNetworkToolkit::parseURLQuery(text))
        for (const auto& [key, value] : *query)
            if (key.empty())
                std::abort();
    if (auto id = LMLNetworkToolkit::extractAppStoreID(text); id && *id < 0)
        std::abort();
    LMLNetworkToolkit::isAppStoreLink(text);
    if (auto color = LMLUtilToolkit::colorFromARGBString(text)) {
        if (color->a < 0 || color->a > 1 || color->r < 0 || color->r > 1)
            std::abort();
        if (LMLUtilToolkit::ARGBStringFromColor(*color).size() != 9)
            std::abort();
    }
    if (auto encoded = LMLNetworkToolkit::encodeURLStringSavely(text)) {
        // Escaping again what was escaped once changes nothing.
        auto twice = LMLNetworkToolkit::encodeURLStringSavely(*encoded);
        if (!twice || *twice != *encoded)
            std::abort();
    }
    return 0;
}
