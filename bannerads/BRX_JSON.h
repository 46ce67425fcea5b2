#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/JsonTreeStacks.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The banner-ad kit's JSON reader and writer in one object. The reader is a recursive-descent
// scanner over the text's UTF-8 bytes (the text ends at its first NUL byte): objects become
// dictionaries, arrays arrays, strings strings, numbers exact decimals, true and false booleans, null
// the null value. It accepts a missing comma between elements or members and refuses trailing commas,
// leading zeros and leading plus signs. The writer keeps dictionary order unless sortKeys is set and
// writes any value JSON has no form for as the JSON string of its description. Failures give
// nullopt and an error in "org.tovinsgar.JSON.ErrorDomain" (codes below), stored when a pointer is
// given. One object serves one call at a time.
class BRX_JSON {
public:
    static constexpr const char* kErrorDomain = "org.tovinsgar.JSON.ErrorDomain";
    // Nesting is never followed deeper than this, not even with maxDepth 0 (no limit) nor by the
    // writer, so that no document and no value tree can exhaust the stack.
    static constexpr std::uint32_t kNestingCeiling = 2048;

    BRX_JSON();

    std::optional<std::string> stringWithObject_error(const pf::Value& value, pf::Error* error);
    std::optional<std::string> stringWithFragment_error(const pf::Value& value, pf::Error* error);
    std::optional<std::string> stringWithObject_allowScalar_error(const pf::Value& value, bool allowScalar, pf::Error* error);

    // nullopt text stands for nil (error 12).
    std::optional<pf::Value> objectWithString_error(std::optional<std::string_view> text, pf::Error* error);
    std::optional<pf::Value> fragmentWithString_error(std::optional<std::string_view> text, pf::Error* error);
    std::optional<pf::Value> objectWithString_allowScalar_error(std::optional<std::string_view> text, bool allowScalar, pf::Error* error);

    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
    std::uint32_t maxDepth() const { return maxDepth_; }
    void setMaxDepth(std::uint32_t maxDepth) { maxDepth_ = maxDepth; }

    // Writer steps.
    bool appendValue_into_error(const pf::Value& value, std::string& json, pf::Error* error);
    bool appendArray_into_error(const pf::Array& array, std::string& json, pf::Error* error);
    bool appendDictionary_into_error(const pf::Dictionary& dictionary, std::string& json, pf::Error* error);
    bool appendString_into_error(std::string_view string, std::string& json, pf::Error* error);
    std::string indent() const;

    // Reader steps, each from the cursor.
    bool scanValue_error(pf::Value& o, pf::Error* error);
    bool scanRestOfTrue_error(pf::Value& o, pf::Error* error);
    bool scanRestOfFalse_error(pf::Value& o, pf::Error* error);
    bool scanRestOfNull_error(pf::Value& o, pf::Error* error);
    bool scanRestOfArray_error(pf::Value& o, pf::Error* error);
    bool scanRestOfDictionary_error(pf::Value& o, pf::Error* error);
    bool scanRestOfString_error(std::string& o, pf::Error* error);
    bool scanUnicodeChar_error(std::string& o, pf::Error* error);
    bool scanHexQuad_error(char16_t& x, pf::Error* error);
    bool scanNumber_error(pf::Value& o, pf::Error* error);
    bool scanIsAtEnd();

private:
    char peek() const { return c_ < end_ ? *c_ : '\0'; }
    bool startsContainer() const { return peek() == '[' || peek() == '{'; }
    // Steps past spaces, tabs, line ends, vertical tabs and form feeds.
    void skipWhitespace()
    {
        while (c_ < end_ && (*c_ == ' ' || (*c_ >= '\t' && *c_ <= '\r')))
            ++c_;
    }
    bool scanLiteralRest(std::string_view rest, const char* message, pf::Error* error);
    bool enterLevel(pf::Error* error);
    // A string after its opening quote: a plain one as it stands in the text, any other in the
    // string room of stacks_.
    bool scanString(std::string_view& string, pf::Error* error);

    std::atomic<bool> humanReadable_ { false };
    std::atomic<bool> sortKeys_ { false };
    std::atomic<std::uint32_t> maxDepth_ { 0 };
    std::uint32_t depth_ = 0;
    // The containers being read, the string room and the tree's arena, kept between documents.
    pf::JsonTreeStacks stacks_;
    const char* c_ = nullptr; // the reader's cursor
    const char* end_ = nullptr; // the end of the text (its first NUL byte, or its last byte + 1)
};
