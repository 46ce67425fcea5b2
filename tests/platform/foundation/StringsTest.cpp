/*
 * Checks the pf string helpers: the printf-like format with %@ for objects, UTF-16 lengths and
 * cuts, UTF-8 validation, number reading and ASCII classes that ignore the locale, comparisons,
 * splitting, and case mapping. It also checks that the test process really runs in the locale its
 * environment names. Tests that switch to a decimal-comma locale through CommaDecimalLocale first
 * assert that the C library now writes or reads a comma, so a pf result with a point proves pf's
 * own handling.
 */
#include "platform/foundation/Strings.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/Date.h"
#include "tests/support/CommaDecimalLocale.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <langinfo.h>
#include <locale.h>
#include <string>

using pf::format;
using pf::Value;

// %@ prints a description: strings as they are, a dictionary in braced form, a null Value as
// <null>, true as 1 and a Date in UTC; width and the - flag pad as for %s, and a null pointer
// gives (null).
TEST(Format, ObjectsPrintTheirDescription)
{
    Value dict = Value::makeDictionary({ { "ac", "appstart" } });
    EXPECT_EQ(format("t=a&u=%@&a=%@", std::string("0a1b"), dict["ac"]), "t=a&u=0a1b&a=appstart");
    EXPECT_EQ(format("%@", dict), "{\n    ac = appstart;\n}");
    EXPECT_EQ(format("%@|%@|%@", Value(30), Value(), Value(true)), "30|<null>|1");
    EXPECT_EQ(format("lev:%d,%@", 3, "讷"), "lev:3,讷");
    EXPECT_EQ(format("%@", pf::Date(0)), "1970-01-01 00:00:00 +0000");
    EXPECT_EQ(format("[%5@][%-5@]", "ab", "ab"), "[   ab][ab   ]");
    EXPECT_EQ(format("%@ and %s", nullptr, static_cast<const char*>(nullptr)), "(null) and (null)");
}

