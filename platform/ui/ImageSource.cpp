/*
 * Detects GIF, PNG and JPEG by their leading signature bytes. PNG and JPEG are decoded whole
 * through Image::imageWithData and stored as a single frame. GIFs are read record by record
 * through giflib from an in-memory Reader. Each image record is drawn onto a shared Canvas and
 * snapshotted as a frame, and the frame's disposal mode is applied afterwards, before the next
 * frame draws. Limits on size, frame count and total decoded pixels are checked before each frame
 * is decoded.
 */
#include "platform/ui/ImageSource.h"

#include <cairo.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

// Last: GIFLIB's functions are found in the library loaded on their first use.
#include "platform/ui/GifCalls.h"

namespace pf {

namespace {

bool startsWith(const Data& data, const char* magic, size_t length)
{
    return data.size() >= length && std::memcmp(data.data(), magic, length) == 0;
}

Error sourceError(long code, const std::string& description)
{
    return Error::make(ImageSource::kErrorDomain, code, description);
}

// giflib reads from memory through this.
struct Reader {
    const Data* data;
    size_t offset = 0;
};

// This is giflib's input callback. It copies up to `wanted` bytes from the current offset and
// advances the offset.
int readBytes(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* reader = static_cast<Reader*>(gif->UserData);
    // The count is clamped to the bytes that remain, and a negative request counts as 0. A short
    // count at the end of the data is how giflib learns that the data is truncated.
    const size_t n = std::min(size_t(std::max(wanted, 0)), reader->data->size() - reader->offset);
    std::memcpy(out, reader->data->data() + reader->offset, n);
    reader->offset += n;
    return int(n);
}

// This deleter lets unique_ptr close the giflib handle on every return path, including early
// failures.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error;
        DGifCloseFile(gif, &error);
    }
};

// The canvas frames are composed on: premultiplied ARGB, as Cairo keeps it.
struct Canvas {
    int width, height;
    std::vector<std::uint32_t> pixels;

    // Copies the canvas into a new ARGB32 surface at scale 1. Later drawing on the canvas does not
    // change frames that were already taken. Null when Cairo cannot create the surface.
    std::shared_ptr<Image> snapshot() const
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        // The surface is flushed before its memory is written directly, and marked dirty
        // afterwards, as Cairo requires for direct pixel access.
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            std::memcpy(data + size_t(y) * size_t(stride), pixels.data() + size_t(y) * size_t(width), size_t(width) * 4);
        cairo_surface_mark_dirty(surface);
        return Image::imageWithSurface(surface, 1);
    }

    // Zeroes the given rectangle to transparent, clipped to the canvas. Parts off the canvas or
    // negative offsets are ignored.
    void clear(int x0, int y0, int w, int h)
    {
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = 0;
    }
};

} // namespace

std::shared_ptr<ImageSource> ImageSource::createWithData(const Data& data, Error* error)
{
    return createWithData(data, Limits {}, error);
}

// GIF is tested first and decoded by decodeGIF. Anything else must carry a PNG or JPEG signature
// before it is decoded.
std::shared_ptr<ImageSource> ImageSource::createWithData(const Data& data, const Limits& limits, Error* error)
{
    auto source = std::shared_ptr<ImageSource>(new ImageSource);
    if (startsWith(data, "GIF87a", 6) || startsWith(data, "GIF89a", 6)) {
        source->type_ = kTypeGIF;
        if (!source->decodeGIF(data, limits, error))
            return nullptr;
        return source;
    }
    if (startsWith(data, "\x89PNG\r\n\x1a\n", 8))
        source->type_ = kTypePNG;
    else if (startsWith(data, "\xff\xd8\xff", 3))
        source->type_ = kTypeJPEG;
    else {
        if (error)
            *error = sourceError(NotAnImage, "The data is not a GIF, PNG or JPEG image.");
        return nullptr;
    }
    Error decodeError;
    // The decoder's own error is discarded and reported as Malformed. The size limits are checked
    // only after the full decode.
    auto image = Image::imageWithData(data, 1, &decodeError);
    if (!image) {
        if (error)
            *error = sourceError(Malformed, "The image data does not decode.");
        return nullptr;
    }
    if (image->pixelWidth() > limits.maxWidth || image->pixelHeight() > limits.maxHeight) {
        if (error)
            *error = sourceError(TooLarge, "The image is larger than allowed.");
        return nullptr;
    }
    // PNG and JPEG frames carry no GIF timing.
    source->frames_.push_back({ std::move(image), std::nullopt });
    return source;
}

std::shared_ptr<Image> ImageSource::imageAtIndex(size_t index) const
{
    return index < frames_.size() ? frames_[index].image : nullptr;
}

std::optional<ImageSource::GIFProperties> ImageSource::gifPropertiesAtIndex(size_t index) const
{
    return index < frames_.size() ? frames_[index].gif : std::nullopt;
}

