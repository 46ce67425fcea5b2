#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace pf {

// PNG (8-bit RGB and RGBA files read straight through libpng, other kinds and writing through
// Cairo) and JPEG (through libjpeg) to and from Cairo image surfaces. Decoding
// never trusts the input: a damaged or truncated file gives null and a reason, not a crash.
class ImageCodec {
public:
    // An ARGB32 (PNG with alpha) or RGB24 surface with one reference for the caller, or null with
    // *reason set.
    static cairo_surface_t* decode(const std::uint8_t* bytes, size_t length, std::string* reason);
    // A PNG's or JPEG's width and height in pixels as its header gives them, without decoding the
    // pixels: none for other data, a damaged header, or a side of 0 or past kMaxDimension.
    struct PixelSize {
        int width = 0, height = 0;
    };
    static std::optional<PixelSize> headerSize(const std::uint8_t* bytes, size_t length);
    static Data encodePNG(cairo_surface_t* surface);
    // Quality 0 to 1. Pixels are written as stored (premultiplied, i.e. over black).
    static Data encodeJPEG(cairo_surface_t* surface, double quality);

    // Largest image accepted, in pixels per side (bounds memory on hostile input).
    static constexpr int kMaxDimension = 4096;
};

} // namespace pf
