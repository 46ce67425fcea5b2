/*
 * Writes a value as compact JSON with a default-configured JsonWriter. When no text comes back, it
 * logs the writer's error message.
 */
#include "net/json/NSObject_JsonWriting.h"

#include "net/json/JsonWriter.h"

#include "platform/foundation/Log.h"

namespace NSObject_JsonWriting {

std::optional<std::string> JSONRepresentation(const pf::Value& value)
{
    JsonWriter writer;
    std::optional<std::string> result = writer.stringWithObject(value);
    if (!result)
        pf::log("-JSONRepresentation failed. Error is: %@", writer.error());
    return result;
}

} // namespace NSObject_JsonWriting
