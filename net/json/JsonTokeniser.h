#pragma once

#include "net/json/JsonUTF8Stream.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

// The kinds of token the tokeniser returns.
enum JsonToken : int {
    JsonTokenError = -1,
    JsonTokenEOF = 0, // end of the available input
    JsonTokenArrayStart = 1,
    JsonTokenArrayEnd = 2,
    JsonTokenObjectStart = 3,
    JsonTokenObjectEnd = 4,
    JsonTokenSeparator = 5,
    JsonTokenKeyValueSeparator = 6,
    JsonTokenNumber = 7,
    JsonTokenString = 8,
    JsonTokenTrue = 9,
    JsonTokenFalse = 10,
    JsonTokenNull = 11,
};

// Splits appended UTF-8 bytes into JSON tokens. A token that the bytes so far do not complete is
// reported as the end of input and scanned again from its start once more bytes are appended.
class JsonTokeniser {
public:
    // The bytes are read in place until retainRemainingBytes, which must come before they go away.
    void appendData(const std::uint8_t* bytes, size_t length) { _stream.appendData(bytes, length); }
    void retainRemainingBytes() { _stream.retainRemainingBytes(); }

    // The next token's kind. A string token's text goes to `string`, a number token's value to
    // `number`.
    JsonToken getToken(std::string& string, pf::Value& number);

    const std::string& error() const { return _error; }

    // The value of a well-formed number token `text`: its sign, its digits (integer and fraction)
    // as one mantissa when they number 19 or fewer, and what the token holds. Integers of up to 18
    // digits are 64-bit integers; the rest are decimals, exact.
    static pf::Value numberValue(std::string_view text, bool negative, std::uint64_t mantissa, size_t digits, size_t fractionDigits,
                                 bool isFloat, bool hasExponent);

private:
    JsonToken match_length_retval(const char* keyword, size_t length, JsonToken token);
    JsonToken getStringToken(std::string& string);
    JsonToken getNumberToken(pf::Value& number);
    // Reads four hex digits after the read position into `unit`, leaving the position on the last.
    bool decodeHexQuad(char16_t& unit);
    JsonToken fail(std::string message);

    JsonUTF8Stream _stream;
    std::string _error;
};
