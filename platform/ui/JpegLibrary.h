#pragma once
// libjpeg's functions, for reading and writing JPEG images, found in libjpeg.so.62 when the first call
// needs them: the program does not load the library at its start (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <cstdio>
#include <jpeglib.h>

namespace pf {

// clang-format off
#define PF_JPEG_FUNCTIONS(X) \
    X(jpeg_CreateCompress) \
    X(jpeg_CreateDecompress) \
    X(jpeg_destroy_compress) \
    X(jpeg_destroy_decompress) \
    X(jpeg_finish_compress) \
    X(jpeg_finish_decompress) \
    X(jpeg_mem_dest) \
    X(jpeg_mem_src) \
    X(jpeg_read_header) \
    X(jpeg_read_scanlines) \
    X(jpeg_set_defaults) \
    X(jpeg_set_quality) \
    X(jpeg_start_compress) \
    X(jpeg_start_decompress) \
    X(jpeg_std_error) \
    X(jpeg_write_scanlines)
// clang-format on

struct JpegLibrary {
    PF_LAZY_LIBRARY_MEMBERS(PF_JPEG_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(JpegLibrary, "libjpeg.so.62", PF_JPEG_FUNCTIONS)
};

} // namespace pf
