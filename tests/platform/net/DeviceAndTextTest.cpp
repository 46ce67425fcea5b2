/*
 * Checks two lookups in both directions. One maps IANA charset names to StringEncoding constants
 * and back, and stringWithData turns bytes into UTF-8 text. The other is MimeTypes, which answers
 * from a table file loaded by loadTable. That table must be loaded before mimeTypeForExtension or
 * mimeTypeForFileAtPath are asked, and a later loadTable call points them at another file.
 */
#include "platform/net/MimeTypes.h"
#include "platform/net/StringEncodings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace pf;

TEST(StringEncodings, CharsetNamesAndEncodings)
{
    struct Case {
        const char* name;
        std::optional<StringEncoding> encoding;
    };
    // Name lookup ignores case and accepts aliases such as "utf8" and "latin1". Unknown names and
    // the empty name give nullopt.
    const std::vector<Case> cases = {
        { "utf-8", Encoding::UTF8 }, { "UTF-8", Encoding::UTF8 }, { "utf8", Encoding::UTF8 },
        { "ISO-8859-1", Encoding::ISOLatin1 }, { "latin1", Encoding::ISOLatin1 },
        { "us-ascii", Encoding::ASCII }, { "Shift_JIS", Encoding::ShiftJIS }, { "EUC-JP", Encoding::JapaneseEUC },
        { "gb2312", Encoding::EUC_CN }, { "GBK", Encoding::GBK }, { "gb18030", Encoding::GB18030 }, { "big5", Encoding::Big5 },
        { "windows-1252", Encoding::WindowsCP1252 }, { "utf-16be", Encoding::UTF16BigEndian }, { "koi8-r", Encoding::KOI8_R },
        { "no-such-charset", std::nullopt }, { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringEncodings::encodingForIANACharsetName(c.name), c.encoding) << c.name;
    // The reverse lookup gives the lowercase canonical name.
    EXPECT_EQ(StringEncodings::ianaCharsetNameForEncoding(Encoding::ISOLatin1), "iso-8859-1");
    EXPECT_EQ(StringEncodings::ianaCharsetNameForEncoding(Encoding::GB18030), "gb18030");
    // A value that is in no table entry gives no name rather than a default.
    EXPECT_FALSE(StringEncodings::ianaCharsetNameForEncoding(0xdead));
    // Every name the table gives maps back to its encoding.
    for (StringEncoding e : { Encoding::UTF8, Encoding::ASCII, Encoding::EUC_CN, Encoding::Big5, Encoding::UTF32LittleEndian, Encoding::MacOSRoman })
        EXPECT_EQ(StringEncodings::encodingForIANACharsetName(*StringEncodings::ianaCharsetNameForEncoding(e)), e);
}

TEST(StringEncodings, BytesDecodeToUTF8OrNothing)
{
    struct Case {
        std::string bytes;
        StringEncoding encoding;
        std::optional<std::string> text;
    };
    // The same bytes may decode under one encoding and be refused under another. Refusal is
    // nullopt, never partial text. Empty input decodes to an empty string, not to nullopt.
    const std::vector<Case> cases = {
        { "caf\xc3\xa9", Encoding::UTF8, "caf\xc3\xa9" },
        { "caf\xe9", Encoding::ISOLatin1, "caf\xc3\xa9" },
        { "caf\xe9", Encoding::UTF8, std::nullopt },
        { "\xed\xa0\x80", Encoding::UTF8, std::nullopt },
        { "\x80", Encoding::ASCII, std::nullopt },
        { "\xc4\xe3\xba\xc3", Encoding::EUC_CN, "\xe4\xbd\xa0\xe5\xa5\xbd" },
        { "\xc4\xe3\xba\xc3", Encoding::GB18030, "\xe4\xbd\xa0\xe5\xa5\xbd" },
        { "\xa7\x41", Encoding::Big5, "\xe4\xbd\xa0" },
        { std::string("\x00h\x00i", 4), Encoding::UTF16BigEndian, "hi" },
        { std::string("\x00\xd8", 2), Encoding::UTF16LittleEndian, std::nullopt },
        { "\x80", Encoding::WindowsCP1252, "\xe2\x82\xac" },
        { "", Encoding::UTF8, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringEncodings::stringWithData(dataFromString(c.bytes), c.encoding), c.text) << hexString(dataFromString(c.bytes));
}

TEST(MimeTypes, TypesByExtension)
{
    std::string table = ::testing::TempDir() + "/netlayer-mime.types";
    // A table line is a type followed by its extensions, and '#' comments run to the end of the
    // line even after an entry. "png" appears under two types, and the first line wins.
    std::ofstream(table) << "# comment\ntext/plain txt text\nimage/png png\nimage/x-png png\napplication/json json # trailing\n";
    MimeTypes::loadTable(table);
    // The extension lookup ignores case.
    EXPECT_EQ(MimeTypes::mimeTypeForExtension("PNG"), "image/png");
    EXPECT_EQ(MimeTypes::mimeTypeForExtension("json"), "application/json");
    EXPECT_FALSE(MimeTypes::mimeTypeForExtension("nope"));
    std::string file = ::testing::TempDir() + "/netlayer-file.TXT";
    std::string unknown = ::testing::TempDir() + "/netlayer-file.qqq";
    std::ofstream(file) << "x";
    std::ofstream(unknown) << "x";
    // The file lookup goes by extension, case-insensitively. An existing file with an unknown
    // extension gets application/octet-stream, and a file that does not exist gets nothing.
    EXPECT_EQ(MimeTypes::mimeTypeForFileAtPath(file), "text/plain");
    EXPECT_EQ(MimeTypes::mimeTypeForFileAtPath(unknown), "application/octet-stream");
    EXPECT_FALSE(MimeTypes::mimeTypeForFileAtPath(::testing::TempDir() + "/netlayer-missing.txt"));
    std::remove(file.c_str());
    std::remove(unknown.c_str());
    // The system's table (Debian's media-types) knows the common types.
    MimeTypes::loadTable("/etc/mime.types");
    EXPECT_EQ(MimeTypes::mimeTypeForExtension("html"), "text/html");
    EXPECT_EQ(MimeTypes::mimeTypeForExtension("jpg"), "image/jpeg");
}
