#pragma once

#include "analytics/TallyJsonBase.h"
#include "analytics/TallyJsonParserProtocol.h"

#include "platform/foundation/JsonTreeStacks.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The analytics kit's JSON reader: a recursive-descent scanner over the text's UTF-8 bytes (the text
// ends at its first NUL byte). Objects become dictionaries, arrays arrays, strings strings, every
// number an exact decimal, true and false booleans, null the null value. It tolerates a missing comma
// between two elements or members; it refuses trailing commas, leading zeros and leading plus signs.
// Failures leave nullopt and the trace of errors (innermost first) in errorTrace().
class TallyJsonParser : public TallyJsonBase, public TallyJsonParserProtocol {
public:
    // Any JSON value at the top level.
    std::optional<pf::Value> fragmentWithString(std::optional<std::string_view> text);
    // A dictionary or an array; another value fails with code 4.
    std::optional<pf::Value> objectWithString(std::optional<std::string_view> text) override;

    // The scanners, each reading from the cursor and leaving the value in `o`.
    bool scanValue(pf::Value& o);
    bool scanRestOfTrue(pf::Value& o);
    bool scanRestOfFalse(pf::Value& o);
    bool scanRestOfNull(pf::Value& o);
    bool scanRestOfArray(pf::Value& o);
    bool scanRestOfDictionary(pf::Value& o);
    bool scanRestOfString(std::string& o);
    bool scanUnicodeChar(char32_t& x);
    bool scanHexQuad(char16_t& x);
    bool scanNumber(pf::Value& o);
    // Skips white space and answers whether the text ends there.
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
    bool scanLiteralRest(std::string_view rest, const char* error);
    // A string after its opening quote: a plain one as it stands in the text, any other in the
    // string room of stacks_.
    bool scanString(std::string_view& string);

    // The containers being read, the string room and the tree's arena, kept between documents.
    pf::JsonTreeStacks stacks_;
    const char* c_ = nullptr; // the read position
    const char* end_ = nullptr; // the end of the text (its first NUL byte, or its last byte + 1)
};
