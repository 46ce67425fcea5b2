#pragma once

#include "platform/foundation/Ascii.h"
#include "platform/foundation/Value.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pf {

// The platform's reading of a number at the start of a string: leading white space, an optional
// sign, digits; anything else (or nothing) reads as 0. Values beyond 64 bits saturate.
std::int64_t integerValueOfString(std::string_view text);
// The same for a decimal number with a point and an exponent ("1.5e3"; also "inf" and "nan"),
// read the same whatever the process locale; no hexadecimal ("0x2D" reads as 0).
double doubleValueOfString(std::string_view text);
// strtod's reading of the number at the start of the text (leading white space, decimal or
// hexadecimal, "inf", "nan") in the C locale's form, whatever the process locale. `used` (if given)
// receives the bytes read: 0 when no number starts the text (the answer is then 0).
double readDouble(std::string_view text, size_t* used = nullptr);
// "YES"/"yes"/"true"/"TRUE", or a leading non-zero digit, read as true; everything else false.
bool boolValueOfString(std::string_view text);
// The text without leading and trailing white space.
std::string_view trimmed(std::string_view text);

// ---- printf-style formatting

namespace detail {
// One argument of pf::format, with its kind and the bit width of the C type it came from (so that
// "%u" of an int -1 gives 4294967295 and "%x" of it ffffffff, as printf does).
struct FormatArg {
    enum class Kind { Signed, Unsigned, Double, Text, Object, Pointer };
    Kind kind = Kind::Signed;
    int bits = 64;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    std::string_view text;   // Text: the characters ("%s", "%@")
    bool isNullText = false; // a null const char*: "(null)"
    const Value* value = nullptr; // Object: read as a number for numeric conversions
    std::string owned;       // a description made for the argument (kept here so text can point at it)
    const void* pointer = nullptr;

    template <typename T>
        requires std::is_integral_v<T>
    static FormatArg from(T v)
    {
        FormatArg a;
        a.bits = int(sizeof(T) * 8);
        if constexpr (std::is_signed_v<T> || std::is_same_v<T, bool>) {
            a.kind = Kind::Signed;
            a.i = static_cast<long long>(v);
        } else {
            a.kind = Kind::Unsigned;
            a.u = static_cast<unsigned long long>(v);
        }
        return a;
    }
    template <typename T>
        requires std::is_enum_v<T>
    static FormatArg from(T v) { return from(static_cast<std::underlying_type_t<T>>(v)); }
    static FormatArg from(double v);
    static FormatArg from(float v) { return from(double(v)); }
    static FormatArg from(const char* v);
    static FormatArg from(char* v) { return from(static_cast<const char*>(v)); }
    static FormatArg from(const std::string& v);
    static FormatArg from(std::string_view v);
    static FormatArg from(const Value& v);
    static FormatArg from(std::nullptr_t);
    // Anything with a description() ("%@" of a date, a URL, an error's description ...).
    template <typename T>
        requires requires(const T& t) { { t.description() } -> std::convertible_to<std::string>; }
    static FormatArg from(const T& v)
    {
        FormatArg a;
        a.kind = Kind::Text;
        a.owned = v.description();
        return a;
    }
    template <typename T>
    static FormatArg from(const T* p)
    {
        FormatArg a;
        a.kind = Kind::Pointer;
        a.pointer = p;
        return a;
    }
};

std::string formatWithArgs(std::string_view format, FormatArg* args, size_t count);
} // namespace detail

// printf-style formatting over typed arguments, safe for any mix of format and arguments, in the C
// locale's form whatever the process locale (a point before the decimals, no grouping):
//   %@            the argument's description (a pf::Value's console form, a string as it is,
//                 anything with description()); a missing argument reads "(null)"
//   %d %i %u %x %X %o %c %C   integers, with the length modifiers h hh l ll q z j t accepted
//   %f %F %e %E %g %G %a %A   floating point
//   %s            a string; %p a pointer; %% a percent sign
// Flags (- + space # 0), width and precision (also "*") work as in printf, and so do positions
// ("%2$@ %1$@", as translated texts reorder their arguments). A conversion whose
// argument is of another kind converts it (a string read as a number, a number as its text); a
// missing argument reads as 0 or the empty string; an unknown conversion is copied as written.
// %c and %C take a Unicode code point and write it in UTF-8.
template <typename... Args>
std::string format(std::string_view fmt, const Args&... args)
{
    std::array<detail::FormatArg, sizeof...(Args)> list { detail::FormatArg::from(args)... };
    return detail::formatWithArgs(fmt, list.data(), list.size());
}

// ---- Unicode text (UTF-8 strings, measured the platform's way in UTF-16 code units)

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values above
// U+10FFFF.
bool isValidUTF8(std::string_view text);
// The text with every ill-formed byte sequence replaced by U+FFFD.
std::string validUTF8(std::string_view text);
// The length in UTF-16 code units (a character above U+FFFF counts 2; an ill-formed byte counts 1,
// as the U+FFFD that stands for it).
size_t utf16Length(std::string_view text);
// The longest beginning of the text of at most `units` UTF-16 code units that does not split a
// character: a surrogate pair is never halved. With `wholeClusters`, the cut also never splits a
// user-perceived character (an emoji sequence, a letter with combining marks; ICU's character
// boundaries), as the platform's composed-character ranges did.
std::string utf16Prefix(std::string_view text, size_t units, bool wholeClusters = false);
// The part of the text between two UTF-16 offsets, both moved back to a character boundary as
// utf16Prefix does. Offsets beyond the end are clamped.
std::string utf16Substring(std::string_view text, size_t from, size_t length);

// Comparisons answering -1, 0 or 1 (ascending, same, descending).
// ASCII letters compared without case; every other byte as it is.
int asciiCaseInsensitiveCompare(std::string_view a, std::string_view b);
// Full Unicode case folding (ICU): "STRASSE" equals "straße", "ΣΑΣ" equals "σας".
int caseInsensitiveCompare(std::string_view a, std::string_view b);
// Runs of digits compared as numbers, the rest character by character: "1.10" after "1.9".
int numericCompare(std::string_view a, std::string_view b);

bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// The pieces between separators: "a,,b" gives "a", "", "b"; the empty text gives one empty piece;
// an empty separator gives the whole text.
std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator);
std::string componentsJoinedByString(const std::vector<std::string>& pieces, std::string_view separator);
// Every occurrence of target, left to right without overlap; an empty target changes nothing.
std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement);

// ASCII letters only; other bytes stay as they are.
std::string lowercaseASCII(std::string_view text);
std::string uppercaseASCII(std::string_view text);
// Full Unicode case mapping (ICU, locale-independent): "Straße" upper-cases to "STRASSE".
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);

} // namespace pf