// Appends composed frames to frames_ and may set loopCount_. A read failure midway keeps the
// frames decoded so far, and the call fails only when none decoded. Exceeding a limit always fails
// the whole call.
bool ImageSource::decodeGIF(const Data& data, const Limits& limits, Error* error)
{
    auto fail = [error](long code, const std::string& text) {
        if (error)
            *error = sourceError(code, text);
        return false;
    };
    Reader reader { &data };
    int openError = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, readBytes, &openError));
    if (!gif)
        return fail(Malformed, "The GIF header does not decode.");
    // This is the GIF's logical screen size. Every frame is composed onto a canvas of this size.
    const int width = gif->SWidth, height = gif->SHeight;
    if (width <= 0 || height <= 0)
        return fail(Malformed, "The GIF has no size.");
    if (width > limits.maxWidth || height > limits.maxHeight)
        return fail(TooLarge, "The GIF is larger than allowed.");

    // The canvas starts fully transparent.
    Canvas canvas { width, height, std::vector<std::uint32_t>(size_t(width) * size_t(height), 0) };
    // Holds the graphic control settings for the next image only. It is reset after each image.
    GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
    bool timed = false; // the next frame has its graphic control block
    std::uint64_t decodedPixels = 0;
    std::vector<GifPixelType> line;
    bool truncated = false;
    for (bool done = false; !done && !truncated;) {
        GifRecordType record;
        // A failing read of the record type ends the loop like a terminator, keeping the frames
        // decoded so far.
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            break;
        switch (record) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                truncated = true;
                break;
            }
            bool netscape = false;
            // Walks the extension's sub-blocks. block[0] is each sub-block's length, and giflib
            // returns a null block after the last one.
            for (bool first = true; block; first = false) {
                if (code == GRAPHICS_EXT_FUNC_CODE && first)
                    timed = DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK;
                else if (code == APPLICATION_EXT_FUNC_CODE && first)
                    netscape = block[0] == 11 && (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
                else if (netscape && block[0] >= 3 && block[1] == 1)
                    loopCount_ = block[2] | (block[3] << 8);
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    truncated = true;
                    break;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
                truncated = true;
                break;
            }
            const GifImageDesc& d = gif->Image;
            if (d.Width <= 0 || d.Height <= 0) {
                truncated = true;
                break;
            }
            // These checks run before any pixel is decoded, so an over-limit file fails without
            // the cost of decoding.
            if (d.Width > limits.maxWidth || d.Height > limits.maxHeight)
                return fail(TooLarge, "A GIF frame is larger than allowed.");
            if (frames_.size() >= limits.maxFrames)
                return fail(TooManyFrames, "The GIF has more frames than allowed.");
            // Each frame counts the larger of the canvas area and its own. For a 100×100 canvas, a
            // 10×10 frame adds 10,000 pixels, and so does a 200×50 frame.
            decodedPixels += std::max(std::uint64_t(width) * std::uint64_t(height), std::uint64_t(d.Width) * std::uint64_t(d.Height));
            if (decodedPixels > limits.maxTotalPixels)
                return fail(TooManyFrames, "The GIF's frames hold more pixels than allowed.");
            // A frame's own colour table takes precedence over the global one. With neither, the
            // rows are still read, but nothing is drawn and no frame is kept.
            const ColorMapObject* colors = d.ColorMap ? d.ColorMap : gif->SColorMap;

            // Disposal 3 puts back what was there before this frame.
            std::vector<std::uint32_t> before;
            if (control.DisposalMode == DISPOSE_PREVIOUS)
                before = canvas.pixels;
            line.resize(size_t(d.Width));
            // These are GIF's four interlace passes. For 10 rows the order is 0, 8, then 4, then
            // 2, 6, then 1, 3, 5, 7, 9.
            static const int interlacedStart[] = { 0, 4, 2, 1 }, interlacedStep[] = { 8, 8, 4, 2 };
            const int passes = d.Interlace ? 4 : 1;
            bool ok = true;
            for (int pass = 0; pass < passes && ok; ++pass) {
                const int start = d.Interlace ? interlacedStart[pass] : 0, step = d.Interlace ? interlacedStep[pass] : 1;
                for (int row = start; row < d.Height && ok; row += step) {
                    if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) {
                        ok = false;
                        break;
                    }
                    const int y = d.Top + row;
                    // Rows off the canvas are still read, so that giflib stays positioned in the
                    // data.
                    if (y < 0 || y >= height || !colors)
                        continue;
                    for (int i = 0; i < d.Width; ++i) {
                        const int x = d.Left + i, index = line[size_t(i)];
                        // Transparent and out-of-table indices leave the canvas pixel as the
                        // earlier frames drew it, which is how frames compose.
                        if (x >= width || index == control.TransparentColor || index >= colors->ColorCount)
                            continue;
                        const GifColorType& c = colors->Colors[index];
                        // Alpha is 255, so the premultiplied value equals the plain RGB value.
                        canvas.pixels[size_t(y) * size_t(width) + size_t(x)] = 0xff000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) | c.Blue;
                    }
                }
            }
            // A frame cut short keeps what it got when it is the first; later ones are dropped.
            if (colors && (ok || frames_.empty())) {
                // GIF delays are in hundredths of a second. For example, 5 gives 0.05 s written
                // and 0.05 s shown; 1 gives 0.01 s written but 0.1 s shown; 0 gives 0 s written
                // and 0.1 s shown.
                const double written = control.DelayTime / 100.0;
                auto image = canvas.snapshot();
                if (image && timed)
                    frames_.push_back({ std::move(image), GIFProperties { written, written <= 0.01 ? 0.1 : written } });
                else if (image)
                    frames_.push_back({ std::move(image), std::nullopt });
            }
            if (!ok) {
                truncated = true;
                break;
            }
            // Disposal is applied after the snapshot, so it affects only what the next frame is
            // drawn over.
            if (control.DisposalMode == DISPOSE_BACKGROUND)
                canvas.clear(d.Left, d.Top, d.Width, d.Height);
            else if (control.DisposalMode == DISPOSE_PREVIOUS)
                canvas.pixels = std::move(before);
            control = { DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR };
            timed = false;
            break;
        }
        case TERMINATE_RECORD_TYPE:
            done = true;
            break;
        // An unknown record type ends reading as the terminator does.
        default:
            done = true;
            break;
        }
    }
    if (frames_.empty())
        return fail(Malformed, "No frame of the GIF decodes.");
    return true;
}

} // namespace pf
