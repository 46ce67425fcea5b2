// Reads any bytes with the banner-ad kit's JSON reader; what it reads must write and read back the same.
#include "bannerads/BRX_JSON.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    BRX_JSON json;
    json.setMaxDepth(size % 2 ? 0 : 512);
    json.setHumanReadable(size % 3 == 0);
    pf::Error error;
    std::optional<pf::Value> value = json.fragmentWithString_error(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!value)
        return 0;
    std::optional<std::string> text = json.stringWithFragment_error(*value, &error);
    if (!text)
        std::abort();
    std::optional<pf::Value> again = json.fragmentWithString_error(*text, &error);
    if (!again || !(*again == *value))
        std::abort();
    return 0;
}
