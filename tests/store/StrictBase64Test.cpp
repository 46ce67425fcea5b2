/*
 * Checks StrictBase64 against the reference vectors of CodecVectors.h and a table of hand-written
 * inputs. Every encoder, in its string, data and pointer forms and with both alphabets, must give
 * the vector's text, and every decoder must give the bytes back. The table pins down what the
 * decoders accept: white space, where padding may stand, zero unused bits, and each alphabet only.
 * Last come the NUL that ends data input, the refusal of non-ASCII strings, and the buffer forms
 * that return a byte count, or 0 when the buffer is too small.
 */
#include "store/StrictBase64.h"

#include "CodecVectors.h"

#include <gtest/gtest.h>

namespace {

// The vectors carry an explicit length, so bytes holding a zero are copied whole instead of
// stopping at the first NUL.
pf::Data bytes(const char* b, size_t n) { return pf::Data(b, b + n); }
// Turns text into Data so it can be compared with the forms that return Data rather than a string.
pf::Data text(std::string_view s) { return pf::dataFromString(s); }

TEST(StrictBase64, EncodesReferenceVectorsWithBothAlphabets)
{
    for (const Base64Vector& v : kBase64Vectors) {
        SCOPED_TRACE(v.standard);
        pf::Data data = bytes(v.bytes, v.length);
        if (v.length == 0) { // empty input has no encoding
            EXPECT_FALSE(StrictBase64::stringByEncodingData(data));
            EXPECT_FALSE(StrictBase64::stringByWebSafeEncodingData_padded(data, true));
            // The pointer form must refuse empty input too, even with a null pointer.
            EXPECT_FALSE(StrictBase64::encodeBytes_length(nullptr, 0));
            continue;
        }
        EXPECT_EQ(StrictBase64::stringByEncodingData(data), v.standard);
        EXPECT_EQ(StrictBase64::encodeData(data), text(v.standard));
        EXPECT_EQ(StrictBase64::stringByEncodingBytes_length(data.data(), data.size()), v.standard);
        EXPECT_EQ(StrictBase64::stringByWebSafeEncodingData_padded(data, true), v.webSafe);
        EXPECT_EQ(StrictBase64::stringByWebSafeEncodingData_padded(data, false), v.webSafeUnpadded);
        // The pointer form of the unpadded web-safe encoder returns Data, so it is compared
        // through text().
        EXPECT_EQ(StrictBase64::webSafeEncodeBytes_length_padded(data.data(), data.size(), false), text(v.webSafeUnpadded));
    }
}

TEST(StrictBase64, DecodesReferenceVectorsBack)
{
    for (const Base64Vector& v : kBase64Vectors) {
        if (v.length == 0)
            continue;
        SCOPED_TRACE(v.standard);
        pf::Data data = bytes(v.bytes, v.length);
        EXPECT_EQ(StrictBase64::decodeString(v.standard), data);
        EXPECT_EQ(StrictBase64::decodeData(text(v.standard)), data);
        // The web-safe decoder takes both the padded and the unpadded text of every vector.
        EXPECT_EQ(StrictBase64::webSafeDecodeString(v.webSafe), data);
        EXPECT_EQ(StrictBase64::webSafeDecodeString(v.webSafeUnpadded), data);
        // The padding is required by the standard decoder.
        if (std::string_view(v.webSafe) != v.webSafeUnpadded) {
            // Cutting the standard text to the unpadded length strips only its "=" characters, for
            // example "Zm9vYg==" becomes "Zm9vYg", which the standard decoder must refuse.
            EXPECT_FALSE(StrictBase64::decodeString(std::string(v.standard).substr(0, std::string_view(v.webSafeUnpadded).size())));
        }
    }
}

TEST(StrictBase64, DecodingIsStrict)
{
    // A nullopt field means that decoder must fail on the input.
    struct Case {
        const char* input;
        std::optional<std::string> standard; // what decodeString gives
        std::optional<std::string> webSafe; // what webSafeDecodeString gives
    };
    const Case cases[] = {
        { "", std::nullopt, std::nullopt },
        { "Zm9v", "foo", "foo" },
        { " Zm\n9v\t\r ", "foo", "foo" }, // white space anywhere
        { "Zm9v\xA0\xFF", "foo", "foo" }, // 160 and 255 count as white space
        { "Zm9vYg==", "foob", "foob" },
        { "Zm9vYg= =  ", "foob", "foob" }, // white space between and after the padding
        { "Zm9vYg", std::nullopt, "foob" }, // padding optional only for the web-safe decoder
        { "Zm9vYmE", std::nullopt, "fooba" },
        { "Zm9vYmE=", "fooba", "fooba" },
        { "Zm9vY", std::nullopt, std::nullopt }, // a single dangling character
        { "Zm9vY===", std::nullopt, std::nullopt }, // "=" after one character of a group
        { "Zm9v=", std::nullopt, std::nullopt }, // "=" at the start of a group
        { "Zm9vYg=", std::nullopt, std::nullopt }, // the second "=" missing
        { "Zm9vYg==Zm9v", std::nullopt, std::nullopt }, // data after the padding
        { "Zm9vYh==", std::nullopt, std::nullopt }, // unused bits not zero
        { "Zm9vYmF=", std::nullopt, std::nullopt },
        { "Zm9v*mFy", std::nullopt, std::nullopt }, // outside the alphabet
        { "+/+/", "\xfb\xff\xbf", std::nullopt }, // each alphabet refuses the other's characters
        { "-_-_", std::nullopt, "\xfb\xff\xbf" },
        { "Zm9v\x80", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Maps a failed decode to nullopt and a result to its text, so failure and content are
        // compared in one EXPECT_EQ.
        auto asText = [](std::optional<pf::Data> d) { return d ? std::optional(pf::stringFromData(*d)) : std::nullopt; };
        // decodeData uses the standard alphabet and webSafeDecodeData the web-safe one, each
        // against its own column.
        EXPECT_EQ(asText(StrictBase64::decodeData(text(c.input))), c.standard);
        EXPECT_EQ(asText(StrictBase64::webSafeDecodeData(text(c.input))), c.webSafe);
    }
}

TEST(StrictBase64, NulEndsTheInputAndNonAsciiStringsFail)
{
    // The zero byte ends the input, so the "*" characters after it, which are outside the
    // alphabet, never cause a failure.
    EXPECT_EQ(StrictBase64::decodeData(pf::Data { 'Z', 'm', '9', 'v', 0, '*', '*' }), text("foo"));
    // The string forms refuse a non-ASCII character, while the Data forms treat some high bytes as
    // white space.
    EXPECT_FALSE(StrictBase64::decodeString("Zm9v\u00e9"));
    EXPECT_FALSE(StrictBase64::webSafeDecodeString("Zm9v\u00e9"));
}

TEST(StrictBase64, BufferFormsReportWhatTheyWriteAndRefuseSmallBuffers)
{
    const std::uint8_t in[] = { 'a', 'b' };
    std::uint8_t out[8] = {};
    // Two bytes fill three sextets, so padding brings the text to four characters, and the return
    // is the count written.
    EXPECT_EQ(StrictBase64::baseEncode_srcLen_destBytes_destLen_charset_padded(in, 2, out, 4, StrictBase64::kStandardCharset, true), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "YWI=");
    // A three-byte buffer cannot hold the padded four characters, so nothing is reported written.
    EXPECT_EQ(StrictBase64::baseEncode_srcLen_destBytes_destLen_charset_padded(in, 2, out, 3, StrictBase64::kStandardCharset, true), 0u);
    // Without padding the same two bytes need only three characters, so the three-byte buffer is
    // enough.
    EXPECT_EQ(StrictBase64::baseEncode_srcLen_destBytes_destLen_charset_padded(in, 2, out, 3, StrictBase64::kWebSafeCharset, false), 3u);

    const std::uint8_t encoded[] = { 'Y', 'W', 'J', 'j' };
    // Four characters carry 24 bits, exactly three bytes.
    EXPECT_EQ(StrictBase64::baseDecode_srcLen_destBytes_destLen_charset_requirePadding(encoded, 4, out, 3, StrictBase64::standardDecodeTable(), true), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
    // Three decoded bytes do not fit a two-byte buffer, so the result is 0.
    EXPECT_EQ(StrictBase64::baseDecode_srcLen_destBytes_destLen_charset_requirePadding(encoded, 4, out, 2, StrictBase64::standardDecodeTable(), true), 0u);
}

} // namespace
