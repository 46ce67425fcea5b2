#include "platform/ui/Renderer.h"

#include "platform/ui/Animator.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <cairo.h>

#include <cmath>

namespace pf {

namespace {

// The view's drawn content, redrawn when asked for or when its pixel size changes.
void drawContent(View& view, Layer& layer, GraphicsContext& g, const Rect& bounds, double scale)
{
    if (layer.drawsNothing || bounds.isEmpty())
        return;
    int w = int(std::ceil(bounds.width() * scale - 1e-6)), h = int(std::ceil(bounds.height() * scale - 1e-6));
    auto& store = layer.backingStore;
    if (layer.needsDisplay || !store || store->pixelWidth() != w || store->pixelHeight() != h || store->scale() != scale) {
        layer.needsDisplay = false;
        store.reset();
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -bounds.x(), -bounds.y());
        {
            GraphicsContext content(cr, scale);
            view.drawRect(content, bounds);
        }
        cairo_destroy(cr);
        if (layer.drawsNothing) {
            cairo_surface_destroy(surface);
            return;
        }
        store = Image::imageWithSurface(surface, scale);
    }
    store->drawInRect(g, { bounds.origin, { w / scale, h / scale } });
}

void drawView(View& view, cairo_t* cr, double scale, bool isRoot)
{
    if (view.isHidden())
        return;
    Layer& layer = *view.layer();
    LayerState s = layer.presentation();
    if (s.opacity <= 0.001)
        return;
    const Rect& b = s.bounds;
    cairo_save(cr);
    if (!isRoot) {
        cairo_translate(cr, s.position.x, s.position.y);
        if (!s.transform.isIdentity()) {
            cairo_matrix_t m { s.transform.a, s.transform.b, s.transform.c, s.transform.d, s.transform.tx, s.transform.ty };
            cairo_transform(cr, &m);
        }
        cairo_translate(cr, -b.width() / 2, -b.height() / 2);
    }
    cairo_translate(cr, -b.x(), -b.y());
    GraphicsContext g(cr, scale);
    bool group = s.opacity < 1;
    if (group)
        cairo_push_group(cr);

    if (s.shadowOpacity > 0 && !s.shadowColor.isClear()) {
        g.saveGState();
        g.setShadow(s.shadowOffset, s.shadowRadius, s.shadowColor.withAlpha(s.shadowColor.a * s.shadowOpacity));
        g.beginPath();
        if (layer.shadowPath())
            layer.shadowPath()(g);
        else
            g.addRoundedRect(b, s.cornerRadius);
        g.fillPathShadow();
        g.restoreGState();
    }
    if (!s.backgroundColor.isClear()) {
        g.beginPath();
        g.addRoundedRect(b, s.cornerRadius);
        g.setFillColor(s.backgroundColor);
        g.fillPath();
    }
    g.saveGState();
    if (layer.masksToBounds()) {
        g.beginPath();
        g.addRoundedRect(b, s.cornerRadius);
        g.clip();
    }
    if (layer.contents())
        layer.contents()->drawInRect(g, rectForContentMode(view.contentMode(), layer.contents()->size(), b));
    drawContent(view, layer, g, b, scale);
    for (const auto& sub : std::vector<std::shared_ptr<View>>(view.subviews()))
        drawView(*sub, cr, scale, false);
    g.restoreGState();
    if (s.borderWidth > 0 && !s.borderColor.isClear()) {
        g.beginPath();
        g.addRoundedRect(b.insetBy(s.borderWidth / 2, s.borderWidth / 2), std::max(0.0, s.cornerRadius - s.borderWidth / 2));
        g.setLineWidth(s.borderWidth);
        g.setStrokeColor(s.borderColor);
        g.strokePath();
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, s.opacity);
    }
    cairo_restore(cr);
}

} // namespace

void Renderer::renderViewInto(View& root, cairo_t* cr, double scale)
{
    Animator::shared().tick();
    root.layoutIfNeeded();
    drawView(root, cr, scale, true);
}

std::shared_ptr<Image> Renderer::renderView(View& root, double scale, const Color& background)
{
    if (scale <= 0)
        scale = 1;
    Size size = root.bounds().size;
    int w = std::max(1, int(std::ceil(size.width * scale - 1e-6))), h = std::max(1, int(std::ceil(size.height * scale - 1e-6)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    if (!background.isClear()) {
        cairo_set_source_rgba(cr, background.r, background.g, background.b, background.a);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    renderViewInto(root, cr, scale);
    cairo_destroy(cr);
    return Image::imageWithSurface(surface, scale);
}

} // namespace pf
