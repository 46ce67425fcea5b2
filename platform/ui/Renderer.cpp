#include "platform/ui/Renderer.h"

#include "platform/ui/Animator.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/View.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

// The bitmap to redraw a view's content into: the one it has when that is of the pixel size and
// scale wanted and nothing else holds it, cleared (new memory costs page faults, a few microseconds
// per 4 KB, on every redraw of a large view); a new one otherwise.
cairo_surface_t* surfaceToRedraw(std::shared_ptr<Image>& store, int w, int h, double scale)
{
    if (store && store.use_count() == 1 && store->pixelWidth() == w && store->pixelHeight() == h && store->scale() == scale
        && cairo_surface_get_reference_count(store->surface()) == 1) {
        cairo_surface_t* surface = cairo_surface_reference(store->surface());
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        return surface;
    }
    store.reset();
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
}

// Whether the context's clip is made of whole device pixels (or there is none).
bool clipIsWholePixels(cairo_t* cr)
{
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* rectangles = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool whole = rectangles->status == CAIRO_STATUS_SUCCESS; // other clips are not representable so
    cairo_rectangle_list_destroy(rectangles);
    return whole;
}

// Whether drawing on the context maps points to device pixels by the scale alone (no turn, no
// skew), onto pixels of the target's own grid, compositing over what is there.
bool mapsPlainlyToPixels(cairo_t* cr, double scale)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_surface_t* target = cairo_get_group_target(cr);
    double ox, oy, sx, sy;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    return m.xx == scale && m.yy == scale && m.xy == 0 && m.yx == 0 && sx == 1 && sy == 1 && ox == std::floor(ox)
        && oy == std::floor(oy) && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER && clipIsWholePixels(cr);
}

// Composites the layer's drawn content into its rectangle. Where the rectangle's edges fall
// between device pixels, Cairo clips to it with partial coverage and composites through that
// mask, several times the work of a composite on whole pixels (a dialog's labels and buttons at
// fractional heights took most of a frame). The content clipped so onto clear pixels is exactly
// the source that masked composite lays over the target, so it is kept (Layer::placedContent) and
// laid on whole pixels from then on: the same pixels for less work. It is made the first time the
// content lands at its place within a pixel, and used only where nothing else differs from a
// plain composite (mapsPlainlyToPixels); a layer whose place within a pixel changed since the last
// frame (one moving) is composited directly and its copy dropped.
void drawStore(Layer& layer, GraphicsContext& g, const Rect& rect, double scale)
{
    const Image& store = *layer.backingStore;
    cairo_t* cr = g.cairo();
    double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    const double left = std::floor(x0), top = std::floor(y0);
    const Point fraction { x0 - left, y0 - top };
    const bool moved = layer.placedFraction && *layer.placedFraction != fraction;
    layer.placedFraction = fraction;
    if ((fraction.x == 0 && fraction.y == 0) || moved || !mapsPlainlyToPixels(cr, scale)) {
        layer.placedContent.reset();
        store.drawInRect(g, rect);
        return;
    }
    if (!layer.placedContent) {
        const int w = int(std::ceil(x1) - left), h = int(std::ceil(y1) - top);
        cairo_surface_t* placed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(placed) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(placed);
            store.drawInRect(g, rect);
            return;
        }
        // Drawn under the very transformation the target has, the surface's grid shifted by
        // whole pixels: the clip's coverage and the sampling come out as they would there.
        cairo_surface_set_device_offset(placed, -left, -top);
        cairo_t* pc = cairo_create(placed);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_set_matrix(pc, &m);
        {
            GraphicsContext onPixels(pc, scale);
            store.drawInRect(onPixels, rect);
        }
        cairo_destroy(pc);
        cairo_surface_set_device_offset(placed, 0, 0);
        layer.placedContent = Image::imageWithSurface(placed, 1);
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, layer.placedContent->surface(), left, top);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The view's drawn content, redrawn when asked for or when its pixel size changes.
void drawContent(View& view, Layer& layer, GraphicsContext& g, const Rect& bounds, double scale)
{
    if (layer.drawsNothing || bounds.isEmpty())
        return;
    int w = int(std::ceil(bounds.width() * scale - 1e-6)), h = int(std::ceil(bounds.height() * scale - 1e-6));
    auto& store = layer.backingStore;
    if (layer.needsDisplay || !store || store->pixelWidth() != w || store->pixelHeight() != h || store->scale() != scale) {
        layer.needsDisplay = false;
        layer.placedContent.reset();
        cairo_surface_t* surface = surfaceToRedraw(store, w, h, scale);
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
            store.reset();
            return;
        }
        if (store)
            cairo_surface_destroy(surface); // drawn into the kept bitmap
        else
            store = Image::imageWithSurface(surface, scale);
    }
    drawStore(layer, g, { bounds.origin, { w / scale, h / scale } }, scale);
}