// Arguments are converted to what the conversion asks for: -1 under %u gives 4294967295, 300 under
// %hhd wraps to 44 (300 - 256), Value("12abc") reads as 12, 2.9 under %d truncates to 2, and %2$@
// picks the second argument.
TEST(Format, NumericConversionsFollowPrintf)
{
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        { format("%d %i", -42, 7), "-42 7" },
        { format("%u", -1), "4294967295" },
        { format("%lu %llu", 18446744073709551615ull, 1ull), "18446744073709551615 1" },
        { format("%ld %lld", LONG_MIN, LLONG_MAX), "-9223372036854775808 9223372036854775807" },
        { format("%x %X %o", 255, 255, 8), "ff FF 10" },
        { format("%x", -1), "ffffffff" },
        { format("%llx", -1LL), "ffffffffffffffff" },
        { format("%0.2X", std::uint8_t(9)), "09" },
        { format("%hhd", 300), "44" },
        { format("%05d|%-5d|%+d|% d", 42, 42, 42, 42), "00042|42   |+42| 42" },
        { format("%*d|%-*d", 4, 7, 3, 7), "   7|7  " },
        { format("%f %.2f %.0f", 1.5, 3.14159, 2.5), "1.500000 3.14 2" },
        { format("%e %g %g", 12345.678, 0.0001, 1e20), "1.234568e+04 0.0001 1e+20" },
        { format("%8.3f|", -1.0), "  -1.000|" },
        { format("%s-%s", std::string("a"), std::string_view("b")), "a-b" },
        { format("%.2s", "abcdef"), "ab" },
        { format("%c%c%C", 'O', 'K', 0x6C49), "OK汉" },
        { format("100%% %d%%", 5), "100% 5%" },
        { format("%d", Value("12abc")), "12" },
        { format("%.1f", Value(2)), "2.0" },
        { format("%d", 2.9), "2" },
        { format("%d items", true), "1 items" },
        { format("亲，%2$@有新版本啦 %1$s", "1.10", "墨韵乐园"), "亲，墨韵乐园有新版本啦 1.10" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// Numbers in formatted text (log lines that tests and tools read, texts for peers) are written in the
// C locale's form whatever the process locale: a decimal point, never a comma.
TEST(Format, DecimalsAreWrittenWithAPointInAnyLocale)
{
    tk::test::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active()) << "localedef is needed for a locale with a decimal comma";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    // The C library's own snprintf now writes "0,5", so the points expected below come from format
    // itself.
    ASSERT_STREQ(probe, "0,5") << "the C library now writes a comma";
    EXPECT_EQ(format("has not answered for %g s", 0.5), "has not answered for 0.5 s");
    // %.0f rounds 1307.6 up to 1308.
    EXPECT_EQ(format("holds %.0f MB, past %u MB", 1307.6, 1024u), "holds 1308 MB, past 1024 MB");
    EXPECT_EQ(format("within %@ s", 0.25), "within 0.25 s");
    // -0.125 is exact in binary, so %.2f meets a tie and gives -0.12.
    EXPECT_EQ(format("%e|%.2f", 1234.5, -0.125), "1.234500e+03|-0.12");
}

// Missing arguments read as 0, (null) or empty text, and unknown conversions are copied as they
// stand.
TEST(Format, MismatchedAndHostileFormatsAreSafe)
{
    EXPECT_EQ(format("%d %@ %s"), "0 (null) ");
    EXPECT_EQ(format("%d", "7"), "7");
    EXPECT_EQ(format("%s", 12), "12");
    EXPECT_EQ(format("%y %"), "%y %");
    EXPECT_EQ(format("%n"), "%n") << "%n never writes anywhere";
    // The width is capped, so the 999999999-wide field comes out as 4096 bytes.
    EXPECT_EQ(format("%999999999d", 1).size(), 4096u) << "widths are capped";
    std::string big(1000, 'x');
    EXPECT_EQ(format("%s!", big), big + "!");
    // 1e300 has 301 integer digits; with the point and 3 decimals the text is 305 bytes.
    EXPECT_EQ(format("%.3f", 1e300).size(), 305u);
    // The "%\0d" passes through untouched, so only the %d after the bar takes the 5.
    EXPECT_EQ(format(std::string_view("a%\0d|%d", 7), 5), std::string("a%\0d|5", 6)) << "a NUL byte is no flag";
    // Positions 3 and 9 exceed the two arguments given and 0 is no position; each of them prints
    // 0.
    EXPECT_EQ(format("%2$@ %1$@ %3$d|%9$d|%0$d", "world", "hello"), "hello world 0|0|0");
}

TEST(Strings, UTF16LengthsAndCutsNeverSplitACharacter)
{
    const std::string text = "汉字😀a👍🏽e\u0301";
    // 汉 字 (1 each) 😀 (2) a (1) 👍 (2) 🏽 (2) e (1) combining acute (1)
    EXPECT_EQ(pf::utf16Length(text), 11u);
    EXPECT_EQ(pf::utf16Length(""), 0u);
    EXPECT_EQ(pf::utf16Length("\xff" "a"), 2u) << "a bad byte counts as one U+FFFD";

    // units bounds the UTF-16 length of the prefix; clusters asks for a cut only at a
    // grapheme-cluster boundary rather than at any character boundary.
    struct Case {
        size_t units;
        bool clusters;
        const char* expected;
    } cases[] = {
        { 0, false, "" },
        { 2, false, "汉字" },
        { 3, false, "汉字" }, // inside the surrogate pair of 😀
        { 4, false, "汉字😀" },
        { 7, false, "汉字😀a👍" }, // the skin tone modifier is a character of its own
        { 7, true, "汉字😀a" },    // but not a cluster boundary
        { 10, true, "汉字😀a👍🏽" },
        { 10, false, "汉字😀a👍🏽e" },
        { 100, true, "汉字😀a👍🏽e\u0301" },
    };
    // Units add up as 1, 1, 2, 1, 2, 2, 1, 1; with 10 units and clusters the cut stops at 9,
    // because e with its accent ends at 11.
    for (const auto& c : cases)
        EXPECT_EQ(pf::utf16Prefix(text, c.units, c.clusters), c.expected) << c.units << (c.clusters ? " clusters" : "");
    EXPECT_EQ(pf::utf16Substring(text, 1, 3), "字😀");
    // Start 3 lies in the pair of 😀 (units 2 to 3), so the substring starts at 2, and 3 units take
    // 😀 and a.
    EXPECT_EQ(pf::utf16Substring(text, 3, 3), "😀a") << "a start inside a pair moves back to its start";
    EXPECT_EQ(pf::utf16Substring(text, 50, 3), "");
    // A SIZE_MAX length runs to the end of the text from unit 9: the e and its combining accent.
    EXPECT_EQ(pf::utf16Substring(text, 9, SIZE_MAX), "e\u0301");
}

TEST(Strings, UTF8Validation)
{
    EXPECT_TRUE(pf::isValidUTF8("汉字😀 plain"));
    EXPECT_TRUE(pf::isValidUTF8(""));
    const char* invalid[] = { "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\xb1", "\xff" };
    for (const char* bytes : invalid)
        EXPECT_FALSE(pf::isValidUTF8(bytes)) << pf::hexString(reinterpret_cast<const std::uint8_t*>(bytes), strlen(bytes));
    // The cut sequence becomes two U+FFFD, one for each of its bytes, and the letters around it
    // are kept.
    EXPECT_EQ(pf::validUTF8("a\xe6\xb1" "b"), "a\uFFFD\uFFFDb");
}

TEST(Strings, DecimalNumbersReadTheSameInAnyLocale)
{
    struct Case {
        const char* text;
        double value;
    };
    // Only a leading decimal number is read, after spaces: "1,5" stops at the comma at 1, the hex
    // texts stop after their "0", and an overflow or "inf" gives infinity.
    const Case cases[] = {
        { "1.5", 1.5 }, { " \t-2.25e1x", -22.5 }, { "+.5", 0.5 }, { "1,5", 1 }, { "0x2D", 0 }, { "-0X1p4", 0 },
        { "0", 0 }, { "abc", 0 }, { "", 0 }, { "1e309", INFINITY }, { "inf", INFINITY },
    };
    auto check = [&](const char* where) {
        for (const Case& c : cases)
            EXPECT_EQ(pf::doubleValueOfString(c.text), c.value) << c.text << " " << where;
        // "-0x10" reads as a zero that keeps its minus sign.
        EXPECT_TRUE(std::signbit(pf::doubleValueOfString("-0x10"))) << where;
    };
    check("in the C locale");
    tk::test::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active()) << "localedef is needed for a locale with a decimal comma";
    // The C library's strtod now stops at the point, proving the comma locale is in force for the
    // second check.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1) << "the C library now reads a comma";
    check("with a decimal comma");
}

