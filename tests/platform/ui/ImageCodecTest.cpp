/*
 * Builds PNG files in memory with libpng and checks ImageCodec against them. Each file is decoded
 * twice, once by Cairo's own PNG reader as the reference and once by ImageCodec::decode, and the
 * two surfaces must agree in format, size and every 32-bit pixel. Damaged files must make decode
 * return null with a reason that starts with "PNG: ". ImageCodec::headerSize must give the size a
 * full decode would give, from the header alone, for PNG and JPEG, and nothing for cut, oversized,
 * zero-height, misnamed or foreign data.
 */
#include "platform/ui/ImageCodec.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace pf;

namespace {

// A PNG written with libpng: the rows are given as the file stores them (channels per pixel
// from the colour type and depth).
struct PngSpec {
    // These go straight to png_set_IHDR, so the rows handed to writePNG must hold exactly the
    // bytes per pixel that colorType and depth imply.
    int width, height, colorType, depth, interlace;
    bool transparentColour; // a tRNS chunk naming one RGB colour
};

// Returns empty Data if libpng reports an error, and callers assert that it is not empty; with a
// transparent colour, rows[0] must hold at least three samples.
Data writePNG(const PngSpec& spec, const std::vector<std::vector<png_byte>>& rows)
{
    Data out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so the structs are freed and the empty result
    // marks the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Each chunk libpng emits is appended to out, which builds the whole file in memory.
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep bytes, size_t n) {
            auto* d = static_cast<Data*>(png_get_io_ptr(p));
            d->insert(d->end(), bytes, bytes + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.depth, spec.colorType, spec.interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The transparent colour is copied from the first three samples of the first row, so it surely
    // occurs in the picture; for 8-bit RGB those are the first pixel's red, green and blue.
    if (spec.transparentColour) {
        png_color_16 colour {};
        colour.red = rows[0][0], colour.green = rows[0][1], colour.blue = rows[0][2];
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // libpng takes an array of row pointers, which must stay alive until png_write_png has run.
    std::vector<png_bytep> pointers;
    for (const auto& row : rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    png_set_rows(png, info, pointers.data());
    // With the identity transform the rows are written as given, and libpng applies the
    // interlacing named in IHDR itself.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Rows of varied bytes (every alpha from 0 to 255 shows up for RGBA), so that libpng picks
// different filters from row to row.
std::vector<std::vector<png_byte>> pattern(int width, int height, int bytesPerPixel)
{
    // Each row holds width * bytesPerPixel bytes; for example y = 0, i = 3 gives 111 + 0 + 0 + 9 =
    // 120. For 16-bit data, consecutive bytes simply pair up into samples.
    std::vector<std::vector<png_byte>> rows(size_t(height), std::vector<png_byte>(size_t(width * bytesPerPixel)));
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * bytesPerPixel; ++i)
            rows[size_t(y)][size_t(i)] = png_byte((i * 37 + y * 11 + (i * y) % 7 + (y % 3 == 0 ? i * i : 0)) & 0xff);
    return rows;
}

// Cursor over the bytes for Cairo's stream reader; offset counts the bytes already handed out.
struct ReadState {
    const Data* data;
    size_t offset;
};

// What Cairo's own reader makes of the bytes: the reference.
cairo_surface_t* cairoDecode(const Data& bytes)
{
    ReadState state { &bytes, 0 };
    // On failure Cairo gives an error surface rather than null, so callers check its status.
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int n) {
            auto* s = static_cast<ReadState*>(closure);
            // Cairo asks for exactly n bytes, so a shorter remainder is an error rather than a
            // partial read; offset only advances after this check, so the subtraction never wraps.
            if (s->data->size() - s->offset < n)
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, s->data->data() + s->offset, n);
            s->offset += n;
            return CAIRO_STATUS_SUCCESS;
        },
        &state);
}

TEST(ImageCodecTest, PNGsDecodeToCairosPixels)
{
    struct Case {
        const char* what;
        PngSpec spec;
        int bytesPerPixel;
    } cases[] = {
        { "RGB", { 37, 9, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false }, 3 },
        { "RGB one pixel wide", { 1, 5, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false }, 3 },
        { "RGBA", { 29, 12, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false }, 4 },
        { "RGBA interlaced", { 29, 12, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7, false }, 4 },
        { "RGB 16-bit", { 10, 4, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false }, 6 },
        { "RGB with a transparent colour", { 10, 4, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true }, 3 },
        { "grey", { 13, 6, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false }, 1 },
        { "grey with alpha", { 13, 6, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false }, 2 },
        // Screen-sized pictures get memory of their own (ImageMemory)
        { "RGB full screen", { 640, 960, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false }, 3 },
        { "RGBA full screen", { 640, 1136, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false }, 4 },
    };
    // The trace names the case in any failure message, because the loop body is shared by all
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data bytes = writePNG(c.spec, pattern(c.spec.width, c.spec.height, c.bytesPerPixel));
        ASSERT_FALSE(bytes.empty());
        cairo_surface_t* expected = cairoDecode(bytes);
        ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS);
        std::string reason;
        cairo_surface_t* decoded = ImageCodec::decode(bytes.data(), bytes.size(), &reason);
        ASSERT_NE(decoded, nullptr) << reason;
        // The format must be whichever one Cairo picks for that colour type, since the pixel words
        // are compared directly below.
        EXPECT_EQ(cairo_image_surface_get_format(decoded), cairo_image_surface_get_format(expected));
        ASSERT_EQ(cairo_image_surface_get_width(decoded), c.spec.width);
        ASSERT_EQ(cairo_image_surface_get_height(decoded), c.spec.height);
        // Flushing finishes any pending work on the surface before its memory is read.
        cairo_surface_flush(decoded);
        cairo_surface_flush(expected);
        // Counts every differing pixel instead of stopping at the first one; each row is found
        // through its own surface's stride, and whole 32-bit words are compared, so every channel
        // must match exactly.
        int wrong = 0;
        for (int y = 0; y < c.spec.height; ++y) {
            const auto* a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(decoded)
                                                                   + y * cairo_image_surface_get_stride(decoded));
            const auto* b = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(expected)
                                                                   + y * cairo_image_surface_get_stride(expected));
            for (int x = 0; x < c.spec.width; ++x)
                wrong += a[x] != b[x];
        }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(decoded);
        cairo_surface_destroy(expected);
    }
}

