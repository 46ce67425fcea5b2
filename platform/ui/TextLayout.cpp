/*
 * Shapes text with Pango into layouts kept in one process-wide cache keyed by the text and every
 * style field, evicting the least recently used entry once more than 512 are held. Each public
 * call takes the cache's mutex, gets a Shaped (the layout, the lines kept up to the line limit, an
 * unrounded size) from shape, then measures it, draws its lines with cairo or reads their ink.
 * lineOrigin places each line in a rectangle, aligning it itself when Pango was given no width.
 * Address-sanitizer builds also supply the leak checker's suppression list, joined with the web
 * layer's when that is linked in.
 */
#include "platform/ui/TextLayout.h"

#include "platform/foundation/Strings.h"
#include "platform/ui/GraphicsContext.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pf {

namespace {

// The most layouts held; inserting the 513th unrefs the least recently used one.
constexpr size_t kCacheLimit = 512;

// The line pointer is borrowed from the Shaped's layout, so it is valid only until that entry is
// evicted or cleared; callers use it under the mutex.
struct Line {
    PangoLayoutLine* line; // owned by the layout
    double x, baseline;    // in points, relative to the layout's first line top
};

// A shaped text, cut to the lines it may show.
struct Shaped {
    PangoLayout* layout = nullptr;
    std::vector<Line> lines;
    Size size;            // exact, not rounded
    bool aligned = false; // the layout has a width and places its lines itself
};

class Cache {
public:
    // Resolution 72 makes a point size map one to one onto cairo units, and unhinted metrics with
    // unrounded glyph positions keep widths proportional to the size, which fontSizeToFitWidth
    // relies on.
    Cache()
    {
        fontMap_ = pango_cairo_font_map_new();
        context_ = pango_font_map_create_context(fontMap_);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(context_, 72);
        pango_context_set_round_glyph_positions(context_, FALSE);
    }

    std::mutex mutex;

