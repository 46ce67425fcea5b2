// Inflates arbitrary bytes whole and in pieces; both must agree.
#include "net/http/HttpDataDecompressor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    pf::Error error;
    std::optional<pf::Data> whole = HttpDataDecompressor::uncompressData_error(pf::Data(data, data + size), &error);

    auto decompressor = HttpDataDecompressor::decompressor();
    pf::Data pieces;
    bool failed = false;
    // The last byte sets the piece size, from 1 to 64. For example, 130 gives 1 + 130 % 64 = 3.
    // Empty input gets 1, but the loop never runs.
    size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64;
    for (size_t i = 0; i < size && !failed; i += piece) {
        size_t n = size - i < piece ? size - i : piece;
        std::optional<pf::Data> out = decompressor->uncompressBytes_length_error(data + i, n, &error);
        if (out)
            pieces.insert(pieces.end(), out->begin(), out->end());
        else
            failed = true;
    }
    // Inflating in pieces is checked only when inflating the whole buffer worked. It must then not
    // fail, must reach the stream's end, and must give the same bytes. The whole failing while the
    // pieces work is not checked.
    if (whole && (failed || !decompressor->streamEnded() || pieces != *whole))
        std::abort();
    return 0;
}
