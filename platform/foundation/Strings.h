#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pf {

// The platform's reading of a number at the start of a string: leading white space, an optional
// sign, digits; anything else (or nothing) reads as 0. Values beyond 64 bits saturate.
std::int64_t integerValueOfString(std::string_view text);
double doubleValueOfString(std::string_view text);
// "YES"/"yes"/"true"/"TRUE", or a leading non-zero digit, read as true; everything else false.
bool boolValueOfString(std::string_view text);
// The text without leading and trailing white space.
std::string_view trimmed(std::string_view text);

} // namespace pf
