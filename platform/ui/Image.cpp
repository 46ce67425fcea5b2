/*
 * Wraps a Cairo image surface together with a scale (pixels per point) and optional cap insets,
 * and provides ways to load, draw, encode and inspect it. Loading goes from a file path or named
 * resource, to bytes, to ImageCodec::decode, to a surface that the new Image adopts. Stretchable
 * and resizable variants take an extra reference to the same surface, and each Image's destructor
 * releases one reference. Drawing either stretches the whole surface into the destination or cuts
 * it into a nine-piece grid that drawPiece paints one piece at a time. Named images are cached per
 * resolved path for the life of the process.
 */
#include "platform/ui/Image.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageCodec.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace pf {

namespace {

// Error domain for every Error made in this file; codes 1, 2 and 3 mark a failed decode, read and
// write.
constexpr const char* kImageErrorDomain = "pf.Image";

// Adapts pf::readFile's optional result to a bool; out is left untouched when the read fails.
bool readFile(const std::string& path, Data& out)
{
    auto bytes = pf::readFile(path);
    if (!bytes)
        return false;
    out = std::move(*bytes);
    return true;
}

// The scale a file name states: "name@2x.png" is 2, anything else 1.
double scaleOfPath(const std::string& path)
{
    auto slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = file.rfind('.');
    std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    return stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0 ? 2 : 1;
}

// Draws a piece (src, in points of the image) of the surface into dst, stretched or tiled. Only
// the part of src inside the surface is drawn: a piece reaching past the pixels would have Cairo
// read outside the surface's buffer.
void drawPiece(cairo_t* cr, cairo_surface_t* surface, double scale, const Rect& src, const Rect& dst, bool tile,
               double alpha)
{
    // Points times scale give pixels, clipped to the surface. For example, scale 2 and src
    // {0,0,10,10} give pixels 0..20 in both directions.
    double x0 = std::max(0.0, src.x() * scale), y0 = std::max(0.0, src.y() * scale);
    double x1 = std::min(double(cairo_image_surface_get_width(surface)), src.maxX() * scale);
    double y1 = std::min(double(cairo_image_surface_get_height(surface)), src.maxY() * scale);
    if (x1 <= x0 || y1 <= y0 || dst.width() <= 0 || dst.height() <= 0)
        return;
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(surface, x0, y0, x1 - x0, y1 - y0);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(piece);
    cairo_matrix_t m;
    // The pattern matrix maps destination space to surface pixels. Stretching 20 pixels into a
    // 40-point-wide dst gives kx 0.5. Tiling uses the scale, so each tile keeps its point size.
    // Translating by -dst puts the piece's origin at dst's corner.
    double kx = tile ? scale : (x1 - x0) / dst.width();
    double ky = tile ? scale : (y1 - y0) / dst.height();
    cairo_matrix_init_scale(&m, kx, ky);
    cairo_matrix_translate(&m, -dst.x(), -dst.y());
    cairo_pattern_set_matrix(pattern, &m);
    // PAD repeats the piece's edge pixels outward, so bilinear sampling at the border does not
    // blend in transparent black. REPEAT lays the tiles.
    cairo_pattern_set_extend(pattern, tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    // An exact 1:1 mapping needs no interpolation, so nearest sampling is used.
    bool exact = std::fabs(kx - 1) < 1e-9 && std::fabs(ky - 1) < 1e-9;
    cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_FAST : CAIRO_FILTER_BILINEAR);
    // The clip bounds the paint to dst, because PAD and REPEAT extend without limit. save/restore
    // keeps the clip and source from reaching the caller's context.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    // The sub-surface only views the parent surface; destroying it leaves the Image's pixels
    // intact.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(piece);
}

} // namespace

// A non-positive scale becomes 1, so size() never divides by zero or by a negative number.
Image::Image(cairo_surface_t* surface, double scale, EdgeInsets caps, ResizingMode mode)
    : surface_(surface), scale_(scale > 0 ? scale : 1), capInsets_(caps), mode_(mode)
{
}

