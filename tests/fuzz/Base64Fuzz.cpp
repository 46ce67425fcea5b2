// Decodes any bytes with the lenient Base64 decoder; the bytes it gives must encode and decode back.
#include "store/LenientBase64.h"
#include "store/StrictBase64.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    pf::Data decoded = lenient_base64_decode(text, static_cast<long>(size));
    if (decoded.size() > (size + 3) / 4 * 3)
        std::abort();
    std::string encoded = lenient_base64_encode(decoded.data(), decoded.size(), size % 2 == 1);
    if (lenient_base64_decode(encoded.c_str(), -1) != decoded)
        std::abort();
    // The strict decoders must either refuse or agree with an encoding of what they give.
    if (std::optional<pf::Data> strict = StrictBase64::webSafeDecodeBytes_length(data, size)) {
        std::optional<pf::Data> again = StrictBase64::webSafeDecodeData(*StrictBase64::webSafeEncodeData_padded(*strict, true));
        if (again != strict)
            std::abort();
    }
    if (std::optional<pf::Data> strict = StrictBase64::decodeBytes_length(data, size)) {
        if (StrictBase64::decodeData(*StrictBase64::encodeData(*strict)) != strict)
            std::abort();
    }
    return 0;
}