TEST(Strings, ComparisonsWithoutCase)
{
    EXPECT_EQ(pf::asciiCaseInsensitiveCompare("Content-Type", "content-type"), 0);
    EXPECT_EQ(pf::asciiCaseInsensitiveCompare("abc", "ABD"), -1);
    EXPECT_EQ(pf::asciiCaseInsensitiveCompare("abc", "AB"), 1);
    EXPECT_NE(pf::asciiCaseInsensitiveCompare("ÄRGER", "ärger"), 0) << "ASCII folding leaves other letters alone";
    EXPECT_EQ(pf::caseInsensitiveCompare("ÄRGER", "ärger"), 0);
    EXPECT_EQ(pf::caseInsensitiveCompare("STRASSE", "straße"), 0);
    EXPECT_EQ(pf::caseInsensitiveCompare("ΣΑΣ", "σας"), 0);
    EXPECT_EQ(pf::caseInsensitiveCompare("apple", "Banana"), -1);
    // numericCompare compares digit runs as numbers: 10 > 9 makes "1.10" the greater, leading
    // zeros in "v007" do not count, and a text that is a prefix of the other sorts first.
    EXPECT_EQ(pf::numericCompare("1.10", "1.9"), 1);
    EXPECT_EQ(pf::numericCompare("1.2", "1.2"), 0);
    EXPECT_EQ(pf::numericCompare("1.2", "1.10"), -1);
    EXPECT_EQ(pf::numericCompare("v007", "v7"), 0);
    EXPECT_EQ(pf::numericCompare("1.2", "1.2.1"), -1);
}

