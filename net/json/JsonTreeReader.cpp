/*
 * Parses a whole JSON document held in memory in one pass, moving a byte pointer through it with
 * no tokens in between. read requires a container at the start, and readValue then dispatches on
 * the first byte to readArray, readObject or readScalar. Containers push their elements and
 * members onto _stacks between a mark taken before entering and the build call after the closing
 * bracket. Strings without escapes stay as views into the input, while escaped ones are built in
 * the string room of the stacks. Any failure simply returns false up the chain, and read answers
 * nullopt.
 */
#include "net/json/JsonTreeReader.h"

#include "net/json/JsonTokeniser.h"
#include "net/json/JsonUTF8.h"
#include "platform/foundation/JsonStringScan.h"

#include <cstring>
#include <iterator>

namespace {
bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

using JsonUTF8::isHighSurrogate;
using JsonUTF8::isLowSurrogate;
} // namespace

std::optional<pf::Value> JsonTreeReader::read(const std::uint8_t* bytes, size_t length)
{
    // All position and depth state is reset on each call, so a reader that failed partway through,
    // with _depth still raised, can be used again.
    _at = bytes;
    _end = bytes + length;
    _depth = 0;
    // begin and end bracket this document's use of _stacks; end is called even when reading
    // failed.
    _stacks.begin();
    skipWhitespace();
    // Only a container may begin the document.
    if (_at == _end || (*_at != '[' && *_at != '{'))
        return std::nullopt;
    pf::Value value;
    bool read = readValue(value);
    skipWhitespace();
    _stacks.end();
    // Anything other than white space after the top container, as in "[1] x", rejects the
    // document.
    if (!read || _at != _end)
        return std::nullopt;
    return value;
}

bool JsonTreeReader::readValue(pf::Value& value)
{
    if (_at == _end)
        return false;
    switch (*_at) {
    case '[': return readArray(value);
    case '{': return readObject(value);
    default: return readScalar(value);
    }
}

bool JsonTreeReader::readElement()
{
    if (_at == _end)
        return false;
    if (*_at == '"') {
        std::string_view string;
        if (!readString(string))
            return false;
        _stacks.pushElement(pf::Value(string));
        return true;
    }
    // A string element is pushed directly; any other value goes to _stacks.readElement, with a
    // flag saying whether it starts a container and readValue as the callback.
    return _stacks.readElement(*_at == '[' || *_at == '{', [this](pf::Value& value) { return readValue(value); });
}

bool JsonTreeReader::readScalar(pf::Value& value)
{
    switch (*_at) {
    case '"': {
        std::string_view string;
        if (!readString(string))
            return false;
        value = pf::Value(string);
        return true;
    }
    case 't':
        if (!readLiteral("true", 4))
            return false;
        value = pf::Value(true);
        return true;
    case 'f':
        if (!readLiteral("false", 5))
            return false;
        value = pf::Value(false);
        return true;
    case 'n':
        if (!readLiteral("null", 4))
            return false;
        value = pf::Value();
        return true;
    default: return readNumber(value);
    }
}

bool JsonTreeReader::enter(std::uint8_t close, bool& closed)
{
    // The limit is checked before incrementing. With maxDepth 2, "[[[]]]" fails at the third
    // bracket.
    if (_depth >= _maxDepth)
        return false;
    ++_depth;
    ++_at;
    skipWhitespace();
    // An empty container such as "[ ]" is closed here, so the loop in readArray or readObject
    // never runs.
    closed = _at < _end && *_at == close;
    if (closed)
        ++_at;
    return true;
}

bool JsonTreeReader::separator(std::uint8_t close, bool& closed)
{
    skipWhitespace();
    if (_at == _end || (*_at != close && *_at != ','))
        return false;
    // Steps past the comma or the bracket. In an object, a trailing comma as in {"a":1,} then
    // fails at the key check, which needs a quote.
    closed = *_at++ == close;
    skipWhitespace();
    return true;
}

bool JsonTreeReader::readArray(pf::Value& value)
{
    // The mark is taken before entering, and array(first) builds the array from what was pushed
    // above it.
    const size_t first = _stacks.elementsMark();
    bool closed;
    if (!enter(']', closed))
        return false;
    while (!closed) {
        if (!readElement())
            return false;
        if (!separator(']', closed))
            return false;
    }
    value = _stacks.array(first);
    // Depth drops only on success; a failure abandons the whole read, and read resets _depth.
    --_depth;
    return true;
}

bool JsonTreeReader::readObject(pf::Value& value)
{
    const size_t first = _stacks.membersMark();
    bool closed;
    if (!enter('}', closed))
        return false;
    while (!closed) {
        if (_at == _end || *_at != '"')
            return false;
        std::string_view key;
        if (!readString(key))
            return false;
        skipWhitespace();
        if (_at == _end || *_at != ':')
            return false;
        ++_at;
        skipWhitespace();
        // The member goes on the stack with its key, and a scalar is read into its place there; a
        // container pushes members of its own meanwhile, and is placed when made.
        const size_t slot = _stacks.newMember(key);
        // _at == _end is tested first because the container test dereferences _at.
        if (_at == _end || !_stacks.readMember(slot, *_at == '[' || *_at == '{', [this](pf::Value& value) { return readValue(value); }))
            return false;
        if (!separator('}', closed))
            return false;
    }
    value = _stacks.dictionary(first);
    --_depth;
    return true;
}

