/*
 * Percent-encodes each byte outside a small safe set, one byte at a time, and switches to a hash
 * of the whole name once the encoding passes the length cap.
 */
#include "platform/pasteboard/DeviceFileName.h"

#include "platform/foundation/Digest.h"

namespace pf {

namespace {
constexpr size_t kMaximumEncodedLength = 200;

bool keptAsItIs(unsigned char c, bool first)
{
    // A dot is kept only after the first byte: ".a" becomes "%2Ea", while "a.b" stays as it is.
    if (c == '.')
        return !first;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

std::string deviceFileName(std::string_view name)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (keptAsItIs(c, i == 0)) {
            out += char(c);
        } else {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        }
        // Checked inside the loop, so encoding stops as soon as the output passes 200 bytes.
        if (out.size() > kMaximumEncodedLength)
            return "%%" + sha256Hex(name);
    }
    return out;
}

} // namespace pf
