#pragma once
// Duktape's functions, for running proxy auto-config scripts, found in libduktape.so.207 when the
// first call needs them: the program does not load the library at its start
// (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <duktape.h>

namespace pf {

// clang-format off
#define PF_DUKTAPE_FUNCTIONS(X) \
    X(duk_create_heap) \
    X(duk_destroy_heap) \
    X(duk_eval_raw) \
    X(duk_get_global_string) \
    X(duk_get_string) \
    X(duk_is_function) \
    X(duk_is_string) \
    X(duk_pcall) \
    X(duk_pop) \
    X(duk_push_c_function) \
    X(duk_push_null) \
    X(duk_push_number) \
    X(duk_push_string) \
    X(duk_put_global_string) \
    X(duk_safe_to_lstring)
// clang-format on

struct DuktapeLibrary {
    PF_LAZY_LIBRARY_MEMBERS(PF_DUKTAPE_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(DuktapeLibrary, "libduktape.so.207", PF_DUKTAPE_FUNCTIONS)
};

} // namespace pf
