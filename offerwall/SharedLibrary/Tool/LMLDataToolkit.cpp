/*
 * Implements the kit's byte-level helpers on OpenSSL and ICU: Base64 decoding by hand through a
 * lenient lookup table, encoding through EVP_EncodeBlock, HMAC-SHA1 and MD5 digests, device-token
 * hex and two keyed ciphers. Both ciphers end the same way: the bytes become upper-case hex,
 * hexGroupValue reads it three digits at a time, and each 12-bit group is spelled as two
 * characters of kLMLAlphabet64, after a leading character that holds the hex length modulo 3. The
 * newer cipher puts a packed MD5 tag in front and offsets each pair with a multiplicative stream
 * seeded from a second MD5; the older one offsets each pair by its position.
 */
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"

#include "offerwall/SharedLibrary/Tool/LMLHexPacking.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in the Base64 alphabet; every other byte counts as 0.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    // Value-initialised to all zeros, so any byte outside the alphabet, '=' and NUL included,
    // decodes as 0 instead of failing.
    std::array<std::uint8_t, 256> values {};
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}();

// Used to step p down until none of these divides it; p starts odd and moves by 2, so it stays
// odd.
constexpr std::array<std::uint32_t, 11> kSmallPrimes { 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31 };

// Two upper-case hex digits per byte, high nibble first: 0x3A gives "3A".
std::string upperHex(const std::uint8_t* bytes, size_t length)
{
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::uint32_t hexGroupValue(const std::string& hex, size_t at)
{
    // The zeroed fourth byte ends a short final group, so a last group "F" reads 15 and "FFF"
    // reads 4095; `at` must be below hex.size().
    char group[4] = {};
    hex.copy(group, std::min<size_t>(3, hex.size() - at), at);
    return static_cast<std::uint32_t>(lml_hex_to_int(group));
}

} // namespace

std::optional<pf::Data> LMLDataToolkit::base64DataFromNString(std::string_view string)
{
    return base64DataFromCString_length(string.data(), static_cast<unsigned>(string.size()));
}

std::optional<pf::Data> LMLDataToolkit::base64DataFromCString_length(const char* bytes, unsigned length)
{
    // Null input and a length that is not a multiple of 4 are the only refusals; an empty string
    // passes and yields empty data.
    if (!bytes || length % 4 != 0)
        return std::nullopt;
    unsigned used = length;
    while (used > 0 && bytes[used - 1] == '=')
        --used;
    // Each four characters carry 24 bits, cut to 3 * used / 4 bytes in all: "TWE=" has used 3, so
    // outLength is 2 and the group's third byte is never pushed.
    size_t outLength = size_t(3) * used / 4;
    pf::Data out;
    out.reserve(outLength);
    for (unsigned i = 0; i < used; i += 4) {
        std::uint32_t group = 0;
        for (unsigned j = 0; j < 4; ++j)
            group = (group << 6) | (i + j < used ? kBase64Values[static_cast<unsigned char>(bytes[i + j])] : 0);
        for (int shift = 16; shift >= 0 && out.size() < outLength; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(group >> shift));
    }
    return out;
}

std::string LMLDataToolkit::base64StringFromData(const pf::Data& data)
{
    return base64StringFromBytes_length(data.data(), static_cast<int>(data.size()));
}

