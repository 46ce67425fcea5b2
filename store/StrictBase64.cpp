/*
 * Every entry point (standard or web-safe, bytes or pf::Data, data or string result) funnels into
 * baseEncode_length_charset_padded or baseDecode_length_charset_requirePadding. These size a
 * buffer, call the buffer-filling forms and trim the result to the bytes written. Encoding turns
 * each 3-byte group into four alphabet characters; decoding looks each byte up in a 256-entry
 * table that also marks white space, padding and invalid bytes. Zero bytes written is the only
 * failure signal, so empty input comes back as nullopt.
 */
#include "store/StrictBase64.h"

namespace {

// Every byte starts invalid, then white space and '=' get their marks and the 64 alphabet
// characters get their index. The alphabet is filled in last, so it would override a mark it
// shared a byte with.
StrictBase64::DecodeTable decodeTableFor(const char* charset)
{
    StrictBase64::DecodeTable table;
    table.fill(StrictBase64::kInvalid);
    for (int b : { 9, 10, 11, 12, 13, 32, 160, 255 })
        table[b] = StrictBase64::kWhitespace;
    table['='] = StrictBase64::kPadding;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(charset[i])] = static_cast<std::uint8_t>(i);
    return table;
}

size_t encodedLength(size_t length, bool padded)
{
    // Characters without padding are ceil(8 * length / 6): 1, 2 and 3 bytes give 2, 3 and 4.
    // Padding rounds up to a multiple of four, so 1 byte gives 4.
    size_t characters = (8 * length + 5) / 6;
    return padded ? (characters + 3) / 4 * 4 : characters;
}

std::optional<std::string> asString(std::optional<pf::Data> data)
{
    if (!data)
        return std::nullopt;
    return pf::stringFromData(*data);
}

const std::uint8_t* bytesOf(std::string_view string)
{
    return reinterpret_cast<const std::uint8_t*>(string.data());
}

} // namespace

const StrictBase64::DecodeTable& StrictBase64::standardDecodeTable()
{
    // Built once, on first use; initialising a function-local static is thread-safe.
    static const DecodeTable table = decodeTableFor(kStandardCharset);
    return table;
}

const StrictBase64::DecodeTable& StrictBase64::webSafeDecodeTable()
{
    static const DecodeTable table = decodeTableFor(kWebSafeCharset);
    return table;
}

// ---- Standard alphabet

std::optional<pf::Data> StrictBase64::encodeData(const pf::Data& data)
{
    return encodeBytes_length(data.data(), data.size());
}

std::optional<pf::Data> StrictBase64::encodeBytes_length(const std::uint8_t* bytes, size_t length)
{
    return baseEncode_length_charset_padded(bytes, length, kStandardCharset, true);
}

std::optional<std::string> StrictBase64::stringByEncodingData(const pf::Data& data)
{
    return asString(encodeData(data));
}

std::optional<std::string> StrictBase64::stringByEncodingBytes_length(const std::uint8_t* bytes, size_t length)
{
    return asString(encodeBytes_length(bytes, length));
}

std::optional<pf::Data> StrictBase64::decodeData(const pf::Data& data)
{
    return decodeBytes_length(data.data(), data.size());
}

std::optional<pf::Data> StrictBase64::decodeBytes_length(const std::uint8_t* bytes, size_t length)
{
    return baseDecode_length_charset_requirePadding(bytes, length, standardDecodeTable(), true);
}

std::optional<pf::Data> StrictBase64::decodeString(std::string_view string)
{
    // Checked first because the string's bytes are used directly as table indices below.
    if (!isASCIIText(string))
        return std::nullopt;
    return decodeBytes_length(bytesOf(string), string.size());
}

// ---- URL- and file-name-safe alphabet

std::optional<pf::Data> StrictBase64::webSafeEncodeData_padded(const pf::Data& data, bool padded)
{
    return webSafeEncodeBytes_length_padded(data.data(), data.size(), padded);
}

