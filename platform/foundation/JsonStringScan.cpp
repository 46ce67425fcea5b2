#include "platform/foundation/JsonStringScan.h"

#include <unicode/utf8.h>

#include <bit>

namespace pf {

const std::uint8_t* findJsonStringDelimiter(const std::uint8_t* p, const std::uint8_t* end, bool& ascii)
{
    auto isDelimiter = [](std::uint8_t b) { return b < 0x20 || b == '"' || b == '\\'; };
    std::uint64_t highBits = 0;
    while (end - p >= 8) {
        std::uint64_t word = loadWord64(p);
        const std::uint64_t marks = jsonStringDelimiterBytes(word);
        if (marks != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                // The lowest mark is a true one: the bytes before it are the rest of the run.
                const unsigned before = static_cast<unsigned>(std::countr_zero(marks)) / 8;
                highBits |= word & ((std::uint64_t(1) << (8 * before)) - 1);
                ascii = (highBits & kWordHighBits) == 0;
                return p + before;
            }
            break; // checked byte by byte: a mark may be false
        }
        highBits |= word;
        p += 8;
    }
    for (; p < end; ++p) {
        if (isDelimiter(*p))
            break;
        highBits |= *p;
    }
    ascii = (highBits & kWordHighBits) == 0;
    return p;
}

bool isWellFormedUtf8(const char* bytes, const char* end)
{
    auto* s = reinterpret_cast<const std::uint8_t*>(bytes);
    const auto length = static_cast<std::int32_t>(end - bytes);
    std::int32_t i = 0;
    while (i < length) {
        // ASCII eight bytes at a time.
        while (length - i >= 8 && (loadWord64(s + i) & kWordHighBits) == 0)
            i += 8;
        if (i == length)
            break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 ch;
        U8_NEXT(s, i, length, ch);
        if (ch < 0)
            return false;
    }
    return true;
}

} // namespace pf
