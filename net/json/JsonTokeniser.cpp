/*
 * Turns buffered UTF-8 bytes into JSON tokens one at a time. getToken skips white space, peeks at
 * the first character and hands strings, numbers and keywords to their own scanners, which read on
 * through the stream. A scanner that runs out of bytes returns JsonTokenEOF, and getToken then
 * moves the read position back to the token's start so that the next call, after more data is
 * appended, scans it again from the beginning. Errors go through fail, which keeps the message for
 * error() and returns JsonTokenError. numberValue is shared with JsonTreeReader, so both readers
 * build the same value from the same number text.
 */
#include "net/json/JsonTokeniser.h"

#include "net/json/JsonUTF8.h"

#include <cstdio>

namespace {
// Compares UTF-16 units; JsonTreeReader has its own version of this test for bytes.
bool isDigit(char16_t ch) { return ch >= '0' && ch <= '9'; }

using JsonUTF8::isHighSurrogate;
using JsonUTF8::isLowSurrogate;

// Decimal text as the number token spells it; a fraction without integer digits ("-.5") gets its 0.
pf::Decimal decimalFromToken(std::string_view text)
{
    // Example: "-.5e1" is parsed as "-0.5e1". Text that fails to parse gives a default-constructed
    // Decimal.
    if (text.size() > 1 && text[0] == '-' && text[1] == '.')
        return pf::Decimal::parse("-0" + std::string(text.substr(1))).value_or(pf::Decimal());
    return pf::Decimal::parse(text).value_or(pf::Decimal());
}
} // namespace

JsonToken JsonTokeniser::fail(std::string message)
{
    // The message stays in place until the next failure; nothing here clears it when a later token
    // succeeds.
    _error = std::move(message);
    return JsonTokenError;
}

JsonToken JsonTokeniser::getToken(std::string& string, pf::Value& number)
{
    _stream.skipWhitespace();
    char16_t ch;
    if (!_stream.getUnichar(ch))
        return JsonTokenEOF;
    // Taken after the white space, so an incomplete token is scanned again from its first
    // character but the white space is not.
    size_t tokenStart = _stream.index();
    JsonToken token;
    // getUnichar reads the character at the read position without moving past it, so each
    // single-character case steps over it with skip.
    switch (ch) {
    case '[': token = JsonTokenArrayStart; _stream.skip(); break;
    case ']': token = JsonTokenArrayEnd; _stream.skip(); break;
    case '{': token = JsonTokenObjectStart; _stream.skip(); break;
    case '}': token = JsonTokenObjectEnd; _stream.skip(); break;
    case ',': token = JsonTokenSeparator; _stream.skip(); break;
    case ':': token = JsonTokenKeyValueSeparator; _stream.skip(); break;
    case 't': token = match_length_retval("true", 4, JsonTokenTrue); break;
    case 'f': token = match_length_retval("false", 5, JsonTokenFalse); break;
    case 'n': token = match_length_retval("null", 4, JsonTokenNull); break;
    case '"': token = getStringToken(string); break;
    case '+': token = fail("Leading + is illegal in number"); break;
    default:
        if (ch == '-' || isDigit(ch)) {
            token = getNumberToken(number);
        } else {
            // A byte of 0x80 and up is no character of its own; the message shows U+FFFD for it.
            std::string message = "Illegal start of token [";
            if (ch < 0x80)
                message += static_cast<char>(ch);
            else
                JsonUTF8::appendCodePoint(message, 0xFFFD);
            token = fail(message + "]");
        }
        break;
    }
    // Only EOF rewinds. An error leaves the position where the scan stopped, and a complete token
    // leaves it just past its last character.
    if (token == JsonTokenEOF)
        _stream.setIndex(tokenStart);
    return token;
}