Image::~Image()
{
    // Releases this Image's single reference. Variants hold their own reference, so the shared
    // pixels outlive any one of them.
    cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> Image::imageWithSurface(cairo_surface_t* surface, double scale)
{
    return std::shared_ptr<Image>(new Image(surface, scale, {}, ResizingMode::Stretch));
}

std::shared_ptr<Image> Image::imageWithData(const Data& data, double scale, Error* error)
{
    std::string reason;
    cairo_surface_t* s = ImageCodec::decode(data.data(), data.size(), &reason);
    if (!s) {
        if (error)
            *error = Error::make(kImageErrorDomain, 1, reason);
        return nullptr;
    }
    return imageWithSurface(s, scale);
}

std::optional<Size> Image::sizeOfImageData(const Data& data, double scale)
{
    std::optional<ImageCodec::PixelSize> pixels = ImageCodec::headerSize(data.data(), data.size());
    if (!pixels)
        return std::nullopt;
    // Points are pixels divided by scale: 200x100 pixels at scale 2 give 100x50.
    return Size { pixels->width / scale, pixels->height / scale };
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, Error* error)
{
    Data bytes;
    if (!readFile(path, bytes)) {
        if (error)
            *error = Error::make(kImageErrorDomain, 2, "cannot read " + path);
        return nullptr;
    }
    // The scale comes from the file name, not from the bytes.
    return imageWithData(bytes, scaleOfPath(path), error);
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name, const std::string& folder, double screenScale)
{
    // The cache and its mutex are function statics shared by every call and kept for the whole
    // process.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Image>> loaded;

    // An empty folder leaves the name alone, and a trailing slash is not doubled.
    std::string base = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    std::string stem = base, ext;
    auto slash = base.rfind('/'), dot = base.rfind('.');
    // An extension counts only if the last dot follows the last slash, so
    // "AlertPanel.bundle/button-default" gets the default list.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    std::vector<std::string> exts = ext.empty() ? std::vector<std::string> { ".png", ".jpg", ".jpeg" }
                                                : std::vector<std::string> { ext };
    std::vector<std::string> candidates;
    for (const std::string& e : exts) {
        if (screenScale >= 2)
            candidates.push_back(stem + "@2x" + e);
        candidates.push_back(stem + e);
    }
    // The lock is held while files load, so concurrent requests for the same path decode it once.
    // Failed loads are not cached and are retried on the next call.
    std::lock_guard lock(mutex);
    for (const std::string& path : candidates) {
        // The cache is consulted before the file system, so a cached image is returned even after
        // its file is gone.
        if (auto it = loaded.find(path); it != loaded.end())
            return it->second;
        if (!FileManager::fileExists(path))
            continue;
        if (auto image = imageWithContentsOfFile(path)) {
            loaded[path] = image;
            return image;
        }
    }
    return nullptr;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name)
{
    auto bundle = Bundle::mainBundle();
    return bundle ? imageNamed(name, bundle->resourcePath(), 2) : nullptr;
}

Size Image::size() const
{
    return { pixelWidth() / scale_, pixelHeight() / scale_ };
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth_topCapHeight(int leftCapWidth, int topCapHeight) const
{
    // A cap reaching into the last point of the image leaves no middle: it shrinks to keep one.
    Size s = size();
    // For a 10-point-wide image, leftCap 4 gives left 4 and right 5, while leftCap 12 gives left 9
    // and right 0. The middle stays one point wide either way.
    EdgeInsets caps;
    if (leftCapWidth > 0) {
        caps.left = std::min(double(leftCapWidth), std::max(0.0, s.width - 1));
        caps.right = std::max(0.0, s.width - caps.left - 1);
    }
    if (topCapHeight > 0) {
        caps.top = std::min(double(topCapHeight), std::max(0.0, s.height - 1));
        caps.bottom = std::max(0.0, s.height - caps.top - 1);
    }
    return std::shared_ptr<Image>(new Image(cairo_surface_reference(surface_), scale_, caps, ResizingMode::Stretch));
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(EdgeInsets insets, ResizingMode mode) const
{
    Size s = size();
    // Left is clamped first and right gets only what left leaves: width 10 with left 12 and right
    // 3 gives left 10 and right 0.
    insets.left = std::clamp(insets.left, 0.0, s.width);
    insets.right = std::clamp(insets.right, 0.0, s.width - insets.left);
    insets.top = std::clamp(insets.top, 0.0, s.height);
    insets.bottom = std::clamp(insets.bottom, 0.0, s.height - insets.top);
    return std::shared_ptr<Image>(new Image(cairo_surface_reference(surface_), scale_, insets, mode));
}

void Image::drawInRect(GraphicsContext& context, const Rect& rect, double alpha) const
{
    cairo_t* cr = context.cairo();
    // The context's alpha multiplies the caller's: 0.4 times 0.5 gives 0.25.
    alpha *= context.alpha();
    // Standardizing turns a negative width or height into a positive one, so the grid arithmetic
    // below sees dst.x() no greater than dst.maxX().
    Rect dst = rect.standardized();
    Size s = size();
    EdgeInsets c = capInsets_;
    // Without caps, the whole image is one piece stretched into dst.
    if (c == EdgeInsets {}) {
        drawPiece(cr, surface_, scale_, { 0, 0, s.width, s.height }, dst, false, alpha);
        return;
    }
    // Caps wider (taller) than the destination shrink in proportion.
    double fx = c.left + c.right > dst.width() ? dst.width() / (c.left + c.right) : 1;
    // Caps of 10 and 10 into a 15-point width give fx 0.75, so each side is 7.5 points and the
    // middle is 0.
    double fy = c.top + c.bottom > dst.height() ? dst.height() / (c.top + c.bottom) : 1;
    // Grid edges in image points and in destination points; column i spans edges i and i+1.
    double sx[4] = { 0, c.left, s.width - c.right, s.width };
    double sy[4] = { 0, c.top, s.height - c.bottom, s.height };
    double dx[4] = { dst.x(), dst.x() + c.left * fx, dst.maxX() - c.right * fx, dst.maxX() };
    double dy[4] = { dst.y(), dst.y() + c.top * fy, dst.maxY() - c.bottom * fy, dst.maxY() };
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Only the middle row and column tile in Tile mode, while the corners are always
            // stretched. Zero-sized pieces are skipped inside drawPiece.
            bool middle = row == 1 || col == 1;
            drawPiece(cr, surface_, scale_, { sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row] },
                      { dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row] },
                      middle && mode_ == ResizingMode::Tile, alpha);
        }
    }
}

