#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 helpers shared by the JSON reader and writer.
namespace JsonUTF8 {

// The length of the longest prefix of `bytes` that is well-formed UTF-8 (no overlong forms, no
// encoded surrogates, nothing above U+10FFFF). Equal to `length` when all of it is valid.
size_t validPrefixLength(const std::uint8_t* bytes, size_t length);

// Appends the code point as UTF-8 (a surrogate code point is appended as U+FFFD).
void appendCodePoint(std::string& out, char32_t codePoint);

// The position of the first byte below 0x20, double quote or backslash at or after `bytes`, or
// `end` when there is none. `ascii` tells whether the bytes before it are all below 0x80.
const std::uint8_t* findStringDelimiter(const std::uint8_t* bytes, const std::uint8_t* end, bool& ascii);

// Orders two UTF-8 strings as their UTF-16 forms compare unit by unit (characters above U+FFFF sort
// before U+E000-U+FFFF there). True when a comes first.
bool lessInUTF16Order(std::string_view a, std::string_view b);

} // namespace JsonUTF8
