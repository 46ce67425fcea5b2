#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

#include <string>

namespace pf {

class GraphicsContext;

enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class TextAlignment { Left, Center, Right };

// How a piece of text is set: font, wrapping, alignment and a line limit (0: no limit).
// Word wrap breaks at word boundaries and splits a word longer than the line; character wrap
// breaks anywhere. Clip and the truncating modes wrap words too, and act on the last line
// allowed: clip cuts it at the edge, the others put an ellipsis at its head, middle or tail.
struct TextStyle {
    Font font = Font::systemFontOfSize(17);
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    TextAlignment alignment = TextAlignment::Left;
    int numberOfLines = 0;
};

// Measures and draws text with Pango (fontconfig picks the faces; CJK text falls back to Noto
// Sans CJK). Hinting of metrics is off, so a text measures the same at every scale and a layout
// made once is drawn at scale 1 and 2 alike. Layouts are cached (most recently used first), so
// drawing the same label again costs no shaping. Safe to call from any thread (one lock).
class TextLayout {
public:
    // The size, rounded up to whole points, of the text set in the style within a width (0 or
    // less: unlimited), counting at most style.numberOfLines lines.
    static Size sizeOfText(const std::string& text, const TextStyle& style, double width);
    // The platform's measuring call: the lines that fit in size.height (at least one) of the
    // text wrapped to size.width.
    static Size sizeWithFont_constrainedToSize_lineBreakMode(const std::string& text, const Font& font, Size size,
                                                             LineBreakMode mode);
    // One line, no limit.
    static Size sizeWithFont(const std::string& text, const Font& font);

    // The point size at which the text fits one line of the width, no smaller than
    // minimumScale × the font's size (the text is truncated or clipped past that).
    static double fontSizeToFitWidth(const std::string& text, const Font& font, double width, double minimumScale);

    // Draws the text from the top of the rectangle, aligned horizontally within it, wrapped to
    // its width and limited to style.numberOfLines lines; returns the size drawn.
    static Size drawInRect(GraphicsContext& context, const std::string& text, const Rect& rect,
                           const TextStyle& style, const Color& color);

    // Where drawInRect puts the text's ink (the pixels its glyphs cover, not the font's line box)
    // for the same text, rectangle and style; an empty rectangle for text with no ink.
    static Rect inkRectOfText(const std::string& text, const Rect& rect, const TextStyle& style);

    struct Metrics {
        double ascender = 0, descender = 0, lineHeight = 0;
        // The height of capital letters above the baseline (the ink of "H").
        double capHeight = 0;
    };
    static Metrics fontMetrics(const Font& font);

    // Empties the layout cache (tests and benchmarks measure cold runs with it).
    static void clearCache();
    // Makes the font map now: Pango reads the font configuration on a thread of its own from
    // here, so a host that calls this first launches its app while the fonts load, and the first
    // text measured waits less. Later calls do nothing.
    static void prepareFonts();
};

} // namespace pf
