/*
 * Paints the application's windows into a Cairo context. renderInto clears to black, scales point
 * space to pixels and draws each window at its frame's origin. renderFrameInto first ticks the
 * animations, lays out every window and begins a frame. snapshot renders into a new screen-sized
 * ARGB32 surface.
 */
#include "platform/host/ScreenRenderer.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenUpdates.h"
#include "platform/ui/Window.h"

#include <cairo.h>

#include <cmath>

namespace pf {

void ScreenRenderer::renderInto(cairo_t* cr, double scale)
{
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    // The scale is set once, before each window's translate, so frame origins given in points land
    // in pixels: at scale 2, a window at y = 20 starts at pixel row 40.
    cairo_scale(cr, scale, scale);
    for (const auto& window : Application::sharedApplication().windows()) {
        cairo_save(cr);
        cairo_translate(cr, window->frame().x(), window->frame().y());
        Renderer::renderViewInto(*window, cr, scale);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

void ScreenRenderer::renderFrameInto(cairo_t* cr, double scale)
{
    Animator::shared().tick();
    for (const auto& window : Application::sharedApplication().windows())
        window->layoutIfNeeded();
    ScreenUpdates::beginFrame();
    renderInto(cr, scale);
}

std::shared_ptr<Image> ScreenRenderer::snapshot(double scale)
{
    Rect screen = Screen::mainScreen().bounds();
    // Pixel sizes are rounded to the nearest integer, so a 320 × 480 point screen at scale 2 gives
    // a 640 × 960 surface.
    int width = int(std::lround(screen.width() * scale));
    int height = int(std::lround(screen.height() * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    renderInto(cr, scale);
    cairo_destroy(cr);
    return Image::imageWithSurface(surface, scale);
}

} // namespace pf
