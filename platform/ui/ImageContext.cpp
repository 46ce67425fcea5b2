/*
 * Renders into an off-screen Cairo image surface whose pixel size is the point size times the
 * scale. Drawing goes through a GraphicsContext on a Cairo context scaled so that points map to
 * pixels. image() hands out a copy of the pixels drawn so far.
 */
#include "platform/ui/ImageContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace pf {

ImageContext::ImageContext(Size size, bool opaque, double scale) : scale_(scale > 0 ? scale : 2)
{
    // Points are rounded up to whole pixels, and each side is at least 1. The tiny allowance keeps
    // float noise from adding a pixel: 33.3333333333 points at scale 3 give 100, not 101.
    int w = std::max(1, int(std::ceil(size.width * scale_ - 1e-6)));
    int h = std::max(1, int(std::ceil(size.height * scale_ - 1e-6)));
    surface_ = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scale_, scale_);
    context_ = std::make_unique<GraphicsContext>(cr, scale_);
    cairo_destroy(cr); // the graphics context holds its own reference
}

ImageContext::~ImageContext()
{
    // The graphics context is released before the surface is destroyed, so its hold on the surface
    // ends first.
    context_.reset();
    cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> ImageContext::image() const
{
    // Flushing makes any pending drawing reach the pixels before they are copied.
    cairo_surface_flush(surface_);
    int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(cairo_image_surface_get_format(surface_), w, h);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // SOURCE replaces rather than blends, so translucent pixels are copied exactly and not
    // composited over the new surface's zeroed pixels.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::imageWithSurface(copy, scale_);
}

} // namespace pf