JsonToken JsonTokeniser::match_length_retval(const char* keyword, size_t length, JsonToken token)
{
    // If fewer bytes remain than the whole keyword, the result is EOF even when the bytes present
    // already differ. For example, "tr" at the end of the data waits for more, and the full length
    // is compared once it is there.
    if (!_stream.haveRemainingCharacters(length))
        return JsonTokenEOF;
    if (!_stream.skipCharacters_length(keyword, length)) {
        char message[64];
        // %.1s prints only the keyword's first character, so for "false" the message is Expected
        // 'false' after initial 'f'.
        std::snprintf(message, sizeof message, "Expected '%s' after initial '%.1s'", keyword, keyword);
        return fail(message);
    }
    return token;
}

bool JsonTokeniser::decodeHexQuad(char16_t& unit)
{
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        char16_t ch;
        if (!_stream.getNextUnichar(ch))
            return false;
        int digit = JsonUTF8::hexDigitValue(ch);
        if (digit < 0)
            return false;
        value = value * 16 + unsigned(digit);
    }
    unit = static_cast<char16_t>(value);
    return true;
}

JsonToken JsonTokeniser::getStringToken(std::string& string)
{
    std::string accumulated;
    bool first = true;
    for (;;) {
        // The first pass steps past the opening quote; each later pass steps past the last
        // character of the escape just decoded.
        _stream.skip();
        const char* fragment;
        size_t fragmentLength;
        bool valid;
        // No delimiter among the buffered bytes yet, so the result is EOF and getToken rescans
        // from the opening quote.
        if (!_stream.getRetainedStringFragment(fragment, fragmentLength, valid))
            return JsonTokenEOF;
        if (!valid)
            return fail("Broken Unicode encoding");
        char16_t stop = 0;
        // Peeks at the delimiter that ended the fragment: a quote, a backslash or a control
        // character.
        _stream.getUnichar(stop);
        if (first && stop == '"') {
            // The common case: a string without escapes is its one fragment.
            string.assign(fragment, fragmentLength);
            _stream.skip();
            return JsonTokenString;
        }
        first = false;
        // Escaped strings are built in a local buffer, so `string` is written only when the whole
        // string succeeds.
        accumulated.append(fragment, fragmentLength);
        if (stop < 0x20) {
            char message[48];
            std::snprintf(message, sizeof message, "Unescaped control character [0x%02X]", unsigned(stop));
            return fail(message);
        }
        if (stop == '"') {
            string = std::move(accumulated);
            _stream.skip();
            return JsonTokenString;
        }
        // A backslash: an escape sequence.
        char16_t ch;
        if (!_stream.getNextUnichar(ch))
            return JsonTokenEOF;
        switch (ch) {
        case 'u': {
            if (!_stream.haveRemainingCharacters(5))
                return JsonTokenEOF;
            char16_t unit;
            if (!decodeHexQuad(unit))
                return fail("Invalid hex quad");
            if (isHighSurrogate(unit)) {
                // The low half must follow as a second escape: six more bytes are needed to tell.
                if (!_stream.haveRemainingCharacters(7))
                    return JsonTokenEOF;
                char16_t backslash = 0, u = 0;
                _stream.getNextUnichar(backslash);
                _stream.getNextUnichar(u);
                char16_t low;
                if (backslash != '\\' || u != 'u' || !decodeHexQuad(low))
                    return fail("Missing low character in surrogate pair");
                if (!isLowSurrogate(low))
                    return fail("Invalid low character in surrogate pair");
                JsonUTF8::appendCodePoint(accumulated, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            } else if (isLowSurrogate(unit)) {
                // A low unit with no high unit before it is rejected.
                return fail("Invalid high character in surrogate pair");
            } else {
                JsonUTF8::appendCodePoint(accumulated, unit);
            }
            break;
        }
        case '"':
        case '\\':
        case '/': accumulated += static_cast<char>(ch); break;
        case 'b': accumulated += '\b'; break;
        case 'f': accumulated += '\f'; break;
        case 'n': accumulated += '\n'; break;
        case 'r': accumulated += '\r'; break;
        case 't': accumulated += '\t'; break;
        default: return fail("Illegal escape character");
        }
    }
}

pf::Value JsonTokeniser::numberValue(std::string_view text, bool negative, std::uint64_t mantissa, size_t digits, size_t fractionDigits,
                                     bool isFloat, bool hasExponent)
{
    // Every digit is in the mantissa (at most 19 digits fit 64 bits).
    if (isFloat && !hasExponent && digits <= 19)
        return pf::Value::decimalFromParts(negative, mantissa, -static_cast<std::int64_t>(fractionDigits));
    // Other decimals are made from the token's own text: exact for any number of digits, and for
    // any exponent (a 16-bit exponent would wrap around).
    if (digits >= 19 || isFloat || hasExponent)
        return pf::Value(decimalFromToken(text));
    // Example: "-42" becomes -42 as a long long. Any 19-digit integer has already gone to the
    // decimal branch, since some 19-digit values lie outside the signed 64-bit range.
    if (negative)
        return pf::Value(-static_cast<long long>(mantissa));
    return pf::Value(static_cast<unsigned long long>(mantissa));
}

JsonToken JsonTokeniser::getNumberToken(pf::Value& number)
{
    // Marks the start of the text handed to numberValue, sign included.
    size_t numberStart = _stream.index();
    char16_t ch = 0;
    _stream.getUnichar(ch);
    bool isNegative = false;
    if (ch == '-') {
        isNegative = true;
        if (!_stream.getNextUnichar(ch))
            return JsonTokenEOF;
    }
    std::uint64_t mantissa = 0;
    size_t digits = 0;
    // A leading zero counts as a digit but adds nothing to the mantissa. A digit straight after it
    // is an error, so "01" fails while "0.5" goes on to the fraction.
    if (ch == '0') {
        ++digits;
        if (!_stream.getNextUnichar(ch))
            return JsonTokenEOF;
        if (isDigit(ch))
            return fail("Leading zero is illegal in number");
    }
    while (isDigit(ch)) {
        // The mantissa wraps after 19 digits; numberValue then builds the value from the text
        // instead.
        mantissa = mantissa * 10 + (ch - '0');
        ++digits;
        // Running out of bytes returns EOF even after a number that looks complete, such as "12"
        // at the end of the data, because only a following character shows that the number has
        // ended.
        if (!_stream.getNextUnichar(ch))
            return JsonTokenEOF;
    }
    bool isFloat = false;
    size_t fractionDigits = 0;
    if (ch == '.') {
        isFloat = true;
        if (!_stream.getNextUnichar(ch))
            return JsonTokenEOF;
        while (isDigit(ch)) {
            // Fraction digits join the same mantissa. For "1.25" the result is mantissa 125,
            // digits 3 and fractionDigits 2.
            mantissa = mantissa * 10 + (ch - '0');
            ++digits;
            ++fractionDigits;
            if (!_stream.getNextUnichar(ch))
                return JsonTokenEOF;
        }
        if (fractionDigits == 0)
            return fail("No digits after decimal point");
    }
    bool hasExponent = false;
    if (ch == 'e' || ch == 'E') {
        hasExponent = true;
        if (!_stream.getNextUnichar(ch))
            return JsonTokenEOF;
        if (ch == '-' || ch == '+') {
            if (!_stream.getNextUnichar(ch))
                return JsonTokenEOF;
        }
        // Exponent digits are only counted; numberValue takes the exponent's value from the text.
        size_t exponentDigits = 0;
        while (isDigit(ch)) {
            ++exponentDigits;
            if (!_stream.getNextUnichar(ch))
                return JsonTokenEOF;
        }
        if (exponentDigits == 0)
            return fail("No digits in exponent");
    }
    // Reached when a minus has neither integer nor fraction digits, as in "-x" or "-e5". "-.5"
    // counts its fraction digit as a digit and passes.
    if (digits == 0 && isNegative)
        return fail("No digits after initial minus");

    // The range stops before the character that ended the number, which stays unread for the next
    // token.
    number = numberValue(_stream.stringWithRange(numberStart, _stream.index() - numberStart), isNegative, mantissa, digits, fractionDigits,
                         isFloat, hasExponent);
    return JsonTokenNumber;
}
