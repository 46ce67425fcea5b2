#pragma once
// Included last by the sources that call libjpeg.so.62: their calls go through JpegLibrary, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/ui/JpegLibrary.h"

// clang-format off
#define jpeg_CreateCompress (::pf::JpegLibrary::functions().jpeg_CreateCompress)
#define jpeg_CreateDecompress (::pf::JpegLibrary::functions().jpeg_CreateDecompress)
#define jpeg_destroy_compress (::pf::JpegLibrary::functions().jpeg_destroy_compress)
#define jpeg_destroy_decompress (::pf::JpegLibrary::functions().jpeg_destroy_decompress)
#define jpeg_finish_compress (::pf::JpegLibrary::functions().jpeg_finish_compress)
#define jpeg_finish_decompress (::pf::JpegLibrary::functions().jpeg_finish_decompress)
#define jpeg_mem_dest (::pf::JpegLibrary::functions().jpeg_mem_dest)
#define jpeg_mem_src (::pf::JpegLibrary::functions().jpeg_mem_src)
#define jpeg_read_header (::pf::JpegLibrary::functions().jpeg_read_header)
#define jpeg_read_scanlines (::pf::JpegLibrary::functions().jpeg_read_scanlines)
#define jpeg_set_defaults (::pf::JpegLibrary::functions().jpeg_set_defaults)
#define jpeg_set_quality (::pf::JpegLibrary::functions().jpeg_set_quality)
#define jpeg_start_compress (::pf::JpegLibrary::functions().jpeg_start_compress)
#define jpeg_start_decompress (::pf::JpegLibrary::functions().jpeg_start_decompress)
#define jpeg_std_error (::pf::JpegLibrary::functions().jpeg_std_error)
#define jpeg_write_scanlines (::pf::JpegLibrary::functions().jpeg_write_scanlines)
// clang-format on
