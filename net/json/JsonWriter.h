#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

// Writes a value tree (an array or a dictionary at the top) as JSON text, compact or laid out for
// reading. A failure gives no result and leaves its message in `error`.
class JsonWriter {
public:
    static constexpr const char* kErrorDomain = "org.tovinsgar.JsonWriter.ErrorDomain";

    std::optional<std::string> stringWithObject(const pf::Value& value);
    // As stringWithObject; on failure also an error object in `error` (when given).
    std::optional<std::string> stringWithObject_error(const pf::Value& value, pf::Error* error);
    std::optional<pf::Data> dataWithObject(const pf::Value& value);

    bool sortKeys() const { return _sortKeys; }
    void setSortKeys(bool sortKeys) { _sortKeys = sortKeys; }
    bool humanReadable() const { return _humanReadable; }
    void setHumanReadable(bool humanReadable) { _humanReadable = humanReadable; }
    std::uint32_t maxDepth() const { return _maxDepth; }
    void setMaxDepth(std::uint32_t maxDepth) { _maxDepth = maxDepth; }
    const std::string& error() const { return _error; }
    void setError(std::string error) { _error = std::move(error); }

private:
    std::uint32_t _maxDepth = 32;
    bool _sortKeys = false;
    bool _humanReadable = false;
    std::string _error;
};
