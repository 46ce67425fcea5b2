// Any cache file: what is kept is only arrays of dictionaries under the five record kinds.
#include "analytics/TallyInternal.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    pf::Dictionary body = TallyInternal::bodyFromCacheFileData(pf::Data(data, data + size));
    for (const auto& [key, value] : body) {
        if (key != "launch" && key != "terminate" && key != "event" && key != "ekv" && key != "error")
            std::abort();
        if (!value.isArray() || value.array().empty())
            std::abort();
        for (const pf::Value& record : value.array())
            if (!record.isDictionary())
                std::abort();
    }
    return 0;
}
