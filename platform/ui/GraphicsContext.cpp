#include "platform/ui/GraphicsContext.h"

#include "platform/ui/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace pf {

namespace {

// One box blur pass of the given radius along rows (step 1) or columns (step = stride), on
// `count` lines of `length` samples.
void boxBlur(std::uint8_t* data, int length, int count, int step, int lineStep, int radius, std::vector<std::uint8_t>& line)
{
    if (radius <= 0)
        return;
    line.resize(size_t(length));
    int window = 2 * radius + 1;
    for (int l = 0; l < count; ++l) {
        std::uint8_t* p = data + size_t(l) * size_t(lineStep);
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = p[size_t(i) * size_t(step)];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            p[size_t(i) * size_t(step)] = std::uint8_t(sum / window);
            int out = i - radius, in = i + radius + 1;
            sum -= (out >= 0) ? line[size_t(out)] : 0;
            sum += (in < length) ? line[size_t(in)] : 0;
        }
    }
}

// The radius of each of the three box passes that blur like a Gaussian of deviation σ: three box
// blurs of width sqrt(4σ² + 1).
int boxRadius(double sigma)
{
    return int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
}

// How far, in pixels, the three passes of each direction spread a drawing.
int blurReach(double sigma)
{
    return 3 * boxRadius(sigma) + 1;
}

// Blurs an A8 plane in place (three box passes each way). The last few planes blurred on this
// thread are kept with their results: a shadow drawn again unchanged, frame after frame, is
// blurred once.
void blurCached(std::uint8_t* data, int width, int height, int stride, int radius)
{
    struct Entry {
        int width = 0, height = 0, stride = 0, radius = 0;
        std::vector<std::uint8_t> source, blurred;
    };
    static constexpr size_t kEntries = 4;
    static thread_local std::vector<Entry> cache; // the most recently used first
    size_t bytes = size_t(height) * size_t(stride);
    auto found = std::find_if(cache.begin(), cache.end(), [&](const Entry& entry) {
        return entry.width == width && entry.height == height && entry.stride == stride && entry.radius == radius
            && std::memcmp(entry.source.data(), data, bytes) == 0;
    });
    if (found != cache.end()) {
        std::memcpy(data, found->blurred.data(), bytes);
        std::rotate(cache.begin(), found, found + 1);
        return;
    }
    Entry entry { width, height, stride, radius, std::vector<std::uint8_t>(data, data + bytes), {} };
    std::vector<std::uint8_t> line;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(data, width, height, 1, stride, radius, line);
        boxBlur(data, height, width, stride, 1, radius, line);
    }
    entry.blurred.assign(data, data + bytes);
    if (cache.size() == kEntries)
        cache.pop_back();
    cache.insert(cache.begin(), std::move(entry));
}

// The alpha of an ARGB32 image surface, blurred (three box passes each way) into a new A8
// surface placed (by its device offset) where it lies on the source; null when the source is
// clear. Only the drawn part of the source and the margin the blur spreads it over are blurred,
// the rest being clear: the passes treat what lies beyond a line as clear, so the result is
// the same as blurring the whole source.
cairo_surface_t* blurredAlpha(cairo_surface_t* source, double sigma)
{
    cairo_surface_flush(source);
    int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
    const std::uint8_t* in = cairo_image_surface_get_data(source);
    int inStride = cairo_image_surface_get_stride(source);
    if (!in)
        return nullptr;
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(in + size_t(y) * size_t(inStride));
        int x = 0;
        while (x < w && (row[x] >> 24) == 0)
            ++x;
        if (x == w)
            continue;
        int last = w - 1;
        while ((row[last] >> 24) == 0)
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0)
        return nullptr;
    int reach = blurReach(sigma);
    left = std::max(0, left - reach);
    top = std::max(0, top - reach);
    right = std::min(w - 1, right + reach);
    bottom = std::min(h - 1, bottom + reach);
    int cw = right - left + 1, ch = bottom - top + 1;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, cw, ch);
    std::uint8_t* out = cairo_image_surface_get_data(mask);
    int outStride = cairo_image_surface_get_stride(mask);
    if (!out)
        return mask;
    for (int y = 0; y < ch; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(in + size_t(y + top) * size_t(inStride)) + left;
        for (int x = 0; x < cw; ++x)
            out[size_t(y) * size_t(outStride) + size_t(x)] = std::uint8_t(row[x] >> 24);
    }
    blurCached(out, cw, ch, outStride, boxRadius(sigma));
    cairo_surface_mark_dirty(mask);
    double ox, oy;
    cairo_surface_get_device_offset(source, &ox, &oy);
    cairo_surface_set_device_offset(mask, ox - left, oy - top);
    return mask;
}

