#include "net/json/JsonUTF8.h"

#include "platform/foundation/JsonStringScan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace JsonUTF8 {

namespace {

// The length of the well-formed multi-byte sequence that starts with the byte at `bytes` (at least
// 0x80), with `available` bytes from there; 0 when it is not one.
[[gnu::always_inline]] inline size_t sequenceLength(const std::uint8_t* bytes, size_t available)
{
    std::uint8_t b = bytes[0];
    size_t need;
    std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0)
            low = 0xA0; // no overlong forms
        if (b == 0xED)
            high = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0)
            low = 0x90;
        if (b == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (available <= need)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (size_t k = 2; k <= need; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return 0;
    }
    return need + 1;
}

const char kHexDigits[] = "0123456789abcdef";

// For each ASCII byte: 0 when a JSON string holds it as it is, else the letter of its escape
// ('u' for the \u00XX form).
constexpr auto kEscapes = [] {
    std::array<char, 128> table {};
    for (int c = 0; c < 0x20; ++c)
        table[size_t(c)] = 'u';
    table['"'] = '"';
    table['\\'] = '\\';
    table[0x08] = 'b';
    table[0x09] = 't';
    table[0x0A] = 'n';
    table[0x0C] = 'f';
    table[0x0D] = 'r';
    return table;
}();
} // namespace

size_t validPrefixLength(const std::uint8_t* bytes, size_t length)
{
    size_t i = 0;
    while (i < length) {
        if (i + 8 <= length && (pf::loadWord64(bytes + i) & pf::kWordHighBits) == 0) {
            i += 8;
            continue;
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        size_t n = sequenceLength(bytes + i, length - i);
        if (n == 0)
            return i;
        i += n;
    }
    return length;
}

char* writeEscaped(char* out, std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word = pf::loadWord64(p);
            if (((word & pf::kWordHighBits) | pf::jsonStringDelimiterBytes(word)) != 0)
                break;
            std::memcpy(out, p, 8);
            out += 8;
            p += 8;
        }
        if (p == end)
            break;
        std::uint8_t b = *p;
        if (b < 0x80) {
            char escape = kEscapes[b];
            ++p;
            if (escape == 0) {
                *out++ = char(b);
            } else if (escape != 'u') {
                out[0] = '\\';
                out[1] = escape;
                out += 2;
            } else {
                std::memcpy(out, "\\u00", 4);
                out[4] = kHexDigits[b >> 4];
                out[5] = kHexDigits[b & 15];
                out += 6;
            }
            continue;
        }
        size_t n = sequenceLength(p, size_t(end - p));
        if (n == 0) {
            std::memcpy(out, "\xEF\xBF\xBD", 3); // U+FFFD
            out += 3;
            ++p;
            continue;
        }
        for (size_t k = 0; k < n; ++k)
            out[k] = char(p[k]);
        out += n;
        p += n;
    }
    return out;
}

void appendCodePoint(std::string& out, char32_t cp)
{
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t escapeSliceLength(std::string_view text)
{
    if (text.size() <= kEscapeSlice)
        return text.size();
    size_t n = kEscapeSlice;
    for (int back = 0; back < 3 && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80; ++back)
        --n;
    return n;
}

bool lessInUTF16Order(std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    if (i == n)
        return a.size() < b.size();
    auto lead = [](std::uint8_t byte) { return byte & 0xF8; };
    std::uint8_t x = static_cast<std::uint8_t>(a[i]), y = static_cast<std::uint8_t>(b[i]);
    // Back to the start of the differing characters: both strings agree up to i, so they share it.
    size_t start = i;
    while (start > 0 && (static_cast<std::uint8_t>(a[start]) & 0xC0) == 0x80)
        --start;
    std::uint8_t leadA = static_cast<std::uint8_t>(a[start]), leadB = static_cast<std::uint8_t>(b[start]);
    // Code point order equals byte order, and equals UTF-16 order except between a character above
    // U+FFFF (a surrogate pair, units from 0xD800) and one of U+E000-U+FFFF (lead byte 0xEE or 0xEF).
    bool aSupplementary = lead(leadA) == 0xF0, bSupplementary = lead(leadB) == 0xF0;
    bool aHighBMP = leadA == 0xEE || leadA == 0xEF, bHighBMP = leadB == 0xEE || leadB == 0xEF;
    if (aSupplementary && bHighBMP)
        return true;
    if (bSupplementary && aHighBMP)
        return false;
    return x < y;
}

std::vector<const pf::Dictionary::Entry*> entriesInUTF16KeyOrder(const pf::Dictionary& dictionary)
{
    std::vector<const pf::Dictionary::Entry*> entries;
    entries.reserve(dictionary.size());
    for (const auto& entry : dictionary)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return lessInUTF16Order(a->first, b->first); });
    return entries;
}

} // namespace JsonUTF8
