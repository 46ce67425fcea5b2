/*
 * Checks the byte scanner by walking a scanner through shared bytes. The walk reads single
 * characters, literal strings, character sets, numbers and C and C++ comments, moves the scan
 * location, and swaps the data underneath. Calls on one scanner run in a fixed order, because each
 * call starts where the previous one left the shared location. Numbers are compared bit for bit
 * with pf::readDouble. Malformed block comments must throw std::runtime_error rather than return
 * false.
 */
#include "offerwall/SharedLibrary/Tool/LMLDataScanner.h"
#include "platform/foundation/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Copies the text into a shared const pf::Data, so the scanner sees exactly the bytes of the view
// with no terminator added.
std::shared_ptr<LMLDataScanner> scannerOf(std::string_view text)
{
    return LMLDataScanner::scannerWithData(std::make_shared<const pf::Data>(pf::dataFromString(text)));
}

TEST(LMLDataScanner, ScansCharactersStringsAndSets)
{
    auto scanner = scannerOf("ab  12.5e3x-1 /*c*/ tail");
    EXPECT_EQ(scanner->length(), 24u);
    EXPECT_EQ(scanner->currentCharacter(), 'a');
    // With an argument, scanCharacter consumes only on a match, so this mismatch leaves the
    // location at 0 and the next read still gets 'a'.
    EXPECT_FALSE(scanner->scanCharacter(std::uint8_t('b')));
    EXPECT_EQ(scanner->scanCharacter(), 'a');
    std::string text;
    EXPECT_TRUE(scanner->scanString_intoString("b", &text));
    EXPECT_EQ(text, "b");
    scanner->skipWhitespace();
    pf::Value number;
    // The exponent is part of the number: 12.5 × 10^3 = 12500, and the scan stops before 'x'.
    EXPECT_TRUE(scanner->scanNumber(&number));
    EXPECT_EQ(number, pf::Value(12500.0));
    EXPECT_FALSE(scanner->scanNumber(&number)); // "x" is no number byte
    // The stop byte is '-', which belongs to the number bytes, so only "x" is taken and "-1" is
    // left for the set scan.
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet_intoString(scanner->doubleCharacters(), &text));
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(scanner->scanCharactersFromSet_intoString(LMLDataScanner::characterSetWithCharactersInString("-1"), &text));
    EXPECT_EQ(text, "-1");
    EXPECT_TRUE(scanner->scanUpToString_intoString("/*", &text));
    EXPECT_EQ(text, " ");
    EXPECT_TRUE(scanner->scanCStyleComment(&text));
    EXPECT_EQ(text, "c");
    // When the target is absent the call returns false and does not move, as the remaining text
    // shows.
    EXPECT_FALSE(scanner->scanUpToString_intoString("nowhere", &text));
    EXPECT_EQ(scanner->remainingString(), " tail");
    EXPECT_TRUE(scanner->scanUTF8String_intoString(" tail", &text));
    EXPECT_TRUE(scanner->isAtEnd());
    // At the end, both the peek and the read give -1 instead of a byte.
    EXPECT_EQ(scanner->currentCharacter(), -1);
    EXPECT_EQ(scanner->scanCharacter(), -1);
    // The location can be set back after reaching the end.
    scanner->setScanLocation(2);
    EXPECT_EQ(scanner->scanLocation(), 2u);
}

// Plain numbers of up to 15 digits are read without from_chars, longer ones and exponents with it:
// each is the double strtod gives for the text in the C locale (pf::readDouble), correctly rounded,
// the sign of zero kept, whatever the process locale.
TEST(LMLDataScanner, NumbersReadAsStrtodRoundsThem)
{
    // The inputs sit on both sides of the 15-digit boundary between the two reading paths, and
    // include exponents, a trailing dot, leading zeros, negative zero and the smallest normal
    // double.
    for (const char* text : { "0", "-0", "7", "-0.0", "0.1", "0.3", "-99999.999", "123456789012345", "12345678901234.5",
             "0.123456789012345", "1234567890123456", "9007199254740993", "0.30000000000000004", "1.5e2", "-2E-3", "1.",
             "00012", "2.2250738585072014e-308" }) {
        pf::Value number;
        // The trailing space gives each number a following byte that is not part of it.
        auto scanner = scannerOf(std::string(text) + " ");
        ASSERT_TRUE(scanner->scanNumber(&number)) << text;
        const double expected = pf::readDouble(text), read = number.doubleValue();
        EXPECT_EQ(number.type(), pf::Value::Type::Double) << text;
        // memcmp instead of == so that -0 and 0 count as different and the sign of zero is
        // checked.
        EXPECT_EQ(std::memcmp(&expected, &read, sizeof expected), 0) << text << " read as " << read;
    }
}

TEST(LMLDataScanner, Comments)
{
    std::string text;
    // Both the CR LF and the empty line after it are consumed, so the scanner then rests on
    // "next".
    auto line = scannerOf("// note\r\n\nnext");
    EXPECT_TRUE(line->scanCPlusPlusStyleComment(&text));
    EXPECT_EQ(text, " note");
    EXPECT_EQ(line->remainingString(), "next");
    // An unclosed comment, and one whose body opens a second comment, both throw instead of
    // returning false.
    EXPECT_THROW(scannerOf("/* open")->scanCStyleComment(&text), std::runtime_error);
    EXPECT_THROW(scannerOf("/* a /* b */")->scanCStyleComment(&text), std::runtime_error);
    EXPECT_FALSE(scannerOf("x")->scanCStyleComment(&text));
}

TEST(LMLDataScanner, SettingData)
{
    auto data = std::make_shared<const pf::Data>(pf::dataFromString("abc"));
    auto scanner = LMLDataScanner::scannerWithData(data);
    scanner->scanCharacter();
    // Re-setting the same data keeps the location at 1.
    scanner->setData(data); // the same data again changes nothing
    EXPECT_EQ(scanner->scanLocation(), 1u);
    // A null data makes the scanner behave as if it were at the end.
    scanner->setData(nullptr);
    EXPECT_FALSE(scanner->data());
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_EQ(scanner->currentCharacter(), -1);
}

} // namespace