TEST(Strings, SplittingJoiningAndReplacing)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(pf::componentsSeparatedByString("n,u,e", ","), (V { "n", "u", "e" }));
    // Empty parts between and after separators are kept, and an empty text gives one empty part.
    EXPECT_EQ(pf::componentsSeparatedByString("a,,b,", ","), (V { "a", "", "b", "" }));
    EXPECT_EQ(pf::componentsSeparatedByString("", ","), (V { "" }));
    EXPECT_EQ(pf::componentsSeparatedByString("a::b", "::"), (V { "a", "b" }));
    EXPECT_EQ(pf::componentsSeparatedByString("abc", ""), (V { "abc" }));
    EXPECT_EQ(pf::componentsJoinedByString({ "x", "", "y" }, ", "), "x, , y");
    EXPECT_EQ(pf::componentsJoinedByString({}, ","), "");
    EXPECT_EQ(pf::replacingOccurrences("a&b&&c", "&", "&amp;"), "a&amp;b&amp;&amp;c");
    // Matches are replaced left to right without overlap: "aaa" gives "b" then the leftover "a".
    EXPECT_EQ(pf::replacingOccurrences("aaa", "aa", "b"), "ba");
    EXPECT_EQ(pf::replacingOccurrences("abc", "", "x"), "abc");
    EXPECT_TRUE(pf::hasPrefix("parlo://app", "parlo://"));
    EXPECT_FALSE(pf::hasPrefix("par", "parlo"));
    EXPECT_TRUE(pf::hasSuffix("Icon@2x.png", "@2x.png"));
    EXPECT_TRUE(pf::hasSuffix("x", ""));
}

// Every test program runs in the locale the test environment asks for, set before main() (LC_ALL:
// the Turkish test locale, or the one TK_TEST_LOCALE names), and writes numbers with that locale's
// own decimal sign: a run that fell back to the C locale (a locale missing from LOCPATH) would let
// code that follows the locale pass unnoticed. The Turkish locale writes a comma and lower-cases
// "I" to a dotless i; another may write a point, as English and Persian do.
TEST(TestEnvironment, TheProcessRunsInTheLocaleItAskedFor)
{
    const char* asked = std::getenv("LC_ALL");
    ASSERT_TRUE(asked && *asked) << "the test environment names no locale";
    const std::string locale = asked;
    // A null locale argument only queries the current locale; it changes nothing.
    const char* taken = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(std::string(taken ? taken : ""), locale) << "LOCPATH=" << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "");

    // The locale's own decimal sign, from its own data (the process runs in it: checked above).
    // (Not through newlocale: with LOCPATH set, glibc's newlocale leaks the path list it builds.)
    const std::string sign = ::nl_langinfo(RADIXCHAR);
    char text[32];
    // Written in the process locale, so the expected text is built from that locale's own decimal
    // sign.
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_EQ(std::string(text), "1" + sign + "5") << "1.5 in the process locale " << (taken ? taken : "");

    if (locale.starts_with("tr_TR")) {
        EXPECT_EQ(std::string(text), "1,5");
        EXPECT_NE(std::tolower('I'), 'i') << "Turkish case rules";
    }
}