// What a filled shadow's blurred mask is made from: the path in device space (as Cairo keeps it,
// in its fixed-point steps), how it is filled, the clip, the surface drawn on and the blur.
struct ShadowMaskKey {
    std::vector<double> values;
    bool operator==(const ShadowMaskKey&) const = default;
};

// The key of the shadow the current path casts; none when the clip is not of whole device pixels
// (such shadows are made each time).
std::optional<ShadowMaskKey> shadowMaskKey(cairo_t* cr, double sigma)
{
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    std::optional<ShadowMaskKey> key;
    if (path->status == CAIRO_STATUS_SUCCESS && clip->status == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t* target = cairo_get_group_target(cr);
        double ox, oy, sx, sy;
        cairo_surface_get_device_offset(target, &ox, &oy);
        cairo_surface_get_device_scale(target, &sx, &sy);
        const bool image = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
        key.emplace();
        std::vector<double>& v = key->values;
        v = { sigma, double(cairo_get_fill_rule(cr)), double(cairo_get_antialias(cr)), cairo_get_tolerance(cr),
              double(cairo_get_operator(cr)), ox, oy, sx, sy, image ? double(cairo_image_surface_get_width(target)) : -1,
              image ? double(cairo_image_surface_get_height(target)) : -1, double(clip->num_rectangles) };
        for (int i = 0; i < clip->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            v.insert(v.end(), { r.x, r.y, r.width, r.height });
        }
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            v.push_back(double(path->data[i].header.type));
            for (int j = 1; j < path->data[i].header.length; ++j)
                v.insert(v.end(), { path->data[i + j].point.x, path->data[i + j].point.y });
        }
    }
    cairo_path_destroy(path);
    cairo_rectangle_list_destroy(clip);
    return key;
}

// The blurred masks of the last few shadows filled on this thread, the most recently used first:
// a dialog's shadow drawn again unchanged, frame after frame, is neither filled nor blurred again.
struct KeptShadowMasks {
    static constexpr size_t kEntries = 4;
    struct Entry {
        ShadowMaskKey key;
        cairo_surface_t* mask; // null: the path casts no shadow
    };
    std::vector<Entry> entries;
    std::uint64_t filled = 0;

    ~KeptShadowMasks()
    {
        for (Entry& entry : entries)
            if (entry.mask)
                cairo_surface_destroy(entry.mask);
    }

    // The entry for the key, moved to the front; null when there is none.
    Entry* find(const ShadowMaskKey& key)
    {
        auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.key == key; });
        if (found == entries.end())
            return nullptr;
        std::rotate(entries.begin(), found, found + 1);
        return &entries.front();
    }

    // Keeps a reference to the mask under the key.
    void keep(ShadowMaskKey key, cairo_surface_t* mask)
    {
        if (entries.size() == kEntries) {
            if (entries.back().mask)
                cairo_surface_destroy(entries.back().mask);
            entries.pop_back();
        }
        entries.insert(entries.begin(), Entry { std::move(key), mask ? cairo_surface_reference(mask) : nullptr });
    }

    static KeptShadowMasks& ofThisThread()
    {
        static thread_local KeptShadowMasks kept;
        return kept;
    }
};

} // namespace

GraphicsContext::GraphicsContext(cairo_t* cr, double baseScale) : cr_(cairo_reference(cr)), baseScale_(baseScale) { }

GraphicsContext::~GraphicsContext()
{
    while (!saved_.empty())
        restoreGState();
    applyMasks();
    cairo_destroy(cr_);
}

void GraphicsContext::saveGState()
{
    saved_.push_back(state_);
    cairo_save(cr_);
}

void GraphicsContext::restoreGState()
{
    if (saved_.empty())
        return;
    applyMasks();
    state_ = saved_.back();
    saved_.pop_back();
    cairo_restore(cr_);
}

