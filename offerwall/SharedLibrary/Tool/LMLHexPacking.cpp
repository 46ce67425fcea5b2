/*
 * Reads digit strings into an int by shifting in 4 or 6 bits per character. lml_hex_to_64 checks
 * the requested range once, then splits it into groups of at most three hex digits and spells each
 * as two alphabet characters.
 */
#include "offerwall/SharedLibrary/Tool/LMLHexPacking.h"

#include "offerwall/SharedLibrary/Tool/LMLText.h"

#include "platform/foundation/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char kLMLAlphabet64[65] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";

namespace {

int alphabetValue(char ch)
{
    // NUL is ruled out first, since strchr would match the alphabet's own terminator and give 64.
    const char* found = ch ? std::strchr(kLMLAlphabet64, ch) : nullptr;
    return found ? static_cast<int>(found - kLMLAlphabet64) : -1;
}

// Reads the digits of `string` in a base of 2^bits; -1 when a character is no digit.
int digitsValue(const char* string, unsigned bits, int (*digit)(char))
{
    unsigned value = 0; // unsigned, so that long texts wrap instead of overflowing
    for (const char* p = string; *p; ++p) {
        int d = digit(*p);
        if (d < 0)
            return -1;
        value = (value << bits) | unsigned(d);
    }
    // Eight hex digits already fill 32 bits; longer strings keep only the low 32 bits of the
    // shifted value.
    return static_cast<int>(value);
}

// False, with a log line, when either string is missing or the range leaves the source.
bool rangeInside(const char* destination, const char* source, size_t index, size_t length)
{
    size_t sourceLength = source ? std::strlen(source) : 0;
    // Index and length are checked one at a time, so index + length is never computed and cannot
    // wrap; an index at the very end is refused even for length 0.
    if (!destination || !source || index >= sourceLength || length > sourceLength - index) {
        pf::log("<ERROR>: lml substring %@+%@ outside a source of %@ bytes", index, length, sourceLength);
        return false;
    }
    return true;
}

} // namespace

int lml_hex_to_int(const char* string)
{
    return digitsValue(string, 4, [](char ch) { return LMLText::hexDigitValue(ch); });
}

int lml_64_to_int(const char* string)
{
    return digitsValue(string, 6, alphabetValue);
}

char* lml_substr(char* destination, const char* source, size_t index, size_t length)
{
    if (!rangeInside(destination, source, index, length))
        return nullptr;
    std::memcpy(destination, source + index, length);
    destination[length] = '\0';
    return destination;
}

char* lml_hex_to_64(char* destination, const char* source, size_t index, size_t length)
{
    if (!rangeInside(destination, source, index, length))
        return nullptr;
    char* out = destination;
    for (size_t i = 0; i < length; i += 3) {
        char group[4];
        // The last group may hold one or two digits: with length 4 the groups are "abc" and "d",
        // and "d" gives alphabet[0] alphabet[13].
        lml_substr(group, source + index, i, length - i < 3 ? length - i : 3);
        int v = lml_hex_to_int(group);
        *out++ = kLMLAlphabet64[(v / 64) & 63];
        *out++ = kLMLAlphabet64[(v % 64) & 63];
    }
    *out = '\0';
    return destination;
}