Data Image::PNGRepresentation() const
{
    return ImageCodec::encodePNG(surface_);
}

Data Image::JPEGRepresentation(double quality) const
{
    return ImageCodec::encodeJPEG(surface_, quality);
}

bool Image::writePNG(const std::string& path, Error* error) const
{
    Data png = PNGRepresentation();
    // An empty encoding counts as a failure, just as a failed write does.
    if (png.empty() || !FileManager::writeContents(path, png, false)) {
        if (error)
            *error = Error::make(kImageErrorDomain, 3, "cannot write " + path);
        return false;
    }
    return true;
}

Color Image::pixelAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return Color::clear();
    // Flushing pushes any pending drawing into the buffer before it is read directly.
    cairo_surface_flush(surface_);
    const unsigned char* base = cairo_image_surface_get_data(surface_);
    // Rows are stride bytes apart, which can be more than four times the width.
    std::uint32_t p = reinterpret_cast<const std::uint32_t*>(base + size_t(y) * size_t(cairo_image_surface_get_stride(surface_)))[x];
    // In RGB24 the top byte is unused, so such a pixel is opaque.
    double a = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24 ? 1.0 : ((p >> 24) & 0xff) / 255.0;
    if (a == 0)
        return Color::clear();
    // Channels are stored premultiplied, so dividing by alpha restores them: a stored 64 at alpha
    // 128/255 gives about 0.5. min() caps rounding overshoot at 1.
    auto channel = [&](int shift) { return std::min(1.0, ((p >> shift) & 0xff) / 255.0 / a); };
    return { channel(16), channel(8), channel(0), a };
}

} // namespace pf
