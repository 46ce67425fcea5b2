#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// JSON writing for value trees.
namespace NSObject_JsonWriting {

// The compact JSON text of an array or dictionary; no result, and a log line with the reason, when
// the value cannot be written.
std::optional<std::string> JSONRepresentation(const pf::Value& value);

} // namespace NSObject_JsonWriting
