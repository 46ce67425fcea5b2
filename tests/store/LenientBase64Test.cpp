#include "store/LenientBase64.h"

#include "CodecVectors.h"

#include <gtest/gtest.h>

namespace {

TEST(LenientBase64, EncodesAndDecodesReferenceVectors)
{
    for (const Base64Vector& v : kBase64Vectors) {
        SCOPED_TRACE(v.standard);
        pf::Data data(v.bytes, v.bytes + v.length);
        EXPECT_EQ(LenientBase64::base64EncodedString(data), v.standard);
        EXPECT_EQ(lenient_base64_encode(data.data(), data.size(), true), v.standardLines);
        EXPECT_EQ(LenientBase64::dataFromBase64String(v.standard), data);
        EXPECT_EQ(LenientBase64::dataFromBase64String(v.standardLines), data);
        EXPECT_EQ(lenient_base64_decode(v.standard, -1), data);
    }
}

TEST(LenientBase64, SkipsEverythingOutsideTheAlphabet)
{
    struct Case {
        const char* input;
        const char* bytes;
    };
    const Case cases[] = {
        { "Zm9vYmFy", "foobar" },
        { "Z*m9v!!Ym\r\nFy==", "foobar" }, // noise interleaved gives the same bytes
        { "Zm9vYg", "foob" }, // two leftover characters give one byte
        { "Zm9vYmE", "fooba" }, // three give two
        { "Zm9vY", "foo" }, // a single one is dropped
        { "====", "" },
        { "-_.~", "" }, // the URL-safe characters are not in this alphabet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(pf::stringFromData(LenientBase64::dataFromBase64String(c.input)), c.bytes);
    }
    EXPECT_TRUE(LenientBase64::dataFromBase64String("Zm9v\u00e9").empty()); // not ASCII: empty input
}

TEST(LenientBase64, SeparateLinesBreakAfterEvery64Characters)
{
    pf::Data data(49, 0x41);
    std::string text = lenient_base64_encode(data.data(), data.size(), true);
    ASSERT_EQ(text.size(), 64u + 2 + 4);
    EXPECT_EQ(text.substr(64, 2), "\r\n");
    EXPECT_EQ(text.substr(66), "QQ==");
    pf::Data exact(48, 0x41);
    EXPECT_EQ(lenient_base64_encode(exact.data(), exact.size(), true).find('\r'), std::string::npos); // no break after the last line
}

} // namespace