std::optional<pf::Data> StrictBase64::webSafeEncodeBytes_length_padded(const std::uint8_t* bytes, size_t length, bool padded)
{
    return baseEncode_length_charset_padded(bytes, length, kWebSafeCharset, padded);
}

std::optional<std::string> StrictBase64::stringByWebSafeEncodingData_padded(const pf::Data& data, bool padded)
{
    return asString(webSafeEncodeData_padded(data, padded));
}

std::optional<std::string> StrictBase64::stringByWebSafeEncodingBytes_length_padded(const std::uint8_t* bytes, size_t length, bool padded)
{
    return asString(webSafeEncodeBytes_length_padded(bytes, length, padded));
}

std::optional<pf::Data> StrictBase64::webSafeDecodeData(const pf::Data& data)
{
    return webSafeDecodeBytes_length(data.data(), data.size());
}

std::optional<pf::Data> StrictBase64::webSafeDecodeBytes_length(const std::uint8_t* bytes, size_t length)
{
    // Padding is optional here, but a '=' is still read as padding, since both tables mark it.
    return baseDecode_length_charset_requirePadding(bytes, length, webSafeDecodeTable(), false);
}

std::optional<pf::Data> StrictBase64::webSafeDecodeString(std::string_view string)
{
    if (!isASCIIText(string))
        return std::nullopt;
    return webSafeDecodeBytes_length(bytesOf(string), string.size());
}

// ---- Any alphabet