TEST(ImageCodecTest, DamagedPNGDataGivesAReason)
{
    for (int colorType : { PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA }) {
        const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        const Data good = writePNG({ 40, 30, colorType, 8, PNG_INTERLACE_NONE, false }, pattern(40, 30, channels));
        ASSERT_FALSE(good.empty());
        // The image data starts after the signature (8), IHDR (25) and the IDAT length and type (8).
        const size_t data = 8 + 25 + 8;
        struct Damage {
            const char* what;
            Data bytes;
        } damages[] = {
            { "cut in the image data", Data(good.begin(), good.begin() + long(data) + 20) },
            { "image data changed", [&] {
                 Data d = good;
                 // XOR with 0x55 flips four bits in the compressed stream.
                 d[data + 10] ^= 0x55;
                 return d;
             }() },
            { "no end", Data(good.begin(), good.end() - 12) },
        };
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.what) + (channels == 3 ? " (RGB)" : " (RGBA)"));
            std::string reason;
            EXPECT_EQ(ImageCodec::decode(d.bytes.data(), d.bytes.size(), &reason), nullptr);
            // rfind with a start position of 0 only matches at the front, so this tests that the
            // reason starts with "PNG: ".
            EXPECT_EQ(reason.rfind("PNG: ", 0), 0u) << reason;
        }
    }
}

TEST(ImageCodecTest, HeaderSizeIsTheDecodedSizeWithoutDecoding)
{
    // A 23 x 17 surface encoded as JPEG gives the JPEG case a known size.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 23, 17);
    const Data jpeg = ImageCodec::encodeJPEG(surface, 0.8);
    cairo_surface_destroy(surface);
    ASSERT_FALSE(jpeg.empty());
    const Data rgba = writePNG({ 29, 12, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false }, pattern(29, 12, 4));
    const Data grey = writePNG({ 13, 6, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7, false }, pattern(13, 6, 1));
    Data huge = rgba; // IHDR says 5000 pixels wide
    // Bytes 16 to 19 are IHDR's big-endian width, and 0x1388 is 5000.
    huge[16] = 0, huge[17] = 0, huge[18] = 0x13, huge[19] = 0x88;
    Data flat = rgba; // IHDR says 0 pixels high
    // Bytes 20 to 23 are IHDR's height.
    std::fill(flat.begin() + 20, flat.begin() + 24, 0);
    Data renamed = rgba; // the first chunk is not IHDR
    // Byte 12 is the first letter of the first chunk's type.
    renamed[12] = 'X';
    struct Case {
        const char* what;
        Data bytes;
        // The size is compared against a decode of this file, not of bytes, because the cut cases
        // cannot be decoded.
        const Data* whole; // the file whose decoded size the header gives; null: no size
    } cases[] = {
        { "PNG", rgba, &rgba },
        { "PNG, grey and interlaced", grey, &grey },
        { "PNG, its pixels cut off (the header alone is read)", Data(rgba.begin(), rgba.begin() + 33), &rgba },
        { "JPEG", jpeg, &jpeg },
        { "PNG cut in its header", Data(rgba.begin(), rgba.begin() + 20), nullptr },
        { "PNG past the largest side", huge, nullptr },
        { "PNG 0 pixels high", flat, nullptr },
        { "PNG without IHDR first", renamed, nullptr },
        { "JPEG cut before its frame header", Data(jpeg.begin(), jpeg.begin() + 30), nullptr },
        { "neither", Data { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0 }, nullptr },
        { "empty", Data(), nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ImageCodec::PixelSize> size = ImageCodec::headerSize(c.bytes.data(), c.bytes.size());
        // A size must come back exactly when the case names a whole file to check it against.
        ASSERT_EQ(size.has_value(), c.whole != nullptr);
        if (!size)
            continue;
        std::string reason;
        cairo_surface_t* decoded = ImageCodec::decode(c.whole->data(), c.whole->size(), &reason);
        ASSERT_NE(decoded, nullptr) << reason;
        EXPECT_EQ(size->width, cairo_image_surface_get_width(decoded));
        EXPECT_EQ(size->height, cairo_image_surface_get_height(decoded));
        cairo_surface_destroy(decoded);
    }
}

} // namespace