void GraphicsContext::translateCTM(double tx, double ty) { cairo_translate(cr_, tx, ty); }
void GraphicsContext::scaleCTM(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotateCTM(double radians) { cairo_rotate(cr_, radians); }

void GraphicsContext::concatCTM(const AffineTransform& t)
{
    cairo_matrix_t m { t.a, t.b, t.c, t.d, t.tx, t.ty };
    cairo_transform(cr_, &m);
}

AffineTransform GraphicsContext::getCTM() const
{
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}

void GraphicsContext::setAlpha(double alpha) { state_.alpha = std::clamp(alpha, 0.0, 1.0); }
double GraphicsContext::alpha() const { return state_.alpha; }

void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::moveToPoint(double x, double y) { cairo_move_to(cr_, x, y); }
void GraphicsContext::addLineToPoint(double x, double y) { cairo_line_to(cr_, x, y); }

void GraphicsContext::addArc(double cx, double cy, double radius, double startAngle, double endAngle, bool clockwise)
{
    if (clockwise)
        cairo_arc_negative(cr_, cx, cy, radius, startAngle, endAngle);
    else
        cairo_arc(cr_, cx, cy, radius, startAngle, endAngle);
}

void GraphicsContext::addArcToPoint(double x1, double y1, double x2, double y2, double radius)
{
    double x0, y0;
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, x1, y1);
        return;
    }
    cairo_get_current_point(cr_, &x0, &y0);
    // Unit vectors from the corner towards both ends; the circle's centre lies on the bisector.
    double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la == 0 || lb == 0 || radius <= 0) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    double cosTheta = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    double theta = std::acos(cosTheta); // angle at the corner
    if (theta < 1e-9 || std::fabs(theta - M_PI) < 1e-9) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    double tangent = radius / std::tan(theta / 2); // corner to tangent point
    double t1x = x1 + ax * tangent, t1y = y1 + ay * tangent;
    double t2x = x1 + bx * tangent, t2y = y1 + by * tangent;
    double mx = ax + bx, my = ay + by, lm = std::hypot(mx, my);
    double centreDistance = radius / std::sin(theta / 2);
    double cx = x1 + mx / lm * centreDistance, cy = y1 + my / lm * centreDistance;
    double start = std::atan2(t1y - cy, t1x - cx), end = std::atan2(t2y - cy, t2x - cx);
    cairo_line_to(cr_, t1x, t1y);
    // Turn the short way: the sign of the cross product of the two legs.
    if (ax * by - ay * bx < 0)
        cairo_arc(cr_, cx, cy, radius, start, end);
    else
        cairo_arc_negative(cr_, cx, cy, radius, start, end);
}

void GraphicsContext::addCurveToPoint(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    cairo_curve_to(cr_, c1x, c1y, c2x, c2y, x, y);
}

void GraphicsContext::addQuadCurveToPoint(double cx, double cy, double x, double y)
{
    double x0 = cx, y0 = cy;
    if (cairo_has_current_point(cr_))
        cairo_get_current_point(cr_, &x0, &y0);
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                   y + 2.0 / 3 * (cy - y), x, y);
}

void GraphicsContext::addRect(const Rect& r) { cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height()); }

