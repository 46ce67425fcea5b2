#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>

class LMLJSONScanner;

// Reads JSON data with the offer-wall kit's scanner. What follows the value is not looked at.
// Missing (null) or empty data gives the error -1 of "LMLJSONDeserializerErrorDomain".
class LMLJSONDeserializer {
public:
    static constexpr const char* kErrorDomain = "LMLJSONDeserializerErrorDomain";

    static std::shared_ptr<LMLJSONDeserializer> deserializer();

    // Numbers no double holds exactly are read as exact decimals (LMLJSONScanner::setKeepsExactNumbers).
    void setKeepsExactNumbers(bool keeps) { keepsExactNumbers_ = keeps; }

    // Any value; nullopt for null (without an error) or on failure (with one).
    std::optional<pf::Value> deserialize_error(const pf::Data* data, pf::Error* error);
    // The first dictionary (array) in the data, skipping what comes before its opening bracket.
    std::optional<pf::Value> deserializeAsDictionary_error(const pf::Data* data, pf::Error* error);
    std::optional<pf::Value> deserializeAsArray_error(const pf::Data* data, pf::Error* error);

private:
    std::unique_ptr<LMLJSONScanner> scannerFor(const pf::Data* data, pf::Error* error) const;

    bool keepsExactNumbers_ = false;
};
