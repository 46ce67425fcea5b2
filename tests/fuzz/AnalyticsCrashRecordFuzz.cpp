// Any crash-record file: a record is read or refused, and its context is always made.
#include "analytics/TallyCrash.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    auto record = TallyCrash::parseRecord(std::string_view(reinterpret_cast<const char*>(data), size));
    if (record)
        (void)TallyCrash::contextForRecord(*record);
    return 0;
}