void GraphicsContext::addRoundedRect(const Rect& rect, double radius)
{
    Rect r = rect.standardized();
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

void GraphicsContext::addEllipseInRect(const Rect& rect)
{
    Rect r = rect.standardized();
    if (r.isEmpty())
        return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::closePath() { cairo_close_path(cr_); }

bool GraphicsContext::isPathEmpty() const
{
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    return !cairo_has_current_point(cr_) && x0 == x1 && y0 == y1;
}

void GraphicsContext::setFillColor(const Color& color) { state_.fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { state_.stroke = color; }
void GraphicsContext::setLineWidth(double width) { cairo_set_line_width(cr_, std::max(0.0, width)); }

void GraphicsContext::setLineCap(LineCap cap)
{
    cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                           : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join)
{
    cairo_set_line_join(cr_, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setMiterLimit(double limit) { cairo_set_miter_limit(cr_, limit); }

void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths)
{
    cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
}

void GraphicsContext::setShadow(Size offset, double blur, const Color& color)
{
    state_.shadowOffset = offset;
    state_.shadowBlur = std::max(0.0, blur);
    state_.shadowColor = color;
}

void GraphicsContext::clearShadow() { setShadow({}, 0, Color::clear()); }

void GraphicsContext::setSource(const Color& c)
{
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * state_.alpha);
}

// The blurred alpha of a group, placed where it lies on the target; null when there is nothing.
cairo_surface_t* GraphicsContext::shadowMask(cairo_pattern_t* group) const
{
    cairo_surface_t* surface = nullptr;
    cairo_pattern_get_surface(group, &surface);
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    return blurredAlpha(surface, state_.shadowBlur * baseScale_ / 2);
}

void GraphicsContext::paintShadowMask(cairo_surface_t* mask)
{
    if (!mask)
        return;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    setSource(state_.shadowColor);
    cairo_mask_surface(cr_, mask, state_.shadowOffset.width * baseScale_, state_.shadowOffset.height * baseScale_);
    cairo_restore(cr_);
}

void GraphicsContext::paintShadow(cairo_pattern_t* group)
{
    cairo_surface_t* mask = shadowMask(group);
    paintShadowMask(mask);
    if (mask)
        cairo_surface_destroy(mask);
}

std::uint64_t GraphicsContext::shadowMasksFilled() { return KeptShadowMasks::ofThisThread().filled; }

void GraphicsContext::withShadow(const std::function<void()>& draw)
{
    if (state_.shadowColor.isClear()) {
        draw();
        return;
    }
    cairo_push_group(cr_);
    draw();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    paintShadow(group);
    // The group's pattern is placed for the transformation it was drawn under: painted under the
    // same one, it lands where the drawing would have (at any scale).
    cairo_set_source(cr_, group);
    cairo_paint(cr_);
    cairo_pattern_destroy(group);
}

void GraphicsContext::fillPath(FillRule rule)
{
    withShadow([&] {
        cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSource(state_.fill);
        cairo_fill(cr_);
    });
}

void GraphicsContext::fillPathShadow()
{
    if (state_.shadowColor.isClear()) {
        cairo_new_path(cr_);
        return;
    }
    KeptShadowMasks& kept = KeptShadowMasks::ofThisThread();
    std::optional<ShadowMaskKey> key = shadowMaskKey(cr_, state_.shadowBlur * baseScale_ / 2);
    if (auto* entry = key ? kept.find(*key) : nullptr) {
        cairo_new_path(cr_);
        paintShadowMask(entry->mask);
        return;
    }
    ++kept.filled;
    // The mask covers the path and the margin the blur spreads it over, not the whole surface.
    double x1, y1, x2, y2;
    cairo_fill_extents(cr_, &x1, &y1, &x2, &y2);
    double xs[] = { x1, x2, x1, x2 }, ys[] = { y1, y1, y2, y2 };
    for (int i = 0; i < 4; ++i)
        cairo_user_to_device(cr_, &xs[i], &ys[i]);
    double reach = blurReach(state_.shadowBlur * baseScale_ / 2) + 1;
    double left = std::floor(*std::min_element(xs, xs + 4) - reach), right = std::ceil(*std::max_element(xs, xs + 4) + reach);
    double top = std::floor(*std::min_element(ys, ys + 4) - reach), bottom = std::ceil(*std::max_element(ys, ys + 4) + reach);
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_save(cr_);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, left, top, right - left, bottom - top);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &matrix);
    cairo_push_group(cr_);
    cairo_append_path(cr_, path);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    cairo_fill(cr_);
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_restore(cr_);
    cairo_path_destroy(path);
    cairo_surface_t* mask = shadowMask(group);
    cairo_pattern_destroy(group);
    if (key)
        kept.keep(std::move(*key), mask);
    paintShadowMask(mask);
    if (mask)
        cairo_surface_destroy(mask);
}

void GraphicsContext::strokePath()
{
    withShadow([&] {
        setSource(state_.stroke);
        cairo_stroke(cr_);
    });
}

void GraphicsContext::fillRect(const Rect& rect)
{
    cairo_new_path(cr_);
    addRect(rect);
    fillPath();
}

void GraphicsContext::strokeRect(const Rect& rect)
{
    cairo_new_path(cr_);
    addRect(rect);
    strokePath();
}

void GraphicsContext::fillEllipseInRect(const Rect& rect)
{
    cairo_new_path(cr_);
    addEllipseInRect(rect);
    fillPath();
}

void GraphicsContext::strokeEllipseInRect(const Rect& rect)
{
    cairo_new_path(cr_);
    addEllipseInRect(rect);
    strokePath();
}

void GraphicsContext::clearRect(const Rect& rect)
{
    cairo_save(cr_);
    cairo_new_path(cr_);
    addRect(rect);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::clip(FillRule rule)
{
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void GraphicsContext::clipToRect(const Rect& rect)
{
    cairo_new_path(cr_);
    addRect(rect);
    cairo_clip(cr_);
}

void GraphicsContext::clipToMask(const Rect& rect, const std::shared_ptr<Image>& mask)
{
    if (!mask || !mask->surface() || rect.isEmpty())
        return;
    cairo_push_group(cr_);
    state_.masks.emplace_back(rect, mask);
}

void GraphicsContext::applyMasks()
{
    while (!state_.masks.empty()) {
        auto [rect, mask] = std::move(state_.masks.back());
        state_.masks.pop_back();
        // Back to the state the mask was set in: its CTM places the mask.
        cairo_pop_group_to_source(cr_);
        cairo_save(cr_);
        cairo_translate(cr_, rect.x(), rect.y());
        cairo_scale(cr_, rect.width() / mask->pixelWidth(), rect.height() / mask->pixelHeight());
        cairo_mask_surface(cr_, mask->surface(), 0, 0);
        cairo_restore(cr_);
    }
}

Rect GraphicsContext::clipBoundingBox() const
{
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    return { x0, y0, x1 - x0, y1 - y0 };
}

namespace {

void addStops(cairo_pattern_t* pattern, const Gradient& gradient)
{
    for (const Gradient::Stop& s : gradient.stops())
        cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
}

// A half-plane as a large quadrilateral: the side of the line through `at` (perpendicular to
// the direction d) that d points into.
void addHalfPlane(cairo_t* cr, Point at, double dx, double dy)
{
    constexpr double far = 1e6;
    double nx = -dy, ny = dx;
    cairo_move_to(cr, at.x + nx * far, at.y + ny * far);
    cairo_line_to(cr, at.x - nx * far, at.y - ny * far);
    cairo_line_to(cr, at.x - nx * far + dx * far, at.y - ny * far + dy * far);
    cairo_line_to(cr, at.x + nx * far + dx * far, at.y + ny * far + dy * far);
    cairo_close_path(cr);
}

} // namespace

void GraphicsContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, int options)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, gradient);
    bool before = options & Gradient::DrawsBeforeStartLocation, after = options & Gradient::DrawsAfterEndLocation;
    cairo_pattern_set_extend(p, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    double dx = end.x - start.x, dy = end.y - start.y, length = std::hypot(dx, dy);
    cairo_save(cr_);
    if (before != after && length > 0) {
        // Padding on one side only: clip away the other side.
        cairo_new_path(cr_);
        if (before)
            addHalfPlane(cr_, end, -dx / length, -dy / length);
        else
            addHalfPlane(cr_, start, dx / length, dy / length);
        cairo_clip(cr_);
    }
    withShadow([&] {
        cairo_set_source(cr_, p);
        cairo_paint_with_alpha(cr_, state_.alpha);
    });
    cairo_restore(cr_);
    cairo_pattern_destroy(p);
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                                         Point endCenter, double endRadius, int options)
{
    cairo_pattern_t* p = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x,
                                                     endCenter.y, endRadius);
    addStops(p, gradient);
    bool before = options & Gradient::DrawsBeforeStartLocation, after = options & Gradient::DrawsAfterEndLocation;
    cairo_pattern_set_extend(p, before || after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    if (before && !after) {
        cairo_new_path(cr_);
        cairo_arc(cr_, endCenter.x, endCenter.y, endRadius, 0, 2 * M_PI);
        cairo_clip(cr_);
    } else if (after && !before && startRadius > 0) {
        cairo_new_path(cr_);
        cairo_rectangle(cr_, -1e6, -1e6, 2e6, 2e6);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, startCenter.x, startCenter.y, startRadius, 0, 2 * M_PI);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr_);
    }
    withShadow([&] {
        cairo_set_source(cr_, p);
        cairo_paint_with_alpha(cr_, state_.alpha);
    });
    cairo_restore(cr_);
    cairo_pattern_destroy(p);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect)
{
    withShadow([&] { image.drawInRect(*this, rect); });
}

Size GraphicsContext::drawText(const std::string& text, const Rect& rect, const TextStyle& style, const Color& color)
{
    Size drawn;
    withShadow([&] { drawn = TextLayout::drawInRect(*this, text, rect, style, color.withAlpha(color.a * state_.alpha)); });
    return drawn;
}

} // namespace pf
