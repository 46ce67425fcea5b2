/*
 * Decodes PNG and JPEG bytes into Cairo image surfaces, reads pixel sizes from headers alone, and
 * encodes surfaces back to PNG or JPEG. decode picks the format from the leading bytes. Plain
 * 8-bit RGB and RGBA PNGs go through libpng straight into the surface, and every other PNG kind
 * goes to Cairo's own reader. JPEGs are read through libjpeg as RGB. Fatal errors from libpng and
 * libjpeg leave through longjmp to a setjmp placed before the first call that can fail. Each
 * handler frees what was allocated so far and fills a reason string that decode prefixes with the
 * format name.
 */
#include "platform/ui/ImageCodec.h"

#include "platform/ui/ImageMemory.h"

#include <bit>
#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

// Last: libjpeg's functions are found in the library loaded on their first use.
#include "platform/ui/JpegCalls.h"

namespace pf {

namespace {

// A read cursor over borrowed bytes; offset never passes length because each read checks first.
struct Reader {
    const std::uint8_t* bytes;
    size_t length, offset;
};

cairo_status_t readPNG(void* closure, unsigned char* out, unsigned int length)
{
    Reader* r = static_cast<Reader*>(closure);
    // Comparing the remaining bytes rather than offset + length avoids overflow. A short read
    // makes Cairo's decode fail.
    if (r->length - r->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->bytes + r->offset, length);
    r->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeData(void* closure, const unsigned char* bytes, unsigned int length)
{
    // Appends each chunk Cairo emits, so the Data grows to the whole PNG.
    static_cast<Data*>(closure)->insert(static_cast<Data*>(closure)->end(), bytes, bytes + length);
    return CAIRO_STATUS_SUCCESS;
}

// 8-bit RGB and RGBA PNGs without interlacing or a transparent colour (all the art tool writes) are
// read straight into an RGB24 or premultiplied ARGB32 surface: the same pixels as Cairo's reader,
// without its per-pixel filler and conversion passes nor the deflate checksum (the chunk CRCs are
// still checked). Other kinds are left to Cairo.
struct PngInput {
    const std::uint8_t* bytes;
    size_t length, offset;
    // problem is set just before png_error, so the failure message can name the cause instead of
    // the generic one.
    const char* problem;
};

void pngRead(png_structp png, png_bytep out, size_t length)
{
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    if (in->length - in->offset < length) {
        in->problem = "truncated";
        png_error(png, "truncated");
    }
    std::memcpy(out, in->bytes + in->offset, length);
    in->offset += length;
}

// Every libpng error returns to decodePlainPNG's setjmp, and pngQuiet drops warnings.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngQuiet(png_structp, png_const_charp) { }

// Cairo's rounding of a colour channel times alpha.
inline std::uint32_t premultiplied(std::uint32_t alpha, std::uint32_t channel)
{
    // The same rounding as Cairo's reader, so pixels match it: alpha 128 and channel 255 give t
    // 32768, then (32768 + 128) >> 8 = 128.
    std::uint32_t t = alpha * channel + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Red, green, blue (and alpha) bytes to Cairo's native-endian pixels. The row has one byte more
// than its pixels: an RGB pixel is read as four bytes, the fourth ignored.
void rgbRow(const unsigned char* in, std::uint32_t* out, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        std::uint32_t rgb;
        // On a little-endian machine, bytes R G B x load as x<<24 | B<<16 | G<<8 | R. Swapping and
        // shifting gives R<<16 | G<<8 | B. The fourth byte of the last pixel is the row's spare
        // byte.
        std::memcpy(&rgb, in + 3 * x, 4);
        if constexpr (std::endian::native == std::endian::little)
            rgb = __builtin_bswap32(rgb) >> 8;
        else
            rgb >>= 8;
        out[x] = 0xff000000u | rgb;
    }
}

void rgbaRow(const unsigned char* in, std::uint32_t* out, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        const unsigned char* p = in + 4 * x;
        std::uint32_t a = p[3], r = p[0], g = p[1], b = p[2];
        // A fully transparent pixel is stored as all zeros. Fully opaque pixels skip the multiply,
        // since premultiplying by 255 leaves a channel unchanged.
        if (a == 0) {
            out[x] = 0;
            continue;
        }
        if (a != 0xff) {
            r = premultiplied(a, r);
            g = premultiplied(a, g);
            b = premultiplied(a, b);
        }
        out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

// The surface, or null: with *fallBack set when the file is of a kind left to Cairo, else (a
// damaged file) with *reason.
cairo_surface_t* decodePlainPNG(const std::uint8_t* bytes, size_t length, bool* fallBack, std::string* reason)
{
    *fallBack = true;
    // fallBack stays true until the kind is accepted, so a failure creating the reader or in
    // png_read_info still lets Cairo try the file.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    PngInput input { bytes, length, 0, nullptr };
    // These locals are volatile so the values set after setjmp are still valid when the error path
    // reads them.
    cairo_surface_t* volatile surface = nullptr;
    unsigned char* volatile row = nullptr;
    // The error path releases the reader, any surface and the row buffer, then reports the
    // recorded problem or a generic message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (surface)
            cairo_surface_destroy(surface);
        std::free(row);
        *reason = std::string("PNG: ") + (input.problem ? input.problem : "damaged image data");
        return nullptr;
    }
    if (!info)
        png_error(png, "out of memory");
    png_set_read_fn(png, &input, pngRead);
    // Skipping the zlib checksum saves work; each chunk's CRC is still verified.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    const bool alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    // Palette, grey, 16-bit, interlaced and tRNS images are handed to Cairo without having read
    // any pixels.
    if ((colorType != PNG_COLOR_TYPE_RGB && !alpha) || depth != 8 || interlace != PNG_INTERLACE_NONE
        || png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    *fallBack = false;
    surface = ImageMemory::createSurface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        input.problem = cairo_status_to_string(cairo_surface_status(surface));
        png_error(png, "surface");
    }
    // One spare byte lets rgbRow read four bytes for the last pixel; calloc zeroes it.
    row = static_cast<unsigned char*>(std::calloc(size_t(width) * (alpha ? 4 : 3) + 1, 1));
    if (!row)
        png_error(png, "out of memory");
    unsigned char* base = cairo_image_surface_get_data(surface);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    // Cairo must be flushed before its data is written directly and marked dirty afterwards, or it
    // could keep stale cached pixels.
    cairo_surface_flush(surface);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        auto* out = reinterpret_cast<std::uint32_t*>(base + size_t(y) * stride);
        if (alpha)
            rgbaRow(row, out, width);
        else
            rgbRow(row, out, width);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(row);
    cairo_surface_mark_dirty(surface);
    return surface;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the
// caller's setjmp. Only C objects live between the setjmp and the jump.
struct JpegError {
    // base must be the first member, so that the jpeg_error_mgr pointer libjpeg holds can be cast
    // back to the whole JpegError.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr info)
{
    JpegError* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void jpegQuiet(j_common_ptr, int) { }

// Returns null with message set on failure.
cairo_surface_t* decodeJPEG(const std::uint8_t* bytes, size_t length, char* message)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegFail;
    err.base.emit_message = jpegQuiet;
    // An empty message is what a failure copies out if libjpeg never formatted one.
    err.message[0] = 0;
    cairo_surface_t* volatile surface = nullptr;
    unsigned char* volatile row = nullptr;
    if (setjmp(err.jump)) {
        std::strcpy(message, err.message);
        jpeg_destroy_decompress(&info);
        if (surface)
            cairo_surface_destroy(surface);
        std::free(row);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    // Setting the output space between the header and the start makes libjpeg convert YCbCr to
    // RGB. Colour layouts that still do not give three components are rejected below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width > unsigned(ImageCodec::kMaxDimension) || info.output_height > unsigned(ImageCodec::kMaxDimension)
        || info.output_components != 3) {
        std::strcpy(message, "unsupported JPEG dimensions or colour layout");
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(info.output_width), int(info.output_height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", cairo_status_to_string(cairo_surface_status(surface)));
        jpeg_destroy_decompress(&info);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Holds one decoded scanline of packed RGB bytes.
    row = static_cast<unsigned char*>(std::malloc(size_t(info.output_width) * 3));
    unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    cairo_surface_flush(surface);
    while (info.output_scanline < info.output_height) {
        // y is taken first because jpeg_read_scanlines advances output_scanline.
        unsigned y = info.output_scanline;
        JSAMPROW rows[1] = { row };
        jpeg_read_scanlines(&info, rows, 1);
        auto* out = reinterpret_cast<std::uint32_t*>(base + size_t(y) * size_t(stride));
        for (unsigned x = 0; x < info.output_width; ++x)
            out[x] = 0xff000000u | (std::uint32_t(row[3 * x]) << 16) | (std::uint32_t(row[3 * x + 1]) << 8) | row[3 * x + 2];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    cairo_surface_mark_dirty(surface);
    return surface;
}

bool isPNG(const std::uint8_t* bytes, size_t length)
{
    // Compares the first eight bytes against the PNG file signature.
    static const std::uint8_t pngMagic[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    return length >= 8 && std::memcmp(bytes, pngMagic, 8) == 0;
}

bool isJPEG(const std::uint8_t* bytes, size_t length) { return length >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff; }

// Reads an unsigned 32-bit value stored most significant byte first, as PNG stores integers.
std::uint32_t bigEndian32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]; }

// The JPEG's frame header through libjpeg's marker reader (no pixels decoded); false when damaged.
bool readJPEGHeader(const std::uint8_t* bytes, size_t length, unsigned* width, unsigned* height)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegFail;
    err.base.emit_message = jpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
    // TRUE makes a tables-only stream count as an error rather than a header.
    const bool found = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    *width = info.image_width;
    *height = info.image_height;
    jpeg_destroy_decompress(&info);
    return found;
}

} // namespace

std::optional<ImageCodec::PixelSize> ImageCodec::headerSize(const std::uint8_t* bytes, size_t length)
{
    std::uint32_t width = 0, height = 0;
    if (isPNG(bytes, length)) {
        // IHDR comes first: its length (13), type, then width and height.
        if (length < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
            return std::nullopt;
        width = bigEndian32(bytes + 16);
        height = bigEndian32(bytes + 20);
    } else if (isJPEG(bytes, length)) {
        unsigned w = 0, h = 0;
        if (!readJPEGHeader(bytes, length, &w, &h))
            return std::nullopt;
        width = w;
        height = h;
    } else {
        return std::nullopt;
    }
    // A zero or oversize dimension is reported as no size, the same as damaged data.
    if (width == 0 || height == 0 || width > std::uint32_t(kMaxDimension) || height > std::uint32_t(kMaxDimension))
        return std::nullopt;
    return PixelSize { int(width), int(height) };
}

cairo_surface_t* ImageCodec::decode(const std::uint8_t* bytes, size_t length, std::string* reason)
{
    if (isPNG(bytes, length)) {
        // The header's width and height (IHDR comes first) are checked before Cairo allocates.
        if (length >= 24) {
            const std::uint32_t w = bigEndian32(bytes + 16), h = bigEndian32(bytes + 20);
            if (w > std::uint32_t(kMaxDimension) || h > std::uint32_t(kMaxDimension)) {
                *reason = "PNG image too large";
                return nullptr;
            }
        }
        bool fallBack = false;
        if (cairo_surface_t* s = decodePlainPNG(bytes, length, &fallBack, reason))
            return s;
        // A PNG of the accepted kind that still failed is damaged, so reason is already set and
        // Cairo is not tried.
        if (!fallBack)
            return nullptr;
        Reader r { bytes, length, 0 };
        // Cairo returns an error surface rather than null on failure, so its status is checked and
        // the surface destroyed.
        cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPNG, &r);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            *reason = std::string("PNG: ") + cairo_status_to_string(cairo_surface_status(s));
            cairo_surface_destroy(s);
            return nullptr;
        }
        return s;
    }
    if (isJPEG(bytes, length)) {
        char message[JMSG_LENGTH_MAX] = { 0 };
        cairo_surface_t* s = decodeJPEG(bytes, length, message);
        if (!s)
            *reason = std::string("JPEG: ") + message;
        return s;
    }
    *reason = "not a PNG or JPEG image";
    return nullptr;
}

Data ImageCodec::encodePNG(cairo_surface_t* surface)
{
    Data out;
    // A failed write can leave partial bytes, so they are cleared and failure reads as empty.
    if (cairo_surface_write_to_png_stream(surface, writeData, &out) != CAIRO_STATUS_SUCCESS)
        out.clear();
    return out;
}

Data ImageCodec::encodeJPEG(cairo_surface_t* surface, double quality)
{
    // Flushing ensures pending drawing is in the buffer that is read below.
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    if (!base || width <= 0 || height <= 0)
        return {};

    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegFail;
    // libjpeg writes the buffer pointer and size through their addresses; the error path reads them.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Allocated before setjmp so the error path can free it.
    unsigned char* row = static_cast<unsigned char*>(std::malloc(size_t(width) * 3));
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        std::free(row);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = unsigned(width);
    info.image_height = unsigned(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality is rounded to a percentage and clamped to 1..100: 0.855 gives 86, and 0 gives 1.
    int q = int(quality * 100 + 0.5);
    jpeg_set_quality(&info, q < 1 ? 1 : q > 100 ? 100 : q, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Only the red, green and blue bytes of each pixel are kept; the top byte is discarded.
        auto* in = reinterpret_cast<const std::uint32_t*>(base + size_t(info.next_scanline) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            row[3 * x] = (in[x] >> 16) & 0xff;
            row[3 * x + 1] = (in[x] >> 8) & 0xff;
            row[3 * x + 2] = in[x] & 0xff;
        }
        JSAMPROW rows[1] = { row };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the buffer libjpeg allocated is freed.
    Data result(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    std::free(row);
    return result;
}

} // namespace pf