void drawView(View& view, cairo_t* cr, double scale, const LayerState* parent);

// Everything of a layer in its own bounds coordinates (the context's user space): shadow,
// background, contents, drawn content, sublayers, border.
void drawLayerBody(View& view, Layer& layer, const LayerState& s, cairo_t* cr, double scale)
{
    const Rect& b = s.bounds;
    GraphicsContext g(cr, scale);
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
        drawView(*sub, cr, scale, &s);
    g.restoreGState();
    if (s.borderWidth > 0 && !s.borderColor.isClear()) {
        g.beginPath();
        g.addRoundedRect(b.insetBy(s.borderWidth / 2, s.borderWidth / 2), std::max(0.0, s.cornerRadius - s.borderWidth / 2));
        g.setLineWidth(s.borderWidth);
        g.setStrokeColor(s.borderColor);
        g.strokePath();
    }
}

} // namespace

Transform3D Renderer::layerToSuperlayer(const LayerState& s, const LayerState* parent)
{
    const Rect& b = s.bounds;
    Transform3D t = Transform3D::makeTranslation(-b.x() - b.width() / 2, -b.y() - b.height() / 2, 0)
                        .concat(s.fullTransform())
                        .concat(Transform3D::makeTranslation(s.position.x, s.position.y, 0));
    if (parent && !parent->sublayerTransform.isIdentity()) {
        const Rect& pb = parent->bounds;
        const double cx = pb.x() + pb.width() / 2, cy = pb.y() + pb.height() / 2;
        t = t.concat(Transform3D::makeTranslation(-cx, -cy, 0))
                .concat(parent->sublayerTransform)
                .concat(Transform3D::makeTranslation(cx, cy, 0));
    }
    return t;
}

namespace {

// A layer whose transform is not flat: drawn at the device's resolution into a bitmap of its
// bounds, which is then mapped onto the target through the homography of the plane z = 0, one
// projective resampling (bilinear) by pixman.
void drawProjected(View& view, Layer& layer, const LayerState& s, const Transform3D& toSuper, cairo_t* cr, double scale)
{
    const Rect& b = s.bounds;
    const int w = int(std::ceil(b.width() * scale - 1e-6)), h = int(std::ceil(b.height() * scale - 1e-6));
    if (w <= 0 || h <= 0)
        return;
    // Source pixel -> layer point -> superlayer point -> target device pixel (row vectors, the
    // plane z = 0 keeps rows and columns 0, 1 and 3).
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const Transform3D full = Transform3D::makeScale(1 / scale, 1 / scale, 1)
                                 .concat(Transform3D::makeTranslation(b.x(), b.y(), 0))
                                 .concat(toSuper)
                                 .concat(Transform3D::makeAffine({ ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0 }));
    double H[3][3];
    const int pick[3] = { 0, 1, 3 };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            H[i][j] = full.m[size_t(pick[i])][size_t(pick[j])];
    // Where the corners land; a layer reaching behind the viewer is not drawn.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [u, v] : { std::pair { 0, 0 }, { w, 0 }, { 0, h }, { w, h } }) {
        const double X = u * H[0][0] + v * H[1][0] + H[2][0], Y = u * H[0][1] + v * H[1][1] + H[2][1],
                     W = u * H[0][2] + v * H[1][2] + H[2][2];
        if (!(W > 1e-9))
            return;
        x0 = std::min(x0, X / W), x1 = std::max(x1, X / W), y0 = std::min(y0, Y / W), y1 = std::max(y1, Y / W);
    }
    // Only the part inside the clip is resampled.
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_user_to_device(cr, &cx0, &cy0);
    cairo_user_to_device(cr, &cx1, &cy1);
    const double dx0 = std::max(x0, std::min(cx0, cx1)), dx1 = std::min(x1, std::max(cx0, cx1));
    const double dy0 = std::max(y0, std::min(cy0, cy1)), dy1 = std::min(y1, std::max(cy0, cy1));
    const int ox = int(std::floor(dx0)), oy = int(std::floor(dy0));
    const int ow = int(std::ceil(dx1)) - ox, oh = int(std::ceil(dy1)) - oy;
    if (ow <= 0 || oh <= 0 || ow > 16384 || oh > 16384)
        return;

