/*
 * Converts between text and values, formats printf-style strings from typed arguments, and
 * measures, cuts, compares and rewrites UTF-8 text. formatWithArgs parses each conversion into a
 * Spec, then turns the next FormatArg into whatever that conversion needs through signedOf,
 * unsignedOf, doubleOf or textOf. Text arguments reach numbers through the same parsers the file
 * exports. Numeric output goes through snprintf, and text output through appendPadded. decodeUTF8
 * underlies validation, repair and every UTF-16 count and offset, while ICU handles case mapping,
 * case folding and grapheme clusters.
 */
#include "platform/foundation/Strings.h"

#include "platform/foundation/CLocale.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <memory>

namespace pf {

namespace {
// Writes a code point in UTF-8; surrogates and values beyond U+10FFFF become U+FFFD.
void appendUTF8(std::string& out, std::uint32_t c)
{
    // Surrogates such as 0xD800 cannot be encoded in UTF-8, so they become U+FFFD like any value
    // past the Unicode range.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // Two bytes carry 11 bits. For example, U+00E9 becomes 0xC0|3 followed by 0x80|0x29, which
        // is C3 A9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        // After the range check c is at most 0x10FFFF, so c >> 18 is at most 4 and the lead byte
        // is at most F4.
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

// Returns a view into the caller's storage, so it must not outlive the text. Text made only of
// spaces gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isASCIISpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCIISpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Skips leading ASCII spaces and reads an optional sign, then digits up to the first non-digit;
// "12ab" gives 12, and no digits gives 0. Values past the int64 range clamp to its ends instead of
// wrapping.
std::int64_t integerValueOfString(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isASCIISpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t magnitude = 0;
    // A negative number may reach one more than the positive maximum, so that INT64_MIN itself can
    // be read.
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        std::uint64_t digit = std::uint64_t(text[i] - '0');
        // This is true exactly when magnitude * 10 + digit would exceed limit. With limit
        // INT64_MAX and magnitude 922337203685477580, the digit 7 still fits, while 8 gives (limit
        // - 8) / 10 = ...579, which is below magnitude, so the result clamps.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Negates in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without signed
    // overflow.
    return negative ? std::int64_t(~magnitude + 1) : std::int64_t(magnitude);
}

double doubleValueOfString(std::string_view text)
{
    // Decimal text in the C locale's form whatever the process locale (a toolkit sets it from the
    // environment at start), and no hexadecimal: "0x2D" reads as 0.
    std::string copy(text);
    size_t at = 0;
    // The check against '\0' is needed because strchr finds the set's terminator for a NUL byte,
    // which would otherwise count as whitespace.
    while (at < copy.size() && std::strchr(" \t\n\v\f\r", copy[at]) && copy[at] != '\0')
        ++at;
    size_t digits = at + (at < copy.size() && (copy[at] == '+' || copy[at] == '-'));
    // Cuts the copy just after the "0" of a "0x" or "0X" prefix, so "-0x1p3" reads as -0.0 and
    // "0x2D" as 0.
    if (digits + 1 < copy.size() && copy[digits] == '0' && (copy[digits + 1] == 'x' || copy[digits + 1] == 'X'))
        copy.resize(digits + 1);
    return strtod_l(copy.c_str(), nullptr, cLocale());
}

double readDouble(std::string_view text, size_t* used)
{
    // strtod stops at the first NUL anyway; cutting there keeps the count of used bytes within the
    // text that was parsed. Unlike doubleValueOfString, hexadecimal forms are read here.
    std::string copy(text.substr(0, text.find('\0')));
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    // When nothing parses, strtod sets end to the start, so *used is 0 even if leading whitespace
    // was skipped.
    if (used)
        *used = size_t(end - copy.c_str());
    return value;
}

// True for a first character of Y, y, T or t after an optional sign, or when the first non-zero
// character is 1 to 9. So "+yes", "-1" and "0012" are true, and "0", "0.5" and "" are false.
bool boolValueOfString(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return false;
    char c = text.front();
    if (c == '+' || c == '-') {
        text.remove_prefix(1);
        if (text.empty())
            return false;
        c = text.front();
    }
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
        return true;
    while (!text.empty() && text.front() == '0')
        text.remove_prefix(1);
    return !text.empty() && text.front() >= '1' && text.front() <= '9';
}

// ---- formatting

namespace detail {

FormatArg FormatArg::from(double v)
{
    FormatArg a;
    a.kind = Kind::Double;
    a.d = v;
    return a;
}

// A null C string is kept as isNullText, so %s and %@ print "(null)" for it.
FormatArg FormatArg::from(const char* v)
{
    FormatArg a;
    a.kind = Kind::Text;
    if (v)
        a.text = v;
    else
        a.isNullText = true;
    return a;
}

FormatArg FormatArg::from(const std::string& v)
{
    FormatArg a;
    a.kind = Kind::Text;
    a.text = v;
    return a;
}

FormatArg FormatArg::from(std::string_view v)
{
    FormatArg a;
    a.kind = Kind::Text;
    a.text = v;
    return a;
}

// Keeps the address of v, so v must outlive every use of this FormatArg.
FormatArg FormatArg::from(const Value& v)
{
    FormatArg a;
    a.kind = Kind::Object;
    a.value = &v;
    return a;
}

FormatArg FormatArg::from(std::nullptr_t)
{
    FormatArg a;
    a.kind = Kind::Text;
    a.isNullText = true;
    return a;
}

namespace {

// One parsed conversion: flags without the apostrophe, width and precision capped by
// formatWithArgs, the h or hh narrowing, and the conversion character.
struct Spec {
    std::string flags;
    int width = -1;     // -1: none
    int precision = -1; // -1: none
    int lengthBits = 0; // 8 or 16 for hh / h, 0 otherwise
    char conversion = 0;
};

// bits of 64 or more keeps v as it is, which avoids a shift by 64. For example, maskTo(0x1FF, 8)
// gives 0xFF.
unsigned long long maskTo(unsigned long long v, int bits)
{
    return bits >= 64 ? v : v & ((1ull << bits) - 1);
}

// Works for bits from 1 up. With 0xFF and 8 bits, m is 0x80, so (0x7F - 0x80) gives -1.
long long signExtend(unsigned long long v, int bits)
{
    if (bits >= 64)
        return static_cast<long long>(v);
    unsigned long long m = 1ull << (bits - 1);
    v = maskTo(v, bits);
    return static_cast<long long>((v ^ m) - m);
}

long long clampToSigned(double d)
{
    // Only NaN fails d == d, and NaN gives 0. ±2^63 and beyond saturate, and everything else
    // truncates toward zero, so -3.9 gives -3.
    if (!(d == d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<long long>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
}

// A missing argument (more conversions than arguments) gives 0. Text is read with
// integerValueOfString from text, or from owned when text is empty.
long long signedOf(const FormatArg* a, int lengthBits)
{
    long long v = 0;
    if (!a)
        return 0;
    switch (a->kind) {
    case FormatArg::Kind::Signed: v = a->i; break;
    case FormatArg::Kind::Unsigned: v = signExtend(a->u, a->bits); break;
    case FormatArg::Kind::Double: v = clampToSigned(a->d); break;
    case FormatArg::Kind::Text: v = integerValueOfString(a->text.empty() ? a->owned : a->text); break;
    case FormatArg::Kind::Object: v = a->value->int64Value(); break;
    case FormatArg::Kind::Pointer: v = static_cast<long long>(reinterpret_cast<std::uintptr_t>(a->pointer)); break;
    }
    // Narrows for h and hh. Under %hhd, 200 becomes -56 and 300 becomes 44.
    return lengthBits ? signExtend(static_cast<unsigned long long>(v), lengthBits) : v;
}

// A negative double clamps through the signed path and is then reinterpreted, so -1.0 prints as
// 0xffffffffffffffff under %llx. Under %hu, -1 prints as 65535.
unsigned long long unsignedOf(const FormatArg* a, int lengthBits)
{
    unsigned long long v = 0;
    if (!a)
        return 0;
    switch (a->kind) {
    case FormatArg::Kind::Signed: v = maskTo(static_cast<unsigned long long>(a->i), a->bits); break;
    case FormatArg::Kind::Unsigned: v = a->u; break;
    case FormatArg::Kind::Double: v = static_cast<unsigned long long>(clampToSigned(a->d)); break;
    case FormatArg::Kind::Text:
        v = static_cast<unsigned long long>(integerValueOfString(a->text.empty() ? a->owned : a->text));
        break;
    case FormatArg::Kind::Object: v = a->value->uint64Value(); break;
    case FormatArg::Kind::Pointer: v = reinterpret_cast<std::uintptr_t>(a->pointer); break;
    }
    return lengthBits ? maskTo(v, lengthBits) : v;
}

double doubleOf(const FormatArg* a)
{
    if (!a)
        return 0;
    switch (a->kind) {
    case FormatArg::Kind::Signed: return double(a->i);
    case FormatArg::Kind::Unsigned: return double(a->u);
    case FormatArg::Kind::Double: return a->d;
    // Text goes through doubleValueOfString, so "0x10" formats as 0.
    case FormatArg::Kind::Text: return doubleValueOfString(a->text.empty() ? a->owned : a->text);
    case FormatArg::Kind::Object: return a->value->doubleValue();
    case FormatArg::Kind::Pointer: return 0;
    }
    return 0;
}

// The text of "%@" and "%s".
std::string textOf(const FormatArg* a, bool object)
{
    // A missing argument prints "(null)" under %@ but nothing under %s.
    if (!a)
        return object ? "(null)" : "";
    switch (a->kind) {
    case FormatArg::Kind::Text:
        if (a->isNullText)
            return "(null)";
        return std::string(a->text.empty() ? std::string_view(a->owned) : a->text);
    case FormatArg::Kind::Object: return a->value->description();
    case FormatArg::Kind::Signed: return std::to_string(a->i);
    case FormatArg::Kind::Unsigned: return std::to_string(a->u);
    case FormatArg::Kind::Double: return Value(a->d).stringValue();
    case FormatArg::Kind::Pointer: return format("%p", a->pointer);
    }
    return "";
}

// Runs snprintf for one conversion with a C argument of exactly the type the format names.
template <typename T>
void appendPrintf(std::string& out, const Spec& spec, const char* length, T value)
{
    // Builds a single conversion. For flags "-", width 8, precision 3 and length "ll" with 'd', it
    // gives "%-8.3lld". Width and precision are already capped at kMaxWidth.
    std::string f = "%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f.append(".").append(std::to_string(spec.precision));
    f += length;
    f += spec.conversion;
    CLocaleScope cLocale;
    char small[128];
    // Tries a 128-byte stack buffer first. n is the full length needed, so when it reaches the
    // buffer size the output was truncated and is formatted again into a buffer of n + 1 bytes.
    // For example, "%.200f" of 1.0 needs 202 bytes.
    int n = std::snprintf(small, sizeof small, f.c_str(), value);
    // A negative result is a formatting error, and the conversion then adds nothing.
    if (n < 0)
        return;
    if (size_t(n) < sizeof small) {
        out.append(small, size_t(n));
        return;
    }
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    out.append(big.data(), size_t(n));
}

// Text padded to the width (left-justified with "-"), cut to the precision in bytes as %s does.
void appendPadded(std::string& out, const Spec& spec, std::string text)
{
    if (spec.precision >= 0 && text.size() > size_t(spec.precision))
        text.resize(size_t(spec.precision));
    // Width counts bytes. A width of 5 around "ab" adds 3 spaces, before the text or, with the '-'
    // flag, after it.
    size_t pad = spec.width > 0 && size_t(spec.width) > text.size() ? size_t(spec.width) - text.size() : 0;
    bool left = spec.flags.find('-') != std::string::npos;
    if (!left)
        out.append(pad, ' ');
    out += text;
    if (left)
        out.append(pad, ' ');
}

} // namespace

std::string formatWithArgs(std::string_view fmt, FormatArg* args, size_t count)
{
    std::string out;
    out.reserve(fmt.size() + 16);
    size_t next = 0;
    // Arguments are used in order from a shared cursor. Past the end it returns null, which each
    // converter turns into 0, "" or "(null)".
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
    // Excludes '\0' because strchr would match the set's terminator.
    auto isOneOf = [](char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; };
    constexpr int kMaxWidth = 4096; // keeps "%999999999d" from asking for a gigabyte

    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        // Copies the literal run up to the next '%' in one append.
        if (c != '%') {
            size_t end = fmt.find('%', i);
            if (end == std::string_view::npos)
                end = fmt.size();
            out.append(fmt.substr(i, end - i));
            i = end;
            continue;
        }
        size_t start = i++;
        Spec spec;
        // A position ("%2$@", counted from 1) picks the argument; the following ones come after it.
        size_t digits = i;
        while (digits < fmt.size() && isASCIIDigit(fmt[digits]))
            ++digits;
        if (digits > i && digits < fmt.size() && fmt[digits] == '$') {
            size_t position = 0;
            for (size_t k = i; k < digits; ++k)
                position = std::min<size_t>(position * 10 + size_t(fmt[k] - '0'), count + 1);
            next = position > 0 ? position - 1 : count;
            i = digits + 1;
        }
        // The apostrophe (digit grouping) is accepted but never passed to snprintf.
        while (i < fmt.size() && isOneOf(fmt[i], "-+ #0'")) {
            if (fmt[i] != '\'')
                spec.flags += fmt[i];
            ++i;
        }
        // A '*' takes the value from the next argument. A negative width turns into the '-' flag,
        // so "%*d" with -5 and 42 gives "42   ". A negative precision means none.
        auto readNumber = [&](int& target) {
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                long long v = signedOf(take(), 0);
                if (v < 0 && &target == &spec.width) {
                    spec.flags += '-';
                    v = -v;
                }
                target = v < 0 ? -1 : int(std::min<long long>(v, kMaxWidth));
                return;
            }
            if (i < fmt.size() && isASCIIDigit(fmt[i])) {
                long long v = 0;
                while (i < fmt.size() && isASCIIDigit(fmt[i])) {
                    v = std::min<long long>(v * 10 + (fmt[i] - '0'), kMaxWidth);
                    ++i;
                }
                target = int(v);
            }
        };
        readNumber(spec.width);
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            // A '.' with no number means precision 0, so "%.s" prints nothing.
            spec.precision = 0;
            readNumber(spec.precision);
        }
        // Only h counts, because every argument carries its own type and each conversion is passed
        // as long long or double. Each h toggles the width: h gives 16, hh gives 8, and hhh gives
        // 16 again.
        while (i < fmt.size() && isOneOf(fmt[i], "hlqLzjt")) {
            if (fmt[i] == 'h')
                spec.lengthBits = spec.lengthBits == 16 ? 8 : 16;
            ++i;
        }
        // A format that ends inside a conversion is copied literally, so "50%" stays "50%".
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        spec.conversion = fmt[i++];
        switch (spec.conversion) {
        case '%': out += '%'; break;
        case 'd':
        case 'i': appendPrintf(out, spec, "ll", signedOf(take(), spec.lengthBits)); break;
        case 'u':
        case 'x':
        case 'X':
        case 'o': appendPrintf(out, spec, "ll", unsignedOf(take(), spec.lengthBits)); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        // No length modifier is passed, so L never asks snprintf for a long double.
        case 'A': appendPrintf(out, spec, "", doubleOf(take())); break;
        case 'c':
        case 'C': {
            std::string ch;
            // The argument is a code point written as UTF-8, so 0xE9 gives the two bytes of "é".
            // The width then pads by bytes, not characters.
            appendUTF8(ch, static_cast<std::uint32_t>(unsignedOf(take(), 0)));
            spec.precision = -1;
            appendPadded(out, spec, ch);
            break;
        }
        case 's': appendPadded(out, spec, textOf(take(), false)); break;
        case '@': appendPadded(out, spec, textOf(take(), true)); break;
        case 'p': {
            const FormatArg* a = take();
            spec.precision = -1;
            // The value is printed as "0x" and lowercase hex, so a missing argument gives "0x0". A
            // precision is dropped.
            appendPadded(out, spec, format("0x%llx", unsignedOf(a, 0)));
            break;
        }
        // An unknown conversion is copied with its whole spec, e.g. "%5k". It consumes an argument
        // only through '*'.
        default: out.append(fmt.substr(start, i - start)); break;
        }
    }
    return out;
}

} // namespace detail

// ---- Unicode text

namespace {

// Decodes the character at text[i] and moves i past it. An ill-formed sequence gives U+FFFD and
// moves one byte (the platform's replacement of each bad byte).
char32_t decodeUTF8(std::string_view text, size_t& i, bool* wellFormed = nullptr)
{
    // The caller must keep i below text.size(); the lead byte is read unchecked.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t c = 0, min = 0;
    // C0 and C1 can only start overlong forms, and F5 and above exceed U+10FFFF, so these bytes,
    // like a stray continuation byte, leave extra at 0 and fail.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, c = b0 & 0x07, min = 0x10000;
    }
    bool ok = extra > 0;
    for (int k = 1; ok && k <= extra; ++k) {
        // A sequence cut off by the end of the text fails instead of reading past it.
        if (i + size_t(k) >= text.size() || (byte(i + size_t(k)) & 0xC0) != 0x80)
            ok = false;
        else
            c = (c << 6) | (byte(i + size_t(k)) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, which is below 0x800), surrogates (ED A0 80) and
    // values past U+10FFFF (F4 90 80 80).
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
        ok = false;
    if (wellFormed)
        *wellFormed = ok;
    if (!ok) {
        // Only one byte is skipped, so the following bytes are decoded again. E2 82 41 gives
        // U+FFFD, U+FFFD and then 'A'.
        ++i;
        return 0xFFFD;
    }
    i += size_t(extra) + 1;
    return c;
}

icu::UnicodeString toICU(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string fromICU(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The byte offset of the character boundary at or before a UTF-16 offset.
size_t byteOffsetOfUTF16(std::string_view text, size_t units)
{
    // A character past U+FFFF counts two units. For "a😀b", 2 units give byte 1, because the emoji
    // would cross the limit, and 3 units give byte 5. Each ill-formed byte counts one unit.
    size_t i = 0, counted = 0;
    while (i < text.size()) {
        size_t before = i;
        char32_t c = decodeUTF8(text, i);
        counted += c > 0xFFFF ? 2 : 1;
        if (counted > units)
            return before;
    }
    return text.size();
}

} // namespace

// Stops at the first ill-formed sequence. Empty text is valid.
bool isValidUTF8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        bool ok = true;
        decodeUTF8(text, i, &ok);
        if (!ok)
            return false;
    }
    return true;
}

// Each bad byte becomes EF BF BD, so the result can be up to three times the input and the reserve
// is only a starting size.
std::string validUTF8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
        appendUTF8(out, static_cast<std::uint32_t>(decodeUTF8(text, i)));
    return out;
}

// For "é😀" this gives 1 + 2 = 3 units.
size_t utf16Length(std::string_view text)
{
    size_t i = 0, units = 0;
    while (i < text.size())
        units += decodeUTF8(text, i) > 0xFFFF ? 2 : 1;
    return units;
}

std::string utf16Prefix(std::string_view text, size_t units, bool wholeClusters)
{
    size_t cut = byteOffsetOfUTF16(text, units);
    // Without whole clusters, or when the limit reaches the end, the code-point cut is the answer
    // and ICU is not used.
    if (!wholeClusters || cut == text.size())
        return std::string(text.substr(0, cut));
    icu::UnicodeString u = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::string(text.substr(0, cut));
    breaks->setText(u);
    // Finds a grapheme boundary at or before the limit. For "e" followed by U+0301 and then "x",
    // one unit falls inside the first cluster, so the result is empty.
    int32_t offset = int32_t(std::min<size_t>(units, size_t(u.length())));
    if (!breaks->isBoundary(offset))
        offset = breaks->preceding(offset);
    // preceding returns a negative value when no earlier boundary exists.
    if (offset < 0)
        offset = 0;
    return fromICU(u.tempSubString(0, offset));
}

std::string utf16Substring(std::string_view text, size_t from, size_t length)
{
    size_t begin = byteOffsetOfUTF16(text, from);
    // from + length saturates instead of wrapping. A from past the end gives an empty string,
    // because both offsets become text.size().
    size_t end = byteOffsetOfUTF16(text, from > SIZE_MAX - length ? SIZE_MAX : from + length);
    return std::string(text.substr(begin, end - begin));
}

// Bytes compare as unsigned after ASCII lowering. When one text is a prefix of the other, the
// shorter sorts first.
int asciiCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(toASCIILower(a[i]));
        unsigned char y = static_cast<unsigned char>(toASCIILower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int caseInsensitiveCompare(std::string_view a, std::string_view b)
{
    // Uses ICU's default Unicode case folding and maps the result to -1, 0 or 1.
    return sign(toICU(a).caseCompare(toICU(b), U_FOLD_CASE_DEFAULT));
}

// Digit runs compare by value: leading zeros are skipped, a longer run is larger, and runs of
// equal length compare digit by digit. So "file9" sorts before "file10", and "a007" equals "a7".
// Other bytes compare as unsigned and case-sensitive.
int numericCompare(std::string_view a, std::string_view b)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0')
                ++si;
            while (sj < b.size() && b[sj] == '0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0)
                return sign(c);
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size())
        return 0;
    return i == a.size() ? -1 : 1;
}

bool hasPrefix(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool hasSuffix(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::vector<std::string> componentsSeparatedByString(std::string_view text, std::string_view separator)
{
    // An empty separator gives the whole text as one piece. Empty text gives one empty piece, and
    // "a,,b" split on "," gives "a", "" and "b".
    if (separator.empty())
        return { std::string(text) };
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

std::string componentsJoinedByString(const std::vector<std::string>& pieces, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

// An empty target leaves the text unchanged. Matches are found left to right without overlap, so
// replacing "aa" in "aaa" with "b" gives "ba".
std::string replacingOccurrences(std::string_view text, std::string_view target, std::string_view replacement)
{
    if (target.empty())
        return std::string(text);
    std::string out;
    size_t start = 0;
    while (true) {
        size_t found = text.find(target, start);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(start, found - start));
        out.append(replacement);
        start = found + target.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string lowercaseASCII(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = toASCIILower(c);
    return out;
}

std::string uppercaseASCII(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = toASCIIUpper(c);
    return out;
}

// Uses the root locale, so no language's special mappings apply whatever the process locale is.
// The length in bytes may change.
std::string lowercase(std::string_view text)
{
    icu::UnicodeString u = toICU(text);
    return fromICU(u.toLower(icu::Locale::getRoot()));
}

std::string uppercase(std::string_view text)
{
    icu::UnicodeString u = toICU(text);
    return fromICU(u.toUpper(icu::Locale::getRoot()));
}

} // namespace pf
