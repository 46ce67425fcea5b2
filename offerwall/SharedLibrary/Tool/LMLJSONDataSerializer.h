#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <string_view>

// Writes values as compact JSON bytes for the offer-wall kit. Strings escape the backslash, the double
// quote, the slash and the five common control characters; other characters are written as they are.
// Booleans are true and false, other numbers their decimal text; data is written as the string its
// bytes spell in UTF-8. A value JSON cannot hold (a date), data that is not UTF-8 or a tree nested
// deeper than kMaxNesting throws std::runtime_error.
class LMLJSONDataSerializer {
public:
    static constexpr int kMaxNesting = 2048;

    static std::shared_ptr<LMLJSONDataSerializer> serializer();

    pf::Data serializeObject(const pf::Value& object);
    pf::Data serializeNull(const pf::Value& null);
    pf::Data serializeNumber(const pf::Value& number);
    pf::Data serializeString(std::string_view string);
    pf::Data serializeArray(const pf::Array& array);
    pf::Data serializeDictionary(const pf::Dictionary& dictionary);

private:
    void append(const pf::Value& object, pf::Data& out, int depth);
    void appendString(std::string_view string, pf::Data& out);
};