bool JsonTreeReader::readRun()
{
    bool ascii;
    const std::uint8_t* stop = pf::findJsonStringDelimiter(_at, _end, ascii);
    // No delimiter before the end of the text means the string is unterminated.
    if (stop == _end)
        return false;
    const size_t length = static_cast<size_t>(stop - _at);
    // The scan reports whether the run was all ASCII, in which case the UTF-8 check is skipped.
    if (!ascii && JsonUTF8::validPrefixLength(_at, length) != length)
        return false;
    _at = stop;
    return true;
}

bool JsonTreeReader::readString(std::string_view& string)
{
    ++_at; // the opening quote
    const std::uint8_t* run = _at;
    if (!readRun())
        return false;
    auto bytes = [](const std::uint8_t* from, const std::uint8_t* to) { return std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from)); };
    if (*_at == '"') {
        // No escape: the string is taken where it stands.
        string = bytes(run, _at++);
        return true;
    }
    // An escaped string is copied into a new text in the string room, beginning with the run
    // before the first backslash.
    std::string& text = _stacks.newText();
    text.assign(bytes(run, _at));
    for (;;) {
        // A control character ends a run just as a backslash does, and fails here because it is
        // neither an escape nor a quote.
        if (*_at != '\\' || !readEscape(text))
            return false;
        run = _at;
        if (!readRun())
            return false;
        text.append(bytes(run, _at));
        if (*_at == '"') {
            ++_at;
            string = text;
            return true;
        }
    }
}

bool JsonTreeReader::readEscape(std::string& text)
{
    ++_at; // the backslash
    if (_at == _end)
        return false;
    const std::uint8_t escape = *_at++;
    switch (escape) {
    case '"':
    case '\\':
    case '/': text += static_cast<char>(escape); return true;
    case 'b': text += '\b'; return true;
    case 'f': text += '\f'; return true;
    case 'n': text += '\n'; return true;
    case 'r': text += '\r'; return true;
    case 't': text += '\t'; return true;
    case 'u': {
        char32_t unit;
        // A low surrogate with no high half before it rejects the string.
        if (!readHexQuad(unit) || isLowSurrogate(unit))
            return false;
        if (isHighSurrogate(unit)) {
            // The low half follows as a second escape.
            char32_t low;
            // Six bytes are needed for the second escape: the backslash, the u and four digits.
            if (_end - _at < 6 || _at[0] != '\\' || _at[1] != 'u')
                return false;
            _at += 2;
            if (!readHexQuad(low) || !isLowSurrogate(low))
                return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        JsonUTF8::appendCodePoint(text, unit);
        return true;
    }
    default: return false;
    }
}

bool JsonTreeReader::readHexQuad(char32_t& unit)
{
    // Checked first so that the loop can read four bytes without further bounds checks.
    if (_end - _at < 4)
        return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = JsonUTF8::hexDigitValue(*_at++);
        if (digit < 0)
            return false;
        unit = unit * 16 + char32_t(digit);
    }
    return true;
}

bool JsonTreeReader::readNumber(pf::Value& value)
{
    const std::uint8_t* start = _at;
    const bool negative = *_at == '-';
    if (negative)
        ++_at;
    // A digit must come first (the tokeniser takes "-.5" too, and gives the errors).
    if (_at == _end || !isDigit(*_at))
        return false;
    std::uint64_t mantissa = 0;
    size_t digits = 0;
    // "0" adds nothing to the mantissa, and a digit after it rejects the number, so "012" falls
    // back to the tokeniser, which reports the error.
    if (*_at == '0') {
        ++digits;
        ++_at;
        if (_at < _end && isDigit(*_at))
            return false;
    } else {
        // The mantissa wraps after 19 digits; numberValue then builds the value from the text.
        for (; _at < _end && isDigit(*_at); ++_at, ++digits)
            mantissa = mantissa * 10 + std::uint64_t(*_at - '0');
    }
    bool isFloat = false;
    size_t fractionDigits = 0;
    if (_at < _end && *_at == '.') {
        isFloat = true;
        for (++_at; _at < _end && isDigit(*_at); ++_at, ++digits, ++fractionDigits)
            mantissa = mantissa * 10 + std::uint64_t(*_at - '0');
        if (fractionDigits == 0)
            return false;
    }
    bool hasExponent = false;
    if (_at < _end && (*_at == 'e' || *_at == 'E')) {
        hasExponent = true;
        ++_at;
        if (_at < _end && (*_at == '+' || *_at == '-'))
            ++_at;
        size_t exponentDigits = 0;
        for (; _at < _end && isDigit(*_at); ++_at)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // A number is over only where something follows it.
    if (_at == _end)
        return false;
    std::string_view text(reinterpret_cast<const char*>(start), static_cast<size_t>(_at - start));
    // This is the tokeniser's builder, so both readers give equal values. Example: "-3.5" passes
    // negative, mantissa 35, digits 2 and fractionDigits 1.
    value = JsonTokeniser::numberValue(text, negative, mantissa, digits, fractionDigits, isFloat, hasExponent);
    return true;
}

bool JsonTreeReader::readLiteral(const char* word, size_t length)
{
    // The length check comes first, so memcmp never reads past _end, and "nul" at the end of the
    // text fails.
    if (static_cast<size_t>(_end - _at) < length || std::memcmp(_at, word, length) != 0)
        return false;
    _at += length;
    return true;
}
