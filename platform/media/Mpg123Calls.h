#pragma once
// Included last by the sources that call libmpg123.so.0: their calls go through Mpg123Library, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/media/Mpg123Library.h"

// clang-format off
#define mpg123_decode_frame (::pf::Mpg123Library::functions().mpg123_decode_frame)
#define mpg123_delete (::pf::Mpg123Library::functions().mpg123_delete)
#define mpg123_feed (::pf::Mpg123Library::functions().mpg123_feed)
#define mpg123_format (::pf::Mpg123Library::functions().mpg123_format)
#define mpg123_format_none (::pf::Mpg123Library::functions().mpg123_format_none)
#define mpg123_getformat (::pf::Mpg123Library::functions().mpg123_getformat)
#define mpg123_init (::pf::Mpg123Library::functions().mpg123_init)
#define mpg123_new (::pf::Mpg123Library::functions().mpg123_new)
#define mpg123_open_feed (::pf::Mpg123Library::functions().mpg123_open_feed)
#define mpg123_param2 (::pf::Mpg123Library::functions().mpg123_param2)
#define mpg123_rates (::pf::Mpg123Library::functions().mpg123_rates)
#define mpg123_strerror (::pf::Mpg123Library::functions().mpg123_strerror)
// clang-format on