TEST(Strings, ASCIICharacterClassesAndCaseIgnoreTheLocale)
{
    // Every byte value 0 to 255, including those that are negative as char; the expectations come
    // from ASCII ranges alone, so a locale-aware function would fail in the Turkish or another
    // locale.
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
        EXPECT_EQ(pf::isASCIIDigit(ch), digit) << c;
        EXPECT_EQ(pf::isASCIIAlpha(ch), upper || lower) << c;
        EXPECT_EQ(pf::isASCIIAlphanumeric(ch), upper || lower || digit) << c;
        EXPECT_EQ(pf::isASCIIHexDigit(ch), digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) << c;
        EXPECT_EQ(pf::isASCIISpace(ch), c == ' ' || (c >= 9 && c <= 13)) << c;
        // The lower- and upper-case ASCII letters lie 32 apart.
        EXPECT_EQ(pf::toASCIILower(ch), upper ? char(c + 32) : ch) << c;
        EXPECT_EQ(pf::toASCIIUpper(ch), lower ? char(c - 32) : ch) << c;
    }
    EXPECT_TRUE(pf::equalsIgnoringASCIICase("If-None-Match", "if-none-MATCH"));
    EXPECT_TRUE(pf::equalsIgnoringASCIICase("ITMS-APPS", "itms-apps"));
    // İ is not an ASCII letter, so nothing folds it to i.
    EXPECT_FALSE(pf::equalsIgnoringASCIICase("İTMS", "itms")) << "only ASCII letters fold";
    EXPECT_FALSE(pf::equalsIgnoringASCIICase("abc", "abcd"));
    EXPECT_TRUE(pf::hasPrefixIgnoringASCIICase("ITMS://x", "itms://"));
    EXPECT_FALSE(pf::hasPrefixIgnoringASCIICase("IT", "itms"));
    EXPECT_EQ(pf::asciiCaseInsensitiveCompare("IF-NONE-MATCH", "if-none-match"), 0);
    EXPECT_EQ(pf::lowercaseASCII("WIDTH"), "width");
}

TEST(Strings, ReadingADoubleTellsHowMuchItRead)
{
    struct Case {
        const char* text;
        double value;
        size_t used;
    };
    const Case cases[] = {
        { "1.5", 1.5, 3 }, { " -2.25e1x", -22.5, 8 }, { "1,5", 1, 1 }, { "0x10", 16, 4 }, { "inf", INFINITY, 3 },
        { "", 0, 0 }, { "  abc", 0, 0 }, { ".", 0, 0 }, { "39.904200,116.4", 39.9042, 9 },
    };
    for (const Case& c : cases) {
        // Preset to 99 so that a call which leaves used unset is noticed.
        size_t used = 99;
        // Unlike doubleValueOfString, readDouble reads hex: "0x10" gives 16; " -2.25e1x" uses 8
        // bytes, the leading space included, and "39.904200,116.4" stops at the comma after 9.
        EXPECT_EQ(pf::readDouble(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // The string_view holds 6 bytes, but reading stops at the zero byte, so the 9 after it is
    // never read.
    EXPECT_EQ(pf::readDouble(std::string_view("2.5\0 9", 6)), 2.5) << "the text ends at a zero byte";
}

TEST(Strings, SystemErrorTextsAreTheCLocales)
{
    // The texts are the C locale's English ones, whatever locale the process runs in.
    EXPECT_EQ(pf::systemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(pf::systemErrorText(EACCES), "Permission denied");
}

TEST(Strings, CaseMapping)
{
    EXPECT_EQ(pf::lowercaseASCII("MiXeD Ä"), "mixed Ä");
    EXPECT_EQ(pf::uppercaseASCII("mixed ä"), "MIXED ä");
    // Full case mapping changes the length: ß becomes SS, while uppercaseASCII above leaves ä as
    // it is.
    EXPECT_EQ(pf::uppercase("straße ä"), "STRASSE Ä");
    // The final Σ lower-cases to ς at the end of the word and the inner one to σ; 汉 has no case
    // and is kept.
    EXPECT_EQ(pf::lowercase("ÄÖÜ ΣΑΣ 汉"), "äöü σας 汉");
}
