#pragma once

#include <string_view>

namespace pf {

// ASCII character classes and case, the same in every process locale. Protocol names (schemes,
// hosts, header names, MIME types, cookie attributes, commands), numbers and everything else that a
// peer or a file reads go through these, never through <cctype>, whose answers follow the locale
// (a Turkish locale does not lower-case 'I' to 'i'). Bytes of 0x80 and above are never letters,
// digits or space, and keep their case.

constexpr bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isASCIIUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isASCIILower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isASCIIAlpha(char c) { return isASCIIUpper(c) || isASCIILower(c); }
constexpr bool isASCIIAlphanumeric(char c) { return isASCIIAlpha(c) || isASCIIDigit(c); }
constexpr bool isASCIIHexDigit(char c) { return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char toASCIILower(char c) { return isASCIIUpper(c) ? char(c - 'A' + 'a') : c; }
constexpr char toASCIIUpper(char c) { return isASCIILower(c) ? char(c - 'a' + 'A') : c; }

// The same text, ASCII letters compared without case.
constexpr bool equalsIgnoringASCIICase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toASCIILower(a[i]) != toASCIILower(b[i]))
            return false;
    return true;
}

constexpr bool hasPrefixIgnoringASCIICase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

} // namespace pf
