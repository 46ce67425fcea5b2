// Reads any bytes with the offer-wall kit's JSON toolkit, in its three forms, and writes what it reads.
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"

#include <cstdlib>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::cerr.rdbuf(nullptr); // the toolkit logs each failure it catches; the fuzzer's own output stays
    pf::Data bytes(data, data + size);
    pf::Error error;
    std::optional<pf::Value> values[] = {
        LMLJSONToolkit::objectWithJSONData_error(&bytes, &error),
        LMLJSONToolkit::dictionaryWithJSONData_error(&bytes, &error),
        LMLJSONToolkit::arrayWithJSONData_error(&bytes, &error),
    };
    for (const std::optional<pf::Value>& value : values) {
        if (!value)
            continue;
        // Everything the reader makes can be written.
        if (!LMLJSONToolkit::serializeObject(*value))
            std::abort();
    }
    return 0;
}
