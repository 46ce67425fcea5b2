#pragma once
// Included last by the sources that call libduktape.so.207: their calls go through DuktapeLibrary, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/net/DuktapeLibrary.h"

// clang-format off
#define duk_create_heap (::pf::DuktapeLibrary::functions().duk_create_heap)
#define duk_destroy_heap (::pf::DuktapeLibrary::functions().duk_destroy_heap)
#define duk_eval_raw (::pf::DuktapeLibrary::functions().duk_eval_raw)
#define duk_get_global_string (::pf::DuktapeLibrary::functions().duk_get_global_string)
#define duk_get_string (::pf::DuktapeLibrary::functions().duk_get_string)
#define duk_is_function (::pf::DuktapeLibrary::functions().duk_is_function)
#define duk_is_string (::pf::DuktapeLibrary::functions().duk_is_string)
#define duk_pcall (::pf::DuktapeLibrary::functions().duk_pcall)
#define duk_pop (::pf::DuktapeLibrary::functions().duk_pop)
#define duk_push_c_function (::pf::DuktapeLibrary::functions().duk_push_c_function)
#define duk_push_null (::pf::DuktapeLibrary::functions().duk_push_null)
#define duk_push_number (::pf::DuktapeLibrary::functions().duk_push_number)
#define duk_push_string (::pf::DuktapeLibrary::functions().duk_push_string)
#define duk_put_global_string (::pf::DuktapeLibrary::functions().duk_put_global_string)
#define duk_safe_to_lstring (::pf::DuktapeLibrary::functions().duk_safe_to_lstring)
// clang-format on
