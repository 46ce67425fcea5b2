/*
 * Maps encoding numbers to IANA names and ICU converters through one table, and decodes bytes to
 * UTF-8. Name lookups compare ICU's canonical converter names, so any alias ICU knows matches.
 * Decoding goes bytes to UTF-16 through an ICU converter that stops on bad input, then UTF-16 to
 * UTF-8.
 */
#include "platform/net/StringEncodings.h"

#include "platform/foundation/Ascii.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <vector>

namespace pf {

namespace {

struct Charset {
    StringEncoding encoding;
    const char* ianaName;  // the preferred name
    const char* converter; // the name ICU opens
};

// Each encoding appears once, and both lookups stop at the first match.
const Charset kCharsets[] = {
    { Encoding::ASCII, "us-ascii", "US-ASCII" },
    { Encoding::JapaneseEUC, "euc-jp", "EUC-JP" },
    { Encoding::UTF8, "utf-8", "UTF-8" },
    { Encoding::ISOLatin1, "iso-8859-1", "ISO-8859-1" },
    { Encoding::ShiftJIS, "shift_jis", "Shift_JIS" },
    { Encoding::ISOLatin2, "iso-8859-2", "ISO-8859-2" },
    { Encoding::UTF16, "utf-16", "UTF-16" },
    { Encoding::WindowsCP1251, "windows-1251", "windows-1251" },
    { Encoding::WindowsCP1252, "windows-1252", "windows-1252" },
    { Encoding::WindowsCP1253, "windows-1253", "windows-1253" },
    { Encoding::WindowsCP1254, "windows-1254", "windows-1254" },
    { Encoding::WindowsCP1250, "windows-1250", "windows-1250" },
    { Encoding::ISO2022JP, "iso-2022-jp", "ISO-2022-JP" },
    { Encoding::MacOSRoman, "macintosh", "macintosh" },
    { Encoding::UTF16BigEndian, "utf-16be", "UTF-16BE" },
    { Encoding::UTF16LittleEndian, "utf-16le", "UTF-16LE" },
    { Encoding::UTF32, "utf-32", "UTF-32" },
    { Encoding::UTF32BigEndian, "utf-32be", "UTF-32BE" },
    { Encoding::UTF32LittleEndian, "utf-32le", "UTF-32LE" },
    { Encoding::GBK, "gbk", "GBK" },
    { Encoding::GB18030, "gb18030", "GB18030" },
    { Encoding::EUC_CN, "gb2312", "GB2312" },
    { Encoding::EUC_KR, "euc-kr", "EUC-KR" },
    { Encoding::KOI8_R, "koi8-r", "KOI8-R" },
    { Encoding::Big5, "big5", "Big5" },
};

// ICU's own name for any alias of a converter, or empty.
std::string canonical(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    // Alias index 0 is ICU's canonical converter name; an unknown name fails and gives empty.
    const char* c = ucnv_getAlias(name, 0, &status);
    return U_SUCCESS(status) && c ? std::string(c) : std::string();
}

const Charset* charsetFor(StringEncoding encoding)
{
    for (const Charset& c : kCharsets)
        if (c.encoding == encoding)
            return &c;
    return nullptr;
}

} // namespace

std::optional<StringEncoding> StringEncodings::encodingForIANACharsetName(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    // A name ICU does not know gives nothing, before any table entry is tried.
    std::string wanted = canonical(name.c_str());
    if (wanted.empty())
        return std::nullopt;
    for (const Charset& c : kCharsets)
        if (canonical(c.converter) == wanted || equalsIgnoringASCIICase(c.ianaName, name))
            return c.encoding;
    return std::nullopt;
}

std::optional<std::string> StringEncodings::ianaCharsetNameForEncoding(StringEncoding encoding)
{
    // Only encodings in the table have a name.
    const Charset* c = charsetFor(encoding);
    if (!c)
        return std::nullopt;
    return std::string(c->ianaName);
}

std::optional<std::string> StringEncodings::stringWithBytes(const std::uint8_t* bytes, size_t length, StringEncoding encoding)
{
    const Charset* charset = charsetFor(encoding);
    if (!charset)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset->converter, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Stop at the first byte sequence that is not valid, rather than substituting.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Room for two UTF-16 units per input byte plus slack; output that did not fit would fail the
    // conversion with a buffer overflow status, giving nothing.
    std::vector<UChar> units(length * 2 + 16);
    UChar* target = units.data();
    const char* source = reinterpret_cast<const char*>(bytes);
    // Flush is true: the input is complete, so a sequence cut off at the end is an error, not
    // pending.
    ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, source + length, nullptr, true, &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return std::nullopt;
    // Units actually written, from how far ICU moved the target pointer.
    int32_t unitCount = int32_t(target - units.data());
    int32_t needed = 0;
    status = U_ZERO_ERROR;
    // Measuring pass: with no buffer ICU reports the UTF-8 length and an overflow status, which is
    // reset before the real conversion. "é" is one unit and needs 2 bytes.
    u_strToUTF8(nullptr, 0, &needed, units.data(), unitCount, &status);
    // Exactly the measured bytes; the string keeps its own terminator, so none is asked of ICU.
    std::string out(size_t(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), needed, nullptr, units.data(), unitCount, &status);
    if (U_FAILURE(status))
        return std::nullopt; // a lone surrogate in UTF-16 or UTF-32 input
    return out;
}

} // namespace pf
