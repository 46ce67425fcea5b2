#include "net/json/NSString_JsonParsing.h"

#include "net/json/JsonParser.h"

#include <cstdio>

namespace NSString_JsonParsing {

std::optional<pf::Value> JSONValue(std::string_view text)
{
    JsonParser parser;
    std::optional<pf::Value> result = parser.objectWithString(text);
    if (!result)
        std::fprintf(stderr, "-JSONValue failed. Error is: %s\n", parser.error().c_str());
    return result;
}

} // namespace NSString_JsonParsing
