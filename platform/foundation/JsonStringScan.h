#pragma once

#include <cstdint>
#include <cstring>

namespace pf {

// The high bit of each of a word's eight bytes: a byte at or above 0x80 has it.
constexpr std::uint64_t kWordHighBits = 0x8080808080808080ull;

// The eight bytes at `bytes` as one word, in the machine's byte order (any alignment).
inline std::uint64_t loadWord64(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Marks (high bit set) the bytes of `word` that end a plain run of a JSON string: below 0x20, double
// quotes and backslashes. No mark means none of the eight is one; a mark may be false only above a
// true one, so the lowest mark is exact.
inline std::uint64_t jsonStringDelimiterBytes(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    auto below = [&](std::uint64_t w, std::uint8_t n) { return (w - ones * n) & ~w & kWordHighBits; };
    return below(word, 0x20) | below(word ^ (ones * '"'), 1) | below(word ^ (ones * '\\'), 1);
}

// For JSON readers: the position of the first byte below 0x20, double quote or backslash at or after
// `bytes`, or `end` when there is none. `ascii` tells whether the bytes before it are all below 0x80.
// Reads eight bytes at a time.
const std::uint8_t* findJsonStringDelimiter(const std::uint8_t* bytes, const std::uint8_t* end, bool& ascii);

inline const char* findJsonStringDelimiter(const char* bytes, const char* end, bool& ascii)
{
    auto* at = reinterpret_cast<const std::uint8_t*>(bytes);
    return reinterpret_cast<const char*>(findJsonStringDelimiter(at, at + (end - bytes), ascii));
}

// Whether the bytes from `bytes` to `end` are well-formed UTF-8 (as ICU's U8_NEXT reads them: no
// overlong forms, no surrogates, nothing past U+10FFFF, no sequence cut short).
bool isWellFormedUtf8(const char* bytes, const char* end);

} // namespace pf
