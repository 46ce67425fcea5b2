/*
 * Draws a view's text. style() gathers the drawing font (shrunk when asked), line breaking,
 * alignment and line count, textRect centres the laid-out lines in the bounds' height, and
 * drawRect renders them clipped to the bounds. sizeThatFits measures with the unshrunk font.
 */
#include "platform/ui/Label.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace pf {

Label::Label() : Label(Rect()) { }

Label::Label(const Rect& frame) : View(frame)
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
}

Font Label::fontForDrawing() const
{
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || font_.pointSize() <= 0)
        return font_;
    // Example: a 20-point font with minimumFontSize 10 and no factor gives 0.5. The clamp turns a
    // zero minimum into 0.01 and caps anything above 1.
    double minimumScale = minimumScaleFactor_ > 0 ? minimumScaleFactor_ : minimumFontSize_ / font_.pointSize();
    minimumScale = std::clamp(minimumScale, 0.01, 1.0);
    double size = TextLayout::fontSizeToFitWidth(text_, font_, bounds().width(), minimumScale);
    return font_.fontWithSize(size);
}

TextStyle Label::style() const
{
    TextStyle style;
    style.font = fontForDrawing();
    style.lineBreakMode = lineBreakMode_;
    style.alignment = alignment_;
    style.numberOfLines = numberOfLines_;
    return style;
}

Size Label::sizeThatFits(Size size) const
{
    TextStyle s = style();
    s.font = font_;
    // A one-line label is measured with 0 as the width instead of the offered one.
    return TextLayout::sizeOfText(text_, s, numberOfLines_ == 1 ? 0 : size.width);
}

Rect Label::textRect(const TextStyle& s) const
{
    Rect box = bounds();
    Size size = TextLayout::sizeOfText(text_, s, box.width());
    // Text taller than the bounds is capped to their height. Example: 30 points of text in a
    // 50-point box starts 10 points down.
    double height = std::min(size.height, box.height());
    return Rect(box.x(), box.y() + (box.height() - height) / 2, box.width(), height);
}

Rect Label::textInkRect() const
{
    if (text_.empty())
        return Rect();
    TextStyle s = style();
    return TextLayout::inkRectOfText(text_, textRect(s), s);
}

void Label::drawRect(GraphicsContext& context, const Rect&)
{
    if (text_.empty())
        return;
    Rect box = bounds();
    TextStyle s = style();
    Rect line = textRect(s);
    // The shadow is set outside the saved state, so restoreGState leaves it in place and only
    // clearShadow removes it.
    if (!shadowColor_.isClear())
        context.setShadow(shadowOffset_, 0, shadowColor_);
    context.saveGState();
    context.clipToRect(box);
    TextLayout::drawInRect(context, text_, line, s, textColor_);
    context.restoreGState();
    context.clearShadow();
}

} // namespace pf
