/*
 * Builds a callout bubble sized to its texts and paints it. It draws a dark rounded panel, a
 * pointer hanging from its bottom edge, and one or two centred, tail-truncated text lines. The
 * constructor fixes the bounds once from the measured texts; setTipX later slides the pointer and
 * asks for a redraw.
 */
#include "platform/map/CalloutView.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>

namespace pf {

namespace {

constexpr double kPadding = 12;
const Font& titleFont()
{
    static const Font font = Font::boldSystemFontOfSize(17);
    return font;
}
const Font& subtitleFont()
{
    static const Font font = Font::systemFontOfSize(12);
    return font;
}

} // namespace

CalloutView::CalloutView(std::string title, std::string subtitle, double maximumWidth)
    : title_(std::move(title))
    , subtitle_(std::move(subtitle))
{
    setOpaque(false);
    setBackgroundColor(Color::clear());
    const double textWidth = std::max(TextLayout::sizeWithFont(title_, titleFont()).width, subtitle_.empty() ? 0.0 : TextLayout::sizeWithFont(subtitle_, subtitleFont()).width);
    // Text width plus padding, kept between 80 and the maximum width; the max with 80 keeps the
    // range valid when the maximum is below 80. Example: a 50-point title gives 74, raised to 80.
    const double width = std::clamp(textWidth + 2 * kPadding, 80.0, std::max(80.0, maximumWidth));
    const double height = (subtitle_.empty() ? 36.0 : 50.0) + kPointerHeight;
    setBounds({ 0, 0, width, height });
    tipX_ = width / 2;
}

void CalloutView::setTipX(double x)
{
    // The tip stays at least 14 points from either side; the bubble is never narrower than 80, so
    // this range never inverts.
    tipX_ = std::clamp(x, 14.0, bounds().width() - 14);
    setNeedsDisplay();
}

void CalloutView::drawRect(GraphicsContext& g, const Rect&)
{
    const double w = bounds().width(), h = bounds().height() - kPointerHeight;
    g.setFillColor(Color::rgba(0.08, 0.09, 0.11, 0.9));
    g.beginPath();
    g.addRoundedRect({ 0, 0, w, h }, 8);
    g.fillPath();
    g.beginPath();
    g.moveToPoint(tipX_ - kPointerHeight, h);
    g.addLineToPoint(tipX_, h + kPointerHeight);
    g.addLineToPoint(tipX_ + kPointerHeight, h);
    g.closePath();
    g.fillPath();
    const TextStyle title { titleFont(), LineBreakMode::TruncateTail, TextAlignment::Center, 1 };
    const TextStyle subtitle { subtitleFont(), LineBreakMode::TruncateTail, TextAlignment::Center, 1 };
    if (subtitle_.empty()) {
        TextLayout::drawInRect(g, title_, { kPadding, 7, w - 2 * kPadding, h - 14 }, title, Color::white());
    } else {
        TextLayout::drawInRect(g, title_, { kPadding, 5, w - 2 * kPadding, 22 }, title, Color::white());
        TextLayout::drawInRect(g, subtitle_, { kPadding, 28, w - 2 * kPadding, 16 }, subtitle, Color::white(0.85));
    }
}

} // namespace pf
