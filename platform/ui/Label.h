#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include <string>

namespace pf {

// Read-only text: one font, one colour, aligned in the label's width and centred in its height,
// over as many lines as numberOfLines allows (0: as many as fit). With
// adjustsFontSizeToFitWidth, a one-line label shrinks its font to fit the width, down to
// minimumScaleFactor of the font's size (or minimumFontSize points when no factor is set).
// Labels take no touches unless told to.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const { return text_; }
    void setText(std::string text) { change(text_, std::move(text)); }
    const Font& font() const { return font_; }
    void setFont(const Font& font) { change(font_, font); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { change(textColor_, color); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { change(alignment_, alignment); }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines) { change(numberOfLines_, lines); }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { change(lineBreakMode_, mode); }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { change(adjustsFontSize_, adjusts); }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size) { change(minimumFontSize_, size); }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double scale) { change(minimumScaleFactor_, scale); }
    // A shadow under the text: a clear colour (the default) draws none.
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color) { change(shadowColor_, color); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { change(shadowOffset_, offset); }

    // The font the text is drawn with at the current width (smaller when it shrinks to fit).
    Font fontForDrawing() const;
    // Where the text's ink falls in the bounds as drawn (before clipping to them); empty when
    // nothing is drawn. Glyphs sit in the font's line box, not in the middle of their ink: this
    // places a big glyph optically.
    Rect textInkRect() const;
    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    // Every property change is drawn at the next render.
    template <class T, class U>
    void change(T& member, U&& value)
    {
        member = std::forward<U>(value);
        setNeedsDisplay();
    }
    TextStyle style() const;
    // The rectangle the text is drawn from: its lines centred in the bounds' height.
    Rect textRect(const TextStyle& style) const;

    std::string text_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    double minimumScaleFactor_ = 0;
    Color shadowColor_ = Color::clear();
    Size shadowOffset_ { 0, -1 };
};

} // namespace pf
