/*
 * Decodes Base64 by folding each alphabet character's six bits into a 24-bit group and writing
 * three bytes for every four characters, skipping any byte the table does not map. Encoding turns
 * three bytes into four characters, pads with '=' and can wrap lines at 64 characters. The
 * string_view wrappers reject non-ASCII text before decoding and encode on one line.
 */
#include "store/LenientBase64.h"

#include "store/Base64Text.h"

#include <array>
#include <cstring>

namespace {

// Six-bit values are 0 to 63, so 0xFF cannot collide with a real digit.
constexpr std::uint8_t kSkip = 0xFF;

// Built at compile time: each of the alphabet's 64 characters maps to its index, and every other
// byte value, '=' included, maps to kSkip.
constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> values {};
    values.fill(kSkip);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64StandardAlphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

} // namespace

pf::Data lenient_base64_decode(const char* text, long length)
{
    if (!text)
        return {};
    size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    pf::Data out;
    // Four characters give at most three bytes, and skipped characters only lower the count, so
    // this upper bound is enough.
    out.reserve((n + 3) / 4 * 3);
    std::uint32_t group = 0;
    int inGroup = 0;
    for (size_t i = 0; i < n; ++i) {
        std::uint8_t v = kValues[static_cast<unsigned char>(text[i])];
        if (v == kSkip)
            continue;
        group = (group << 6) | v;
        if (++inGroup == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            inGroup = 0;
        }
    }
    // Two leftover characters give one byte, three give two; a single one is dropped.
    if (inGroup >= 2) {
        // Aligns the leftover bits as if the group were full. Example: 10 alphabet characters make
        // 2 full groups (6 bytes) and leave 2, which are shifted by 12 and give a seventh byte.
        group <<= 6 * (4 - inGroup);
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (inGroup == 3)
            out.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    return out;
}

std::string lenient_base64_encode(const std::uint8_t* bytes, size_t length, bool separateLines)
{
    constexpr size_t kLineCharacters = 64;
    // Four characters for every started group of three bytes, e.g. 5 bytes give 8 characters.
    size_t characters = (length + 2) / 3 * 4;
    std::string out;
    out.reserve(characters + (separateLines ? characters / kLineCharacters * 2 : 0));
    size_t onLine = 0;
    auto put = [&](char ch) {
        // The break is written before a 65th character, so nothing trails the last line: 48 bytes
        // give 64 characters and no break, and 49 bytes give 68 characters with one CR LF.
        if (separateLines && onLine == kLineCharacters) {
            out += "\r\n";
            onLine = 0;
        }
        out += ch;
        ++onLine;
    };
    for (size_t i = 0; i < length; i += 3) {
        // rest is 1 to 3; missing bytes count as zero bits, and the characters they alone would
        // fill become '='.
        size_t rest = std::min<size_t>(3, length - i);
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (rest > 1)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        if (rest > 2)
            group |= bytes[i + 2];
        put(kBase64StandardAlphabet[(group >> 18) & 63]);
        put(kBase64StandardAlphabet[(group >> 12) & 63]);
        put(rest > 1 ? kBase64StandardAlphabet[(group >> 6) & 63] : '=');
        put(rest > 2 ? kBase64StandardAlphabet[group & 63] : '=');
    }
    return out;
}

namespace LenientBase64 {

pf::Data dataFromBase64String(std::string_view string)
{
    // Non-ASCII text yields empty data as a whole rather than having those bytes skipped.
    if (!isASCIIText(string))
        return {};
    return lenient_base64_decode(string.data(), static_cast<long>(string.size()));
}

std::string base64EncodedString(const pf::Data& data)
{
    return lenient_base64_encode(data.data(), data.size(), false);
}

} // namespace LenientBase64