    // The returned reference stays valid only while the mutex is held and the entry is not evicted
    // by a later miss.
    const Shaped& shape(const std::string& text, const TextStyle& style, double width)
    {
        std::string key = text;
        key += '\0';
        // %.17g writes a double exactly, so sizes or widths that differ slightly never share an
        // entry; NUL bytes separate the fields.
        key += style.font.fontName() + '\0' + format("%.17g", style.font.pointSize()) + '\0' + format("%.17g", width)
            + '\0' + std::to_string(style.numberOfLines) + '\0' + char('0' + int(style.lineBreakMode))
            + char('0' + int(style.alignment));
        if (auto it = index_.find(key); it != index_.end()) {
            // splice moves the hit to the front without invalidating list iterators, so index_
            // needs no update.
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        order_.emplace_front(key, make(text, style, width));
        index_[key] = order_.begin();
        // Eviction unrefs the layout, which frees the PangoLayoutLine pointers its Line records
        // hold.
        while (order_.size() > kCacheLimit) {
            g_object_unref(order_.back().second.layout);
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }

    void clear()
    {
        for (auto& entry : order_)
            g_object_unref(entry.second.layout);
        order_.clear();
        index_.clear();
    }

private:
    // Builds a layout and its kept lines; the caller owns the layout's reference.
    Shaped make(const std::string& text, const TextStyle& style, double width)
    {
        Shaped s;
        s.layout = pango_layout_new(context_);
        PangoLayout* l = s.layout;
        pango_layout_set_text(l, text.c_str(), int(text.size()));
        pango_layout_set_font_description(l, style.font.description());
        LineBreakMode mode = style.lineBreakMode;
        bool truncating = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateMiddle
            || mode == LineBreakMode::TruncateTail;
        bool clipOneLine = mode == LineBreakMode::Clip && style.numberOfLines == 1;
        // A one-line clip gets no width, so Pango leaves it on one line running past the edge and
        // drawInRect's clip cuts it; s.aligned stays false so lineOrigin aligns it.
        if (width > 0 && !clipOneLine) {
            pango_layout_set_width(l, int(width * PANGO_SCALE));
            s.aligned = true;
            pango_layout_set_alignment(l, style.alignment == TextAlignment::Center ? PANGO_ALIGN_CENTER
                                           : style.alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                     : PANGO_ALIGN_LEFT);
        }
        pango_layout_set_wrap(l, mode == LineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        if (truncating && width > 0 && style.numberOfLines > 0) {
            pango_layout_set_ellipsize(l, mode == LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                                           : mode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                   : PANGO_ELLIPSIZE_END);
            // A negative height asks Pango for at most that many lines, ellipsizing the last.
            pango_layout_set_height(l, -style.numberOfLines);
        }
        // Empty text keeps no lines and a zero size.
        if (text.empty())
            return s;

        PangoLayoutIter* it = pango_layout_get_iter(l);
        double top = 0, bottom = 0, right = 0;
        // Stops once numberOfLines lines are kept: with a limit of 2 and text that wraps to 5,
        // size.height spans the first line's top to the second line's bottom.
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            if (s.lines.empty())
                top = double(logical.y) / PANGO_SCALE;
            bottom = double(logical.y + logical.height) / PANGO_SCALE;
            right = std::max(right, double(logical.width) / PANGO_SCALE);
            s.lines.push_back({ pango_layout_iter_get_line_readonly(it), double(logical.x) / PANGO_SCALE,
                                double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE });
        } while ((style.numberOfLines <= 0 || int(s.lines.size()) < style.numberOfLines)
                 && pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        // Baselines become relative to the first line's top, which drawInRect puts at the
        // rectangle's top.
        for (Line& line : s.lines)
            line.baseline -= top;
        s.size = { right, bottom - top };
        return s;
    }

    PangoFontMap* fontMap_;
    PangoContext* context_;
    std::list<std::pair<std::string, Shaped>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, Shaped>>::iterator> index_;
};

Cache& cache()
{
    static Cache* instance = new Cache; // lives for the process, as the fonts it holds
    return *instance;
}

Size roundedUp(Size s)
{
    // The 1e-6 keeps float noise from adding a point: 20.0000001 gives 20, 20.3 gives 21.
    return { std::ceil(s.width - 1e-6), std::ceil(s.height - 1e-6) };
}

// The start of a line's baseline when the shaped text is drawn in the rectangle.
Point lineOrigin(const Shaped& s, const Line& line, const Rect& rect, TextAlignment alignment)
{
    // For an aligned layout, line.x already holds Pango's alignment offset.
    double x = rect.x() + line.x;
    if (!s.aligned && alignment != TextAlignment::Left) {
        PangoRectangle logical;
        pango_layout_line_get_extents(line.line, nullptr, &logical);
        double free = rect.width() - double(logical.width) / PANGO_SCALE;
        // Example: a 60-point line in a 100-point rectangle starts 20 in when centred, 40 in when
        // right-aligned.
        x = rect.x() + (alignment == TextAlignment::Center ? free / 2 : free);
    }
    return { x, rect.y() + line.baseline };
}

} // namespace

Size TextLayout::sizeOfText(const std::string& text, const TextStyle& style, double width)
{
    // The lock covers reading size, since the reference points into the cache.
    std::lock_guard lock(cache().mutex);
    return roundedUp(cache().shape(text, style, width).size);
}

Size TextLayout::sizeWithFont_constrainedToSize_lineBreakMode(const std::string& text, const Font& font, Size size,
                                                               LineBreakMode mode)
{
    TextStyle style { font, mode, TextAlignment::Left, 0 };
    // Example: height 50 and line height 20.5 give floor(2.44) = 2 lines; the 1e-6 keeps 41 / 20.5
    // at exactly 2, and a height of 0 or less leaves no limit.
    if (size.height > 0)
        style.numberOfLines = std::max(1, int(std::floor(size.height / font.lineHeight() + 1e-6)));
    return sizeOfText(text, style, size.width);
}

Size TextLayout::sizeWithFont(const std::string& text, const Font& font)
{
    return sizeOfText(text, TextStyle { font, LineBreakMode::Clip, TextAlignment::Left, 1 }, 0);
}

double TextLayout::fontSizeToFitWidth(const std::string& text, const Font& font, double width, double minimumScale)
{
    double natural = sizeWithFont(text, font).width;
    // Text that already fits, or measures zero wide, keeps the font's size.
    if (natural <= width || natural <= 0)
        return font.pointSize();
    double scale = std::clamp(width / natural, std::min(minimumScale, 1.0), 1.0);
    // Widths grow linearly with the size (metrics are unhinted); step down until it fits.
    double size = std::floor(font.pointSize() * scale * 2) / 2;
    double smallest = font.pointSize() * minimumScale;
    while (size > smallest && sizeWithFont(text, font.fontWithSize(size)).width > width)
        size -= 0.5;
    return std::max(size, smallest);
}

Size TextLayout::drawInRect(GraphicsContext& context, const std::string& text, const Rect& rect,
                            const TextStyle& style, const Color& color)
{
    std::lock_guard lock(cache().mutex);
    const Shaped& s = cache().shape(text, style, rect.width());
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    // Only Clip mode clips; the truncating modes rely on Pango's ellipsis, and save and restore
    // keep the clip and colour out of the caller's context.
    if (style.lineBreakMode == LineBreakMode::Clip) {
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
    }
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    for (const Line& line : s.lines) {
        Point origin = lineOrigin(s, line, rect, style.alignment);
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_show_layout_line(cr, line.line);
    }
    cairo_restore(cr);
    // The size of the kept lines, not of the rectangle.
    return roundedUp(s.size);
}

Rect TextLayout::inkRectOfText(const std::string& text, const Rect& rect, const TextStyle& style)
{
    std::lock_guard lock(cache().mutex);
    const Shaped& s = cache().shape(text, style, rect.width());
    Rect ink;
    for (const Line& line : s.lines) {
        PangoRectangle lineInk;
        pango_layout_line_get_extents(line.line, &lineInk, nullptr);
        // Lines with no ink, such as only spaces, are skipped so they do not stretch the union;
        // with none, ink stays default-constructed.
        if (lineInk.width <= 0 || lineInk.height <= 0)
            continue;
        Point origin = lineOrigin(s, line, rect, style.alignment);
        Rect r(origin.x + double(lineInk.x) / PANGO_SCALE, origin.y + double(lineInk.y) / PANGO_SCALE,
               double(lineInk.width) / PANGO_SCALE, double(lineInk.height) / PANGO_SCALE);
        ink = ink.unionWith(r);
    }
    return ink;
}

TextLayout::Metrics TextLayout::fontMetrics(const Font& font)
{
    std::lock_guard lock(cache().mutex);
    // "Ag" in one unwrapped line: its logical height is the line height, its baseline the
    // ascender, the rest the descender.
    const Shaped& s = cache().shape("Ag", TextStyle { font, LineBreakMode::Clip, TextAlignment::Left, 1 }, 0);
    Metrics m;
    m.lineHeight = s.size.height;
    m.ascender = s.lines.empty() ? 0 : s.lines.front().baseline;
    m.descender = m.lineHeight - m.ascender;
    const Shaped& capital = cache().shape("H", TextStyle { font, LineBreakMode::Clip, TextAlignment::Left, 1 }, 0);
    if (!capital.lines.empty()) {
        PangoRectangle ink;
        pango_layout_get_extents(capital.layout, &ink, nullptr);
        // The capital's ink top, measured from the layout top, subtracted from the baseline gives
        // how high "H" rises; clamped at zero.
        m.capHeight = std::max(0.0, capital.lines.front().baseline - double(ink.y) / PANGO_SCALE);
    }
    return m;
}

void TextLayout::clearCache()
{
    std::lock_guard lock(cache().mutex);
    cache().clear();
}

// Only constructs the cache, making the font map and context.
void TextLayout::prepareFonts() { cache(); }

} // namespace pf

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__; clang reports the sanitizer through __has_feature instead.
#define PF_UI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PF_UI_LEAK_CHECKED 1
#endif
#endif

#ifdef PF_UI_LEAK_CHECKED
// The web layer's suppressions, when the program carries the web view (platform/web).
extern "C" __attribute__((weak)) const char* pf_web_leak_suppressions();

// Fontconfig keeps the patterns of the fonts Pango matched in caches it only frees at shutdown,
// which the leak checker reports. Every program that sets text carries this suppression; a
// program can hold only one such list, so the web layer's joins it here.
extern "C" const char* __lsan_default_suppressions()
{
    // Built once on the first call; snprintf truncates the joined list to the 1024-byte buffer,
    // and the weak symbol is null when the web layer is not linked, leaving just the fontconfig
    // line.
    static char all[1024];
    if (!all[0])
        std::snprintf(all, sizeof all, "leak:libfontconfig.so\n%s", pf_web_leak_suppressions ? pf_web_leak_suppressions() : "");
    return all;
}
#endif