    cairo_surface_t* layerSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    {
        cairo_t* lc = cairo_create(layerSurface);
        cairo_scale(lc, scale, scale);
        cairo_translate(lc, -b.x(), -b.y());
        drawLayerBody(view, layer, s, lc, scale);
        cairo_destroy(lc);
    }
    cairo_surface_flush(layerSurface);

    // pixman maps each target pixel back to the source: translate to the target bitmap's origin,
    // then the inverse homography, in column-vector form. pixman works in 16.16 fixed point and
    // keeps the homogeneous coordinates of each pixel in 32 bits, so the matrix is scaled (which
    // changes no projection) to bring the largest of them over the target to 8192.
    Transform3D h4;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            h4.m[size_t(pick[i])][size_t(pick[j])] = H[i][j];
    auto h4inv = h4.inverted();
    if (!h4inv) {
        cairo_surface_destroy(layerSurface);
        return;
    }
    const Transform3D back = Transform3D::makeTranslation(ox, oy, 0).concat(*h4inv);
    double largest = 0;
    for (auto [u, v] : { std::pair { 0, 0 }, { ow, 0 }, { 0, oh }, { ow, oh } }) {
        auto p = back.apply(u, v, 0);
        largest = std::max({ largest, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[3]) });
    }
    pixman_f_transform ft;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            ft.m[j][i] = back.m[size_t(pick[i])][size_t(pick[j])] * (8192 / largest);
    pixman_transform fixed;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ow, oh);
    if (pixman_transform_from_pixman_f_transform(&fixed, &ft) && cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
        pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(layerSurface)),
                                                       cairo_image_surface_get_stride(layerSurface));
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, ow, oh, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out)),
                                                       cairo_image_surface_get_stride(out));
        pixman_image_set_transform(src, &fixed);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, ow, oh);
        pixman_image_unref(src);
        pixman_image_unref(dst);
        cairo_surface_mark_dirty(out);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, out, ox, oy);
        cairo_paint_with_alpha(cr, std::min(1.0, s.opacity));
        cairo_restore(cr);
    }
    cairo_surface_destroy(out);
    cairo_surface_destroy(layerSurface);
}

void drawView(View& view, cairo_t* cr, double scale, const LayerState* parent)
{
    if (view.isHidden())
        return;
    Layer& layer = *view.layer();
    LayerState s = layer.presentation();
    if (s.opacity <= 0.001)
        return;
    const bool isRoot = !parent;
    if (!isRoot && (s.transform3D || !parent->sublayerTransform.isIdentity())) {
        const Transform3D toSuper = Renderer::layerToSuperlayer(s, parent);
        if (!toSuper.isAffine()) {
            drawProjected(view, layer, s, toSuper, cr, scale);
            return;
        }
        // Flat after all (a turn about z, say): drawn as a flat transform.
        s.transform3D.reset();
        const AffineTransform flat = toSuper.affine();
        s.position = flat.apply(Point { s.bounds.x() + s.bounds.width() / 2, s.bounds.y() + s.bounds.height() / 2 });
        s.transform = AffineTransform { flat.a, flat.b, flat.c, flat.d, 0, 0 };
    }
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
    bool group = s.opacity < 1;
    if (group)
        cairo_push_group(cr);
    drawLayerBody(view, layer, s, cr, scale);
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
    drawView(root, cr, scale, nullptr);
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
