#pragma once
// libmpg123's functions, for decoding MP3 streams, found in libmpg123.so.0 when the first call needs
// them: the program does not load the library at its start (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <mpg123.h>

namespace pf {

// clang-format off
#define PF_MPG123_FUNCTIONS(X) \
    X(mpg123_decode_frame) \
    X(mpg123_delete) \
    X(mpg123_feed) \
    X(mpg123_format) \
    X(mpg123_format_none) \
    X(mpg123_getformat) \
    X(mpg123_init) \
    X(mpg123_new) \
    X(mpg123_open_feed) \
    X(mpg123_param2) \
    X(mpg123_rates) \
    X(mpg123_strerror)
// clang-format on

struct Mpg123Library {
    PF_LAZY_LIBRARY_MEMBERS(PF_MPG123_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(Mpg123Library, "libmpg123.so.0", PF_MPG123_FUNCTIONS)
};

} // namespace pf