std::string LMLDataToolkit::base64StringFromBytes_length(const std::uint8_t* bytes, int length)
{
    if (!bytes || length <= 0)
        return "";
    // Sized for 4 characters per started 3-byte block; the resize keeps the count that
    // EVP_EncodeBlock reports.
    std::string out(4 * ((size_t(length) + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, length);
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string LMLDataToolkit::encryptedSignatureWithNSString_withKey(std::string_view text, std::string_view key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
        digest, &digestLength);
    // SHA-1 gives 20 bytes, which Base64 spells in 28 characters ending in one '='.
    return base64StringFromBytes_length(digest, static_cast<int>(digestLength));
}

std::string LMLDataToolkit::encryptedWithNSString_withKey_prime(std::string_view text, std::string_view key, std::int32_t prime)
{
    return encryptedWithNSData_withKey_prime(pf::dataFromString(text), key, prime);
}

std::string LMLDataToolkit::encryptedWithNSData_withKey_prime(const pf::Data& data, std::string_view key, std::int32_t prime)
{
    // The tag: three hex groups of an MD5 of key and data, packed.
    pf::Data keyed = pf::dataFromString(key);
    keyed.insert(keyed.end(), data.begin(), data.end());
    std::string h1 = md5HexDigest_length(keyed.data(), keyed.size());
    char tag[7];
    // Hex digits 9 to 17 of h1 form three groups, packed into 6 characters plus a NUL, which fill
    // the seven bytes exactly.
    lml_hex_to_64(tag, h1.c_str(), 9, 9);

    // The stream: an MD5 of tag and key, as 32 ASCII characters.
    std::string h2 = md5HexDigest(std::string(tag) + std::string(key));

    // The seed N (one bit a character of h2) and the multiplier P. All arithmetic of the stream is
    // on unsigned 32-bit values: the same bits as wrapping signed arithmetic, without overflow.
    std::uint32_t n = 0;
    // Each of h2's first 26 lower-case hex characters adds one bit: 1 for '8', '9' and 'a' to 'f',
    // which all sort above '7', and 0 for '0' to '7'.
    for (int i = 0; i < 26; ++i)
        n = (n << 1) | (h2[i] > '7' ? 1u : 0u);
    n = std::max<std::uint32_t>(n, 67);
    // From n = 67, which is odd, p starts at 65, drops to 63 because 5 divides 65, then to 61
    // because 3 divides 63, and stops there.
    std::uint32_t p = n % 2 == 0 ? n - 1 : n - 2;
    while (std::any_of(kSmallPrimes.begin(), kSmallPrimes.end(), [p](std::uint32_t q) { return p % q == 0; }))
        p -= 2;

    // The mask: every 32-byte chunk XORed with h2's characters, as upper-case hex.
    pf::Data masked(data);
    // Byte i is XORed with the ASCII code of h2[i % 32], so the mask repeats every 32 bytes.
    for (size_t i = 0; i < masked.size(); ++i)
        masked[i] ^= static_cast<std::uint8_t>(h2[i % 32]);
    std::string hex = upperHex(masked.data(), masked.size());

    std::string out(tag);
    out.reserve(7 + 2 * ((hex.size() + 2) / 3));
    // Hex length modulo 3 goes out first, so the output carries how many digits a short final
    // group holds.
    out += kLMLAlphabet64[hex.size() % 3];
    std::uint32_t r = static_cast<std::uint32_t>(prime);
    std::uint32_t s = n;
    // A group v of up to 12 bits becomes two characters: the first adds v's high six bits to s1,
    // the second adds v to s2. Only s2's low six bits carry on to the next group, and unsigned
    // wrap keeps s * p + r defined for any prime.
    for (size_t at = 0; at < hex.size(); at += 3) {
        std::uint32_t v = hexGroupValue(hex, at);
        std::uint32_t s1 = s * p + r;
        out += kLMLAlphabet64[(s1 + v / 64) & 63];
        std::uint32_t s2 = (s1 & 63) * p + r;
        out += kLMLAlphabet64[(v + s2) & 63];
        s = s2 & 63;
    }
    return out;
}

std::optional<std::string> LMLDataToolkit::encryptedWithNSString_withKey(std::string_view text, std::string_view key)
{
    // Pieces are counted in UTF-16 units, as the platform's strings count characters.
    icu::UnicodeString text16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t k = icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size()))).length();
    if (k == 0)
        return std::nullopt;
    std::string hex;
    // The text is cut into pieces of k UTF-16 units, and each piece's UTF-8 bytes are XORed with
    // the key's bytes from its start. The loop runs once even for empty text, which yields just
    // "0".
    for (int32_t start = 0; start == 0 || start < text16.length(); start += k) {
        std::string piece;
        text16.tempSubString(start, k).toUTF8String(piece);
        for (size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<char>(piece[i] ^ key[i % size_t(k)]);
        hex += upperHex(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
    }
    std::string out(1, kLMLAlphabet64[hex.size() % 3]);
    // Group m is offset by 2m and by 2m + 1, modulo 64: group 0 with value 65 gives alphabet[1]
    // and alphabet[2], that is "12".
    for (size_t at = 0, m = 0; at < hex.size(); at += 3, ++m) {
        std::uint32_t v = hexGroupValue(hex, at);
        out += kLMLAlphabet64[(v / 64 + 2 * m) % 64];
        out += kLMLAlphabet64[(v + 2 * m + 1) % 64];
    }
    return out;
}

std::string LMLDataToolkit::md5HexDigest(std::string_view string)
{
    // Only the bytes before the first NUL are hashed, so "ab\0cd" digests like "ab".
    size_t nul = string.find('\0');
    if (nul != std::string_view::npos)
        string = string.substr(0, nul);
    return md5HexDigest_length(reinterpret_cast<const std::uint8_t*>(string.data()), string.size());
}

std::string LMLDataToolkit::md5HexDigest_length(const std::uint8_t* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(bytes, length, digest, &digestLength, EVP_md5(), nullptr);
    return pf::hexString(digest, digestLength);
}

std::optional<std::string> LMLDataToolkit::decodeDeviceToken(const pf::Data& token)
{
    if (token.size() < 32)
        return std::nullopt;
    std::string hex;
    // Each 4-byte word is read big-endian and printed as eight lower-case hex digits, 64
    // characters in all; bytes past the 32nd are ignored.
    for (size_t word = 0; word < 8; ++word) {
        const std::uint8_t* b = token.data() + 4 * word;
        char buffer[9];
        std::snprintf(buffer, sizeof buffer, "%08x", (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | unsigned(b[3]));
        hex += buffer;
    }
    return hex;
}
