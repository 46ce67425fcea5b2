/*
 * Checks base64Encode and base64Decode against standard vectors, and checks that decoding accepts
 * missing padding. It also checks that decoding yields nothing for stray padding, whitespace,
 * URL-safe characters or a lone leftover character.
 */
#include "platform/security/Base64.h"

#include <gtest/gtest.h>

namespace pf {
namespace {

TEST(Base64Test, EncodesAndDecodesTheRfcVectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(dataFromString(plain)), encoded);
        EXPECT_EQ(base64Decode(encoded), dataFromString(plain)) << encoded;
    }
    EXPECT_EQ(base64Decode("Zm9vYg"), dataFromString("foob")) << "padding may be left out";
    // "+/8=" gives 62, 63 and 60, that is 111110 111111 111100, which splits into the bytes 0xFB
    // and 0xFF plus two zero bits.
    EXPECT_EQ(base64Decode("+/8="), (Data { 0xFB, 0xFF }));
}

TEST(Base64Test, RejectsWhatIsNotBase64)
{
    for (const char* text : { "=", "==", "Z", "Zg=", "Zg===", "Zm9v=", "Zg==Zg==", " Zg==", "Zg ==", "Zm-v", "Zm_v", "Zm9v\n" })
        EXPECT_FALSE(base64Decode(text)) << text;
}

} // namespace
} // namespace pf
