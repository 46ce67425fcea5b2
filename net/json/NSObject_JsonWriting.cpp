#include "net/json/NSObject_JsonWriting.h"

#include "net/json/JsonWriter.h"

#include <cstdio>

namespace NSObject_JsonWriting {

std::optional<std::string> JSONRepresentation(const pf::Value& value)
{
    JsonWriter writer;
    std::optional<std::string> result = writer.stringWithObject(value);
    if (!result)
        std::fprintf(stderr, "-JSONRepresentation failed. Error is: %s\n", writer.error().c_str());
    return result;
}

} // namespace NSObject_JsonWriting
