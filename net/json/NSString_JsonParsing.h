#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string_view>

// JSON reading for strings.
namespace NSString_JsonParsing {

// The value tree of a JSON document (an array or an object); no result, and a log line with the
// reason, when the text is not one.
std::optional<pf::Value> JSONValue(std::string_view text);

} // namespace NSString_JsonParsing
