// Text decoding of the kit's codecs: every alphabet, and encoding the decoded bytes back.
#include "bannerads/BRX_StringEncoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const BRX_StringEncoding& codec : { BRX_StringEncoding::binaryStringEncoding(), BRX_StringEncoding::hexStringEncoding(),
             BRX_StringEncoding::rfc4648Base32StringEncoding(), BRX_StringEncoding::rfc4648Base32HexStringEncoding(),
             BRX_StringEncoding::crockfordBase32StringEncoding(), BRX_StringEncoding::rfc4648Base64StringEncoding(),
             BRX_StringEncoding::rfc4648Base64WebsafeStringEncoding() }) {
        if (auto bytes = codec.decode(text)) {
            if (!codec.decode(codec.encode(*bytes)).has_value())
                std::abort(); // what was decoded must encode to text that decodes
        }
    }
    BRX_StringEncoding::stringEncodingWithString(text);
    return 0;
}
