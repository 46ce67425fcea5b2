// Reads any bytes with the analytics kit's JSON parser; what it reads must write and read back the same.
#include "analytics/TallyJSON.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    TallyJSON json;
    json.setMaxDepth(size % 2 ? 0 : 512);
    std::optional<pf::Value> value = json.fragmentWithString_error(std::string_view(reinterpret_cast<const char*>(data), size), nullptr);
    if (!value)
        return 0;
    std::optional<std::string> text = json.stringWithFragment_error(*value, nullptr);
    if (!text)
        std::abort();
    std::optional<pf::Value> again = json.fragmentWithString_error(*text, nullptr);
    if (!again || !(*again == *value))
        std::abort();
    return 0;
}
