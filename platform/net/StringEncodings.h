#pragma once

#include "platform/foundation/Data.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pf {

// Text encodings, numbered as the system's string encodings are.
using StringEncoding = std::uint64_t;
namespace Encoding {
inline constexpr StringEncoding ASCII = 1;
inline constexpr StringEncoding JapaneseEUC = 3;
inline constexpr StringEncoding UTF8 = 4;
inline constexpr StringEncoding ISOLatin1 = 5;
inline constexpr StringEncoding ShiftJIS = 8;
inline constexpr StringEncoding ISOLatin2 = 9;
inline constexpr StringEncoding UTF16 = 10;
inline constexpr StringEncoding WindowsCP1251 = 11;
inline constexpr StringEncoding WindowsCP1252 = 12;
inline constexpr StringEncoding WindowsCP1253 = 13;
inline constexpr StringEncoding WindowsCP1254 = 14;
inline constexpr StringEncoding WindowsCP1250 = 15;
inline constexpr StringEncoding ISO2022JP = 21;
inline constexpr StringEncoding MacOSRoman = 30;
inline constexpr StringEncoding UTF16BigEndian = 0x90000100;
inline constexpr StringEncoding UTF16LittleEndian = 0x94000100;
inline constexpr StringEncoding UTF32 = 0x8c000100;
inline constexpr StringEncoding UTF32BigEndian = 0x98000100;
inline constexpr StringEncoding UTF32LittleEndian = 0x9c000100;
inline constexpr StringEncoding GBK = 0x80000631;
inline constexpr StringEncoding GB18030 = 0x80000632;
inline constexpr StringEncoding EUC_CN = 0x80000930; // "gb2312"
inline constexpr StringEncoding EUC_KR = 0x80000940;
inline constexpr StringEncoding KOI8_R = 0x80000a02;
inline constexpr StringEncoding Big5 = 0x80000a03;
} // namespace Encoding

// IANA charset names to encodings and back, and decoding bytes to UTF-8 (through ICU converters).
class StringEncodings {
public:
    // Any name or alias ICU knows for a supported charset, in any case ("UTF-8", "latin1",
    // "GB2312", "Shift_JIS"). Nothing for a charset the system does not support.
    static std::optional<StringEncoding> encodingForIANACharsetName(const std::string& name);
    // The charset's preferred IANA name, lower case ("utf-8", "iso-8859-1").
    static std::optional<std::string> ianaCharsetNameForEncoding(StringEncoding encoding);
    // The bytes as UTF-8 text; nothing when they are not valid in the encoding.
    static std::optional<std::string> stringWithBytes(const std::uint8_t* bytes, size_t length, StringEncoding encoding);
    static std::optional<std::string> stringWithData(const Data& data, StringEncoding encoding)
    {
        return stringWithBytes(data.data(), data.size(), encoding);
    }
};

} // namespace pf
