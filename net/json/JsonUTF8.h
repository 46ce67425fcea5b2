#pragma once

#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 helpers shared by the JSON reader and writer.
namespace JsonUTF8 {

// The length of the longest prefix of `bytes` that is well-formed UTF-8 (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF). Equal to `length` when all of it is valid.
size_t validPrefixLength(const std::uint8_t* bytes, size_t length);

// Writes `text` escaped for the inside of a JSON string at `out`, which has room for six bytes per
// input byte; the end of what was written. Control characters, the double quote and the backslash
// are escaped, everything else is copied; each byte that does not belong to well-formed UTF-8
// becomes U+FFFD, so the output is always well-formed UTF-8.
char* writeEscaped(char* out, std::string_view text);

// Long strings are escaped in slices of at most this many input bytes, so the room a writer asks
// for stays bounded. escapeSliceLength gives the length of the first slice of `text`, ending on a
// character boundary where there is one near.
constexpr size_t kEscapeSlice = 16384;
size_t escapeSliceLength(std::string_view text);

// The value of a hex digit, -1 for any other character.
inline int hexDigitValue(char32_t ch)
{
    if (ch >= '0' && ch <= '9')
        return int(ch - '0');
    if (ch >= 'a' && ch <= 'f')
        return int(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F')
        return int(ch - 'A' + 10);
    return -1;
}
inline bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the code point as UTF-8 (a surrogate code point is appended as U+FFFD).
void appendCodePoint(std::string& out, char32_t codePoint);

// Orders two UTF-8 strings as their UTF-16 forms compare unit by unit (characters above U+FFFF sort
// before U+E000-U+FFFF there). True when a comes first.
bool lessInUTF16Order(std::string_view a, std::string_view b);

// A dictionary's entries with their keys in that order.
std::vector<const pf::Dictionary::Entry*> entriesInUTF16KeyOrder(const pf::Dictionary& dictionary);

} // namespace JsonUTF8
