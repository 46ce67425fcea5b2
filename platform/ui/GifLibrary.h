#pragma once
// GIFLIB's functions, for reading GIF images, found in libgif.so.7 when the first call needs them: the
// program does not load the library at its start (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <gif_lib.h>

namespace pf {

// clang-format off
#define PF_GIF_FUNCTIONS(X) \
    X(DGifCloseFile) \
    X(DGifExtensionToGCB) \
    X(DGifGetExtension) \
    X(DGifGetExtensionNext) \
    X(DGifGetImageDesc) \
    X(DGifGetLine) \
    X(DGifGetRecordType) \
    X(DGifOpen)
// clang-format on

struct GifLibrary {
    PF_LAZY_LIBRARY_MEMBERS(PF_GIF_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(GifLibrary, "libgif.so.7", PF_GIF_FUNCTIONS)
};

} // namespace pf
