/*
 * Tests the hex and base-64 packing helpers and the data toolkit: base-64 coding, MD5 and
 * HMAC-SHA1 digests, device-token text, and two string ciphers. Results are compared with the
 * reference vectors in DigestVectors.h. The request cipher is also read back by decipher. decipher
 * is a local inverse that rebuilds the cipher's state from the six-character tag and the key, then
 * confirms its result by enciphering again. Range errors in the packing helpers are checked
 * through a captured log, and the capture is reset before any assertion can end the test.
 */
#include "offerwall/SharedLibrary/Tool/LMLDataToolkit.h"
#include "offerwall/SharedLibrary/Tool/LMLHexPacking.h"

#include "DigestVectors.h"

#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Precondition: ch is in kLMLAlphabet64, so strchr finds it and the difference is its index.
int alphabetIndex(char ch) { return static_cast<int>(std::strchr(kLMLAlphabet64, ch) - kLMLAlphabet64); }

// Reads a request-cipher text back, following the cipher's steps in reverse; nullopt when the tag
// does not match the data it gives.
std::optional<pf::Data> decipher(const std::string& text, const std::string& key, std::int32_t prime)
{
    // The first six characters are the tag, and the MD5 hex digest of tag plus key, h2, seeds all
    // later steps.
    std::string tag = text.substr(0, 6);
    std::string h2 = LMLDataToolkit::md5HexDigest(tag + key);
    std::uint32_t n = 0;
    // Each of h2's first 26 hex digits gives one bit, 1 for '8' to 'f' (all above '7' in ASCII),
    // so n is below 2^26.
    for (int i = 0; i < 26; ++i)
        n = (n << 1) | (h2[i] > '7');
    // With the floor at 67: n = 67 is odd, so p starts at 65; 65 and 63 have small factors, and p
    // ends at 61, still above the largest trial divisor 31.
    n = std::max<std::uint32_t>(n, 67);
    std::uint32_t p = n % 2 ? n - 2 : n - 1;
    auto divisible = [](std::uint32_t x) {
        for (std::uint32_t q : { 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31 })
            if (x % q == 0)
                return true;
        return false;
    };
    // Steps down through odd numbers until none of the primes up to 31 divides p.
    while (divisible(p))
        p -= 2;
    // text[6] gives the digit count of the last group; 0 means that group is full, with three
    // digits.
    size_t lastGroupDigits = static_cast<size_t>(alphabetIndex(text[6]));
    std::string hex;
    std::uint32_t s = n;
    const std::uint32_t r = static_cast<std::uint32_t>(prime);
    // Each pair of characters carries one 12-bit group, split into high and low six bits. Each
    // half is offset by a keystream value, s1 = s·p + r and then s2 = (s1 mod 64)·p + r. The
    // arithmetic wraps mod 2^32, and only the low six bits matter.
    for (size_t at = 7; at + 1 < text.size(); at += 2) {
        std::uint32_t s1 = s * p + r;
        // Subtracting the offset and masking with 63 undoes the addition mod 64, even when the
        // unsigned subtraction wraps.
        std::uint32_t high = (std::uint32_t(alphabetIndex(text[at])) - s1) & 63;
        std::uint32_t s2 = (s1 & 63) * p + r;
        std::uint32_t low = (std::uint32_t(alphabetIndex(text[at + 1])) - s2) & 63;
        s = s2 & 63;
        bool last = at + 2 >= text.size();
        int digits = last && lastGroupDigits ? int(lastGroupDigits) : 3;
        char group[8];
        // %0*X zero-pads to the group's digit count: a value of 10 with 3 digits gives "00A".
        std::snprintf(group, sizeof group, "%0*X", digits, high * 64 + low);
        hex += group;
    }
    pf::Data data;
    // Hex pairs become bytes, each XORed with h2's character at the byte index mod 32, so bytes 0
    // and 32 use the same key character.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        data.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16) ^ std::uint8_t(h2[data.size() % 32])));
    // The tag depends on key and data, so enciphering again and comparing tags rejects a wrong key
    // or a misread text.
    if (LMLDataToolkit::encryptedWithNSData_withKey_prime(data, key, prime).substr(0, 6) != tag)
        return std::nullopt;
    return data;
}

