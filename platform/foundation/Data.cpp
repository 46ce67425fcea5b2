/*
 * Turns bytes into lowercase hexadecimal text, high half first, two characters a byte.
 */
#include "platform/foundation/Data.h"

namespace pf {

std::string hexString(const std::uint8_t* bytes, size_t length)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The byte 0xA7 gives 'a', then '7'.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace pf
