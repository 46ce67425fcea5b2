#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

// The offer-wall kit's way into its JSON reader and writer. Each operation guards its work: a failure
// thrown below is logged as "<ERROR>: " and its description, and the operation gives nullopt without
// touching the error out-parameter. Reader failures come back through the error out-parameter.
class LMLJSONToolkit {
public:
    static std::optional<pf::Value> objectWithJSONData_error(const pf::Data* data, pf::Error* error);
    static std::optional<pf::Value> arrayWithJSONData_error(const pf::Data* data, pf::Error* error);
    static std::optional<pf::Value> dictionaryWithJSONData_error(const pf::Data* data, pf::Error* error);
    // The same, a number no double holds exactly read as the exact decimal it writes (ids told
    // apart by all their digits).
    static std::optional<pf::Value> dictionaryWithExactNumbersFromJSONData_error(const pf::Data* data, pf::Error* error);
    static std::optional<std::string> serializeObject(const pf::Value& object);
    static std::optional<std::string> serializeArray(const pf::Array& array);
    static std::optional<std::string> serializeDictionary(const pf::Dictionary& dictionary);
};
