#pragma once

#include <cstdint>
#include <string>

// Byte-level text helpers shared by the toolkit's scanners, writers and digit readers.
namespace LMLText {

bool isValidUTF8(const std::uint8_t* begin, const std::uint8_t* end);
// The bytes as text; each malformed UTF-8 sequence becomes U+FFFD.
std::string lossyUTF8(const std::uint8_t* begin, const std::uint8_t* end);
// The value of a hexadecimal digit (either case), -1 for anything else.
int hexDigitValue(int ch);

} // namespace LMLText