TEST(LMLHexPacking, ReadsAndPacksDigits)
{
    EXPECT_EQ(lml_hex_to_int("ff"), 255);
    EXPECT_EQ(lml_hex_to_int("FfA0"), 0xFFA0);
    EXPECT_EQ(lml_hex_to_int(""), 0);
    EXPECT_EQ(lml_hex_to_int("1G"), -1);
    // The wrapped result equals the invalid-digit result -1, so the two cannot be told apart.
    EXPECT_EQ(lml_hex_to_int("ffffffff"), -1); // 32 bits, wrapping
    EXPECT_EQ(lml_64_to_int("-"), 63);
    EXPECT_EQ(lml_64_to_int("10"), 64);
    EXPECT_EQ(lml_64_to_int("Z_"), 61 * 64 + 62);
    EXPECT_EQ(lml_64_to_int("a+"), -1);
    EXPECT_EQ(lml_64_to_int(""), 0);

    struct Case {
        const char* source;
        size_t index, length;
        const char* packed;
    };
    // Each full group of three hex digits packs into two characters, and a leftover of one or two
    // digits also takes two. So 18 digits give 12 characters, and 16 digits give 10 + 2.
    const Case cases[] = {
        { "fff", 0, 3, "--" },
        { "000", 0, 3, "00" },
        { "1", 0, 1, "01" },
        { "xx0123456789abcdef01", 2, 18, "0id5pUCHPuY1" }, // 18 digits: 12 characters
        { "0123456789abcdef", 0, 16, "0id5pUCHPu0f" }, // 16 digits: five groups and a single digit
        { "12", 0, 2, "0i" },
    };
    for (const Case& c : cases) {
        char out[32];
        EXPECT_STREQ(lml_hex_to_64(out, c.source, c.index, c.length), c.packed) << c.source;
    }
    char out[8];
    // Copies length characters starting at index, and returns out.
    EXPECT_STREQ(lml_substr(out, "abcdef", 2, 3), "cde");
    EXPECT_STREQ(lml_substr(out, "abcdef", 5, 1), "f");
}

TEST(LMLHexPacking, ARangeOutsideTheSourceGivesNullAndALogLine)
{
    std::vector<std::string> lines;
    // Routes log lines into lines until the empty function below resets it, which happens before
    // any ASSERT can end the test.
    pf::setLogCapture([&lines](const std::string& line) { lines.push_back(line); });
    char out[8] = "keep";
    // An empty range at the very end of the source is still refused.
    EXPECT_EQ(lml_substr(out, "abc", 3, 0), nullptr);
    EXPECT_EQ(lml_substr(out, "abc", 1, 3), nullptr);
    EXPECT_EQ(lml_hex_to_64(out, nullptr, 0, 1), nullptr);
    EXPECT_EQ(lml_hex_to_64(nullptr, "abc", 0, 1), nullptr);
    pf::setLogCapture({});
    // None of the failing calls writes into out.
    EXPECT_STREQ(out, "keep");
    // One log line per failing call.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("outside a source of 3 bytes"), std::string::npos);
}

TEST(LMLDataToolkit, Base64MatchesReferenceVectors)
{
    for (const Base64Vector& v : kBase64Vectors) {
        SCOPED_TRACE(v.encoded);
        pf::Data data(v.bytes, v.bytes + v.length);
        EXPECT_EQ(LMLDataToolkit::base64StringFromData(data), v.encoded);
        EXPECT_EQ(LMLDataToolkit::base64DataFromNString(v.encoded), data);
    }
}

TEST(LMLDataToolkit, Base64DecodingIsLenientButNeedsWholeGroups)
{
    struct Case {
        const char* input;
        std::optional<std::string> bytes;
    };
    // Only whole groups of four are accepted. The padding decides how many bytes the last group
    // yields, and bytes outside the alphabet decode as zero bits instead of failing.
    const Case cases[] = {
        { "Zm9vYg==", "foob" },
        { "Zm9vYmE=", "fooba" },
        { "QQ==", "A" }, // "==" leaves one byte
        { "QUI=", "AB" }, // "=" leaves two
        { "Zm9vY", std::nullopt }, // length 5
        { "Zm9", std::nullopt },
        { "", "" },
        { "====", "" },
        { "A*AA", std::string("\0\0\0", 3) }, // outside the alphabet counts as 0
        { "\xff\xff\xff\xff", std::string("\0\0\0", 3) }, // and so do bytes from 128 up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::optional<pf::Data> data = LMLDataToolkit::base64DataFromNString(c.input);
        ASSERT_EQ(data.has_value(), c.bytes.has_value());
        if (data) {
            EXPECT_EQ(pf::stringFromData(*data), *c.bytes);
        }
    }
    // A null pointer with a nonzero length gives no value.
    EXPECT_FALSE(LMLDataToolkit::base64DataFromCString_length(nullptr, 4));
    EXPECT_EQ(LMLDataToolkit::base64StringFromBytes_length(nullptr, 0), "");
}

