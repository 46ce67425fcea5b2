/*
 * Parses text into a value tree with a fresh JsonParser. When there is no result, it logs the
 * parser's error message.
 */
#include "net/json/NSString_JsonParsing.h"

#include "net/json/JsonParser.h"

#include "platform/foundation/Log.h"

namespace NSString_JsonParsing {

std::optional<pf::Value> JSONValue(std::string_view text)
{
    JsonParser parser;
    std::optional<pf::Value> result = parser.objectWithString(text);
    if (!result)
        pf::log("-JSONValue failed. Error is: %@", parser.error());
    return result;
}

} // namespace NSString_JsonParsing
