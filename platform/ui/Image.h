#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace pf {

class GraphicsContext;

// A bitmap with a scale (pixels per point; "@2x" files have scale 2) and, for stretchable and
// resizable images, cap insets in points: drawn larger than its size, the caps keep their size
// and the middle stretches (or tiles). Images are immutable; the variants share pixels.
class Image {
public:
    enum class ResizingMode { Tile, Stretch };

    // A PNG or JPEG file (by content, not by extension). A file named "x@2x.png" has scale 2.
    // Null, with *error set, when the file cannot be read or decoded.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, Error* error = nullptr);
    // A resource by name in a folder: "key1.png", "AlertPanel.bundle/button-default" (an extension
    // of .png, .jpg or .jpeg is tried when none is given). At screen scale 2 the "@2x" variant
    // wins when present. Loaded images are kept for the process, as the platform's named images.
    static std::shared_ptr<Image> imageNamed(const std::string& name, const std::string& folder, double screenScale = 2);
    // The same in the main bundle's resource folder, at the window's scale (2).
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // PNG or JPEG bytes.
    static std::shared_ptr<Image> imageWithData(const Data& data, double scale = 1, Error* error = nullptr);
    // The size in points such an image would have, read from the PNG or JPEG header alone (the
    // pixels are not decoded): none for other data, a damaged header or a picture too large to
    // decode.
    static std::optional<Size> sizeOfImageData(const Data& data, double scale = 1);
    // Adopts a reference to an ARGB32 or RGB24 image surface.
    static std::shared_ptr<Image> imageWithSurface(cairo_surface_t* surface, double scale);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Size in points, scale, and size in pixels.
    Size size() const;
    double scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    EdgeInsets capInsets() const { return capInsets_; }
    ResizingMode resizingMode() const { return mode_; }
    int leftCapWidth() const { return int(capInsets_.left); }
    int topCapHeight() const { return int(capInsets_.top); }

    // The platform's older form: the left and top caps are given; the middle is the one point
    // after them and the rest are the right and bottom caps. 0 leaves that direction unstretched;
    // a cap that leaves no point after it within the image shrinks until one is left.
    std::shared_ptr<Image> stretchableImageWithLeftCapWidth_topCapHeight(int leftCapWidth, int topCapHeight) const;
    std::shared_ptr<Image> resizableImageWithCapInsets(EdgeInsets insets, ResizingMode mode = ResizingMode::Tile) const;

    // Draws the image into a rectangle (stretching the middle between the caps), at an alpha on
    // top of the context's own (a context set to 0.4 draws the image at 0.4 x alpha).
    void drawInRect(GraphicsContext& context, const Rect& rect, double alpha = 1) const;

    // Encodings; empty on failure. JPEG quality 0 to 1 (the alpha channel is dropped).
    Data PNGRepresentation() const;
    Data JPEGRepresentation(double quality) const;
    bool writePNG(const std::string& path, Error* error = nullptr) const;

    // The colour of one pixel (not premultiplied), for tests and snapshots.
    Color pixelAt(int x, int y) const;

    cairo_surface_t* surface() const { return surface_; }

private:
    Image(cairo_surface_t* surface, double scale, EdgeInsets caps, ResizingMode mode);
    cairo_surface_t* surface_;
    double scale_;
    EdgeInsets capInsets_;
    ResizingMode mode_;
};

} // namespace pf