TEST(LMLDataToolkit, DigestsMatchReferenceVectors)
{
    for (const Md5Vector& v : kMd5Vectors) {
        EXPECT_EQ(LMLDataToolkit::md5HexDigest_length(reinterpret_cast<const std::uint8_t*>(v.bytes), v.length), v.hex);
        // The string_view overload hashes only up to the first NUL, as the "abc\0def" check shows,
        // so vectors holding zeros go through the pointer-and-length form only.
        if (!std::memchr(v.bytes, 0, v.length)) {
            EXPECT_EQ(LMLDataToolkit::md5HexDigest(std::string_view(v.bytes, v.length)), v.hex);
        }
    }
    EXPECT_EQ(LMLDataToolkit::md5HexDigest(std::string_view("abc\0def", 7)), LMLDataToolkit::md5HexDigest("abc"));
    EXPECT_EQ(LMLDataToolkit::md5HexDigest(""), "d41d8cd98f00b204e9800998ecf8427e");

    for (const HmacVector& v : kHmacSha1Vectors) {
        std::string signature = LMLDataToolkit::encryptedSignatureWithNSString_withKey(
            std::string_view(v.text, v.textLength), std::string_view(v.key, v.keyLength));
        EXPECT_EQ(signature, v.base64) << v.hex;
        // An HMAC-SHA1 is 20 bytes, which base 64 writes as 27 characters plus one '=', 28 in all.
        EXPECT_EQ(signature.size(), 28u);
    }
}

TEST(LMLDataToolkit, DeviceTokenIsEightBigEndianWords)
{
    pf::Data token;
    for (int i = 0; i < 32; ++i)
        token.push_back(static_cast<std::uint8_t>(i));
    // Each byte becomes two lower-case hex digits, in order.
    EXPECT_EQ(LMLDataToolkit::decodeDeviceToken(token), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    token.pop_back();
    EXPECT_FALSE(LMLDataToolkit::decodeDeviceToken(token)); // short tokens are refused, not over-read
}

TEST(LMLDataToolkit, RequestCipherMatchesReferenceAndReadsBack)
{
    for (const CipherVector& v : kRequestCipherVectors) {
        pf::Data data(v.bytes, v.bytes + v.length);
        std::string text = LMLDataToolkit::encryptedWithNSData_withKey_prime(data, v.key, v.prime);
        EXPECT_EQ(text, v.enciphered) << v.length << " bytes";
        // 7 characters of tag and digit count, then two per three hex digits, rounded up: 5 bytes
        // are 10 digits, (10 + 2) / 3 = 4 groups, 7 + 8 = 15.
        EXPECT_EQ(text.size(), 7 + 2 * ((2 * data.size() + 2) / 3));
        EXPECT_EQ(text.find_first_not_of(kLMLAlphabet64), std::string::npos);
        EXPECT_EQ(decipher(text, v.key, v.prime), data);
    }
}

TEST(LMLDataToolkit, RequestCipherTagDependsOnlyOnKeyAndData)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    // The queries cover empty, plain ASCII, and multibyte UTF-8 text.
    for (std::string query : { "", "t=l", "t=l&l=12", "a=\u8def\u6469&uid=00000000000000000000000000000000000000000" }) {
        std::string a = LMLDataToolkit::encryptedWithNSString_withKey_prime(query, key, 100003);
        std::string b = LMLDataToolkit::encryptedWithNSString_withKey_prime(query, key, 999983);
        EXPECT_EQ(a, LMLDataToolkit::encryptedWithNSString_withKey_prime(query, key, 100003));
        // The prime changes only the body; the tag is the same for both primes.
        EXPECT_EQ(a.substr(0, 6), b.substr(0, 6));
        EXPECT_EQ(decipher(b, key, 999983), pf::dataFromString(query));
        // An empty query has no groups, so only the digit-count character follows the tag.
        if (query.empty())
            EXPECT_EQ(a.substr(6), "0");
        else
            EXPECT_NE(a, b);
    }
}

TEST(LMLDataToolkit, OlderCipherMatchesReference)
{
    for (const OlderCipherVector& v : kOlderCipherVectors)
        EXPECT_EQ(LMLDataToolkit::encryptedWithNSString_withKey(v.text, v.key), v.enciphered) << v.text;
    EXPECT_FALSE(LMLDataToolkit::encryptedWithNSString_withKey("text", "")); // no key, no division by zero
}

} // namespace
