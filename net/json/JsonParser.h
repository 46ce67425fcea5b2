#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Parses one whole JSON document (an array or an object) into a value tree. A failure gives no
// result and leaves its message in `error`; a later success does not clear it.
class JsonParser {
public:
    static constexpr const char* kErrorDomain = "org.tovinsgar.JsonParser.ErrorDomain";

    JsonParser() = default;

    // nullptr stands for no input at all.
    std::optional<pf::Value> objectWithString(const std::string* text);
    std::optional<pf::Value> objectWithString(std::string_view text);
    // As objectWithString; on failure also an error object in `error` (when given).
    std::optional<pf::Value> objectWithString_error(std::string_view text, pf::Error* error);
    // nullptr stands for no input at all.
    std::optional<pf::Value> objectWithData(const pf::Data* data);
    std::optional<pf::Value> objectWithData(const std::uint8_t* bytes, size_t length);

    std::uint32_t maxDepth() const { return _maxDepth; }
    void setMaxDepth(std::uint32_t maxDepth) { _maxDepth = maxDepth; }
    const std::string& error() const { return _error; }
    void setError(std::string error) { _error = std::move(error); }

private:
    std::optional<pf::Value> parseBytes(const std::uint8_t* bytes, size_t length);

    std::uint32_t _maxDepth = 32;
    std::string _error;
};