std::optional<pf::Data> StrictBase64::baseEncode_length_charset_padded(const std::uint8_t* bytes, size_t length, const char* charset, bool padded)
{
    // The buffer is exactly the encoded length, so the size check in the encode call passes for
    // any non-empty input.
    pf::Data out(encodedLength(length, padded));
    size_t written = baseEncode_srcLen_destBytes_destLen_charset_padded(bytes, length, out.data(), out.size(), charset, padded);
    if (written == 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<pf::Data> StrictBase64::baseDecode_length_charset_requirePadding(const std::uint8_t* bytes, size_t length, const DecodeTable& charset, bool requirePadding)
{
    // Four characters give at most three bytes, so this is enough even for unpadded input: 5
    // characters get room for (5 + 3) / 4 * 3 = 6.
    pf::Data out((length + 3) / 4 * 3);
    size_t written = baseDecode_srcLen_destBytes_destLen_charset_requirePadding(bytes, length, out.data(), out.size(), charset, requirePadding);
    if (written == 0)
        return std::nullopt;
    // Trims to what was decoded; "QQ==" leaves 1 of the 3 reserved bytes.
    out.resize(written);
    return out;
}

size_t StrictBase64::baseEncode_srcLen_destBytes_destLen_charset_padded(const std::uint8_t* srcBytes, size_t srcLen, std::uint8_t* destBytes, size_t destLen, const char* charset, bool padded)
{
    // Null or empty input, a null buffer, or a buffer shorter than encodedLength all give 0, which
    // the callers read as failure.
    if (!srcBytes || srcLen == 0 || !destBytes || !charset || destLen < encodedLength(srcLen, padded))
        return 0;
    std::uint8_t* out = destBytes;
    size_t i = 0;
    for (; i + 3 <= srcLen; i += 3) {
        // Packs three bytes big-endian into 24 bits, then emits four 6-bit indices from the top
        // down.
        std::uint32_t group = (std::uint32_t(srcBytes[i]) << 16) | (std::uint32_t(srcBytes[i + 1]) << 8) | srcBytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            *out++ = static_cast<std::uint8_t>(charset[(group >> shift) & 63]);
    }
    // One or two leftover bytes give two or three characters. The byte 65 gives group 65 << 16,
    // whose indices are 16 and 16: "QQ", then "==" when padded.
    size_t rest = srcLen - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(srcBytes[i]) << 16;
        if (rest == 2)
            group |= std::uint32_t(srcBytes[i + 1]) << 8;
        *out++ = static_cast<std::uint8_t>(charset[(group >> 18) & 63]);
        *out++ = static_cast<std::uint8_t>(charset[(group >> 12) & 63]);
        if (rest == 2)
            *out++ = static_cast<std::uint8_t>(charset[(group >> 6) & 63]);
        if (padded)
            for (size_t pad = rest; pad < 3; ++pad)
                *out++ = '=';
    }
    return static_cast<size_t>(out - destBytes);
}

size_t StrictBase64::baseDecode_srcLen_destBytes_destLen_charset_requirePadding(const std::uint8_t* srcBytes, size_t srcLen, std::uint8_t* destBytes, size_t destLen, const DecodeTable& charset, bool requirePadding)
{
    // Returning 0 for empty input keeps "nothing decoded" and "failed" the same signal.
    if (!srcBytes || srcLen == 0 || !destBytes)
        return 0;
    size_t out = 0;
    std::uint32_t group = 0;
    int inGroup = 0; // characters of the current group of four
    std::uint8_t last = 0; // the value of the last character
    size_t i = 0;
    bool padded = false;
    // A zero byte ends the input early, as if the length stopped there.
    for (; i < srcLen && srcBytes[i] != 0; ++i) {
        std::uint8_t v = charset[srcBytes[i]];
        // White space is skipped anywhere, even inside a group of four.
        if (v == kWhitespace)
            continue;
        // The first '=' ends the character loop; where it may stand is checked after the loop.
        if (v == kPadding) {
            padded = true;
            break;
        }
        if (v == kInvalid)
            return 0;
        group = (group << 6) | v;
        last = v;
        if (++inGroup == 4) {
            // The room is checked before each group of three bytes, so a short buffer fails
            // instead of being overrun.
            if (out + 3 > destLen)
                return 0;
            destBytes[out++] = static_cast<std::uint8_t>(group >> 16);
            destBytes[out++] = static_cast<std::uint8_t>(group >> 8);
            destBytes[out++] = static_cast<std::uint8_t>(group);
            group = 0;
            inGroup = 0;
        }
    }
    // Stops at the end, at a zero byte or at the first byte that is not white space.
    auto skipWhitespace = [&] {
        while (i < srcLen && srcBytes[i] != 0 && charset[srcBytes[i]] == kWhitespace)
            ++i;
    };
    if (padded) {
        // "=" may end a group of two (as "==") or of three (as "="); then only white space.
        if (inGroup < 2)
            return 0;
        // Steps over the '=' that ended the loop.
        ++i;
        // A group of two needs a second '=', which may follow after white space.
        if (inGroup == 2) {
            skipWhitespace();
            if (i >= srcLen || srcBytes[i] != '=')
                return 0;
            ++i;
        }
        skipWhitespace();
        // Anything but trailing white space after the padding is refused; e.g. "QQ==QQ==" fails
        // here.
        if (i < srcLen && srcBytes[i] != 0)
            return 0;
    } else if (inGroup != 0 && (requirePadding || inGroup == 1)) {
        // A single leftover character never decodes; two or three are accepted unpadded only when
        // padding is not required.
        return 0;
    }
    if (inGroup >= 2) {
        // The unused low bits of the last character must be zero.
        std::uint8_t unusedMask = inGroup == 2 ? 0x0F : 0x03;
        // Keeps one encoding per byte string. In "QQ==", Q is 16 and 16 & 0x0F is 0, so it is
        // accepted; in "QR==", R is 17 and 17 & 0x0F is 1, so it is refused.
        if (last & unusedMask)
            return 0;
        // Two characters carry one byte and three carry two.
        size_t bytes = static_cast<size_t>(inGroup - 1);
        if (out + bytes > destLen)
            return 0;
        // Left-aligns the bits as if the group were complete. For "QQ", group 16 << 6 | 16 = 1040,
        // shifted by 12 gives 4259840, whose top byte is 65.
        group <<= 6 * (4 - inGroup);
        destBytes[out++] = static_cast<std::uint8_t>(group >> 16);
        if (bytes == 2)
            destBytes[out++] = static_cast<std::uint8_t>(group >> 8);
    }
    return out;
}
