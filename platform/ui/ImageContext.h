#pragma once

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <memory>

typedef struct _cairo_surface cairo_surface_t;

namespace pf {

// An off-screen bitmap to draw into: a size in points, opaque or not, and a scale (pixels per
// point; 0 means the screen's scale, 2). image() gives a copy of what has been drawn so far.
class ImageContext {
public:
    ImageContext(Size size, bool opaque, double scale);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    GraphicsContext& context() { return *context_; }
    std::shared_ptr<Image> image() const;

private:
    cairo_surface_t* surface_;
    double scale_;
    std::unique_ptr<GraphicsContext> context_;
};

} // namespace pf
