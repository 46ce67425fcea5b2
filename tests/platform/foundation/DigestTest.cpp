/*
 * Checks the digest helpers against known-answer vectors: MD5 as lowercase hex, uppercase hex and
 * raw bytes; SHA-1 and SHA-256 as hex; and HMAC over both hashes. It also checks that randomBytes
 * and uuidString give the requested length, the expected form and no repeats.
 */
#include "platform/foundation/Digest.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(Digest, MD5MatchesTheRFC1321Suite)
{
    struct Case {
        std::string input;
        const char* hex;
    } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pf::md5Hex(c.input), c.hex) << c.input;
        // md5 returns the 16 raw digest bytes for every input length, including the empty input.
        EXPECT_EQ(pf::md5(c.input).size(), 16u);
    }
    EXPECT_EQ(pf::md5HexUppercase("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // The Data and string overloads hash the same bytes, so they must give the same digest.
    EXPECT_EQ(pf::md5(pf::dataFromString("abc")), pf::md5("abc"));
}

TEST(Digest, SHAFamilyKnownVectors)
{
    EXPECT_EQ(pf::sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(pf::sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(pf::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(pf::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, HMACMatchesRFC2202AndRFC4231)
{
    struct Case {
        std::string key;
        std::string data;
        const char* sha1;
    } cases[] = {
        { std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00" },
        { "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79" },
        { std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", "aa4ae5e15272d00e95705637ce8a3b55ed402112" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
          "e8e99d0f45237d786d6bbaa7965c7808bbff1a91" },
    };
    // The 80-byte keys are longer than SHA-1's 64-byte block, so they take the path where the key
    // is hashed first. The other keys are shorter than a block and are only padded.
    for (const auto& c : cases)
        EXPECT_EQ(pf::hexString(pf::hmacSHA1(c.key, c.data)), c.sha1) << c.data;
    EXPECT_EQ(pf::hexString(pf::hmacSHA256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Digest, RandomBytesAndUUIDs)
{
    EXPECT_EQ(pf::randomBytes(0).size(), 0u);
    EXPECT_EQ(pf::randomBytes(33).size(), 33u);
    // Two independent 16-byte draws matching by chance is negligible, so equal results would mean
    // the bytes are not random.
    EXPECT_NE(pf::randomBytes(16), pf::randomBytes(16));
    // Uppercase hex with version digit 4 and variant digit 8, 9, A or B: the form of a random
    // UUID.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string uuid = pf::uuidString();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    // All 200 strings must be distinct.
    EXPECT_EQ(seen.size(), 200u);
}
