/*
 * A single-line editable text field. It holds UTF-8 text with a caret byte offset kept on
 * character boundaries, plus marked (composing) input-method text shown at the caret but kept out
 * of text_ until committed. Edits go through replace, which asks the delegate and then textChanged
 * redraws, sends ControlEventEditingChanged and posts a notification. Gaining and losing first
 * responder toggles editing, with delegate vetoes, control events and notifications. caretX and
 * scrollX derive positions from alignment and measured widths; drawing, tap hit-testing and
 * caretRectInWindow all use them. A secure field measures and draws one bullet per character.
 */
#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

constexpr double kHorizontalInset = 7;
constexpr double kCaretWidth = 2;
const Color kPlaceholderColor = Color::white(0.7);
const Color kCaretColor = Color::rgba(0.26, 0.42, 0.95);

// UTF-8 continuation bytes have the form 10xxxxxx, so this marks a byte inside a multi-byte
// character.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Steps back one whole character. For example, "aé" is bytes 61 C3 A9; from at 3 the loop goes to
// 2 (a continuation byte), then 1, and returns 1.
size_t previousBoundary(const std::string& s, size_t at)
{
    if (at == 0)
        return 0;
    do
        --at;
    while (at > 0 && isContinuation(static_cast<unsigned char>(s[at])));
    return at;
}

size_t nextBoundary(const std::string& s, size_t at)
{
    if (at >= s.size())
        return s.size();
    do
        ++at;
    while (at < s.size() && isContinuation(static_cast<unsigned char>(s[at])));
    return at;
}

// Counts the lead bytes among the first end bytes, which gives one per character, so a secure
// field shows one bullet per character rather than per byte.
size_t characterCount(const std::string& s, size_t end)
{
    size_t count = 0;
    for (size_t i = 0; i < end && i < s.size(); ++i)
        count += !isContinuation(static_cast<unsigned char>(s[i]));
    return count;
}

std::string bullets(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += TextField::kBullet;
    return out;
}

} // namespace

TextField::TextField() : TextField(Rect()) { }

TextField::TextField(const Rect& frame) : Control(frame)
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    setNeedsDisplay();
}

void TextField::setText(std::string text)
{
    text_ = std::move(text);
    // The caret goes to the end of the new text. This path skips the delegate and sends no change
    // event.
    caret_ = text_.size();
    redraw();
}

void TextField::setPlaceholder(std::string placeholder)
{
    placeholder_ = std::move(placeholder);
    redraw();
}

void TextField::setFont(const Font& font)
{
    font_ = font;
    redraw();
}

void TextField::setTextColor(const Color& color)
{
    textColor_ = color;
    redraw();
}

void TextField::setTextAlignment(TextAlignment alignment)
{
    alignment_ = alignment;
    redraw();
}

void TextField::setBorderStyle(TextBorderStyle style)
{
    borderStyle_ = style;
    redraw();
}

void TextField::setSecureTextEntry(bool secure)
{
    secure_ = secure;
    redraw();
}

void TextField::setCaretOffset(size_t offset)
{
    offset = std::min(offset, text_.size());
    // Moves back onto a character start. For "aé", offset 2 lands inside é and becomes 1.
    while (offset > 0 && offset < text_.size() && isContinuation(static_cast<unsigned char>(text_[offset])))
        --offset;
    caret_ = offset;
    redraw();
}

std::string TextField::displayText() const
{
    // The text is split at the caret so the marked text appears where it is being composed.
    std::string before = text_.substr(0, caret_), after = text_.substr(caret_);
    if (secure_)
        return bullets(characterCount(before, before.size())) + bullets(characterCount(marked_, marked_.size()))
               + bullets(characterCount(after, after.size()));
    return before + marked_ + after;
}

Rect TextField::textRect() const
{
    Rect b = bounds();
    // Without a border the text uses the full width; otherwise it is inset 7 points on each side,
    // with the width never below zero.
    double inset = borderStyle_ == TextBorderStyle::None ? 0 : kHorizontalInset;
    return { b.x() + inset, b.y(), std::max(0.0, b.width() - 2 * inset), b.height() };
}

TextStyle TextField::style() const
{
    TextStyle style;
    style.font = font_;
    style.numberOfLines = 1;
    style.lineBreakMode = LineBreakMode::Clip;
    return style;
}

// ---- Editing

bool TextField::becomeFirstResponder()
{
    // Already editing: success, without asking the delegate or notifying again.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder() || !responderWindow())
        return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this))
        return false;
    if (!Control::becomeFirstResponder())
        return false;
    editing_ = true;
    // setText is used here, so this clearing neither asks the delegate nor sends
    // ControlEventEditingChanged.
    if (clearsOnBeginEditing_)
        setText("");
    redraw();
    if (delegate_)
        delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    NotificationCenter::defaultCenter().postNotificationName_object(kTextFieldTextDidBeginEditingNotification, this);
    return true;
}

bool TextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    // A delegate veto leaves the field editing and first responder.
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this))
        return false;
    // The composition is committed before focus goes. If the delegate refuses that replace, the
    // marked text is lost, since unmarkText has already cleared it.
    if (!marked_.empty())
        unmarkText();
    if (!Control::resignFirstResponder())
        return false;
    editing_ = false;
    redraw();
    if (delegate_)
        delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    NotificationCenter::defaultCenter().postNotificationName_object(kTextFieldTextDidEndEditingNotification, this);
    return true;
}

bool TextField::replace(size_t location, size_t length, const std::string& with)
{
    // On refusal, text and caret stay as they were, no event is sent, and the result is false.
    if (delegate_ && !delegate_->textField_shouldChangeCharactersInRange_replacementString(*this, location, length, with))
        return false;
    text_.replace(location, length, with);
    // After an insertion the caret follows the new text; after a deletion (empty with) it sits at
    // location.
    caret_ = location + with.size();
    textChanged();
    return true;
}

void TextField::textChanged()
{
    redraw();
    sendActionsForControlEvents(ControlEventEditingChanged);
    NotificationCenter::defaultCenter().postNotificationName_object(kTextFieldTextDidChangeNotification, this);
}

void TextField::insertText(const std::string& text)
{
    // Any composition is discarded rather than committed; the inserted text takes its place.
    marked_.clear();
    // A lone newline acts as the Return key and is never inserted.
    if (text == "\n") {
        handleEditingKey(EditingKey::Return);
        return;
    }
    if (!text.empty())
        replace(caret_, 0, text);
    redraw();
}

void TextField::setMarkedText(const std::string& text)
{
    marked_ = text;
    redraw();
}

void TextField::unmarkText()
{
    // marked_ is cleared before replace, so the composition disappears whether or not the delegate
    // accepts it.
    std::string marked = std::exchange(marked_, "");
    if (!marked.empty())
        replace(caret_, 0, marked);
    redraw();
}

void TextField::handleEditingKey(EditingKey key)
{
    // While composing, only Return (commit) and DeleteBackward (trim the composition) act; arrows,
    // copy and paste are ignored.
    if (!marked_.empty() && key != EditingKey::Return && key != EditingKey::DeleteBackward)
        return; // the input method owns the keys while it composes
    switch (key) {
    case EditingKey::Left:
        setCaretOffset(previousBoundary(text_, caret_));
        break;
    case EditingKey::Right:
        setCaretOffset(nextBoundary(text_, caret_));
        break;
    case EditingKey::Home:
        setCaretOffset(0);
        break;
    case EditingKey::End:
        setCaretOffset(text_.size());
        break;
    case EditingKey::DeleteBackward:
        if (!marked_.empty()) {
            marked_.erase(previousBoundary(marked_, marked_.size()));
            redraw();
        } else if (caret_ > 0) {
            size_t from = previousBoundary(text_, caret_);
            // Removes the whole character before the caret, not just its last byte.
            replace(from, caret_ - from, "");
        }
        break;
    case EditingKey::DeleteForward:
        if (caret_ < text_.size())
            replace(caret_, nextBoundary(text_, caret_) - caret_, "");
        break;
    case EditingKey::Return:
        if (!marked_.empty()) {
            unmarkText();
            break;
        }
        // With no delegate, Return always sends ControlEventEditingDidEndOnExit; a delegate can
        // suppress it.
        if (!delegate_ || delegate_->textFieldShouldReturn(*this))
            sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
        break;
    case EditingKey::Copy:
    case EditingKey::Cut:
        // With no selection, copy takes the whole text; a secure field's text never leaves it.
        if (secure_ || text_.empty())
            break;
        Pasteboard::generalPasteboard()->setString(text_);
        if (key == EditingKey::Cut)
            replace(0, text_.size(), "");
        break;
    case EditingKey::Paste:
        if (auto pasted = Pasteboard::generalPasteboard()->string(); pasted && !pasted->empty()) {
            // One line: line breaks become spaces.
            std::string line = *pasted;
            std::replace(line.begin(), line.end(), '\n', ' ');
            std::replace(line.begin(), line.end(), '\r', ' ');
            replace(caret_, 0, line);
        }
        break;
    }
}

// ---- Geometry of the text

double TextField::displayWidthOf(const std::string& text) const
{
    if (text.empty())
        return 0;
    std::string shown = secure_ ? bullets(characterCount(text, text.size())) : text;
    // Measured against a very large width so the single line never wraps.
    return TextLayout::sizeOfText(shown, style(), 1e6).width;
}

double TextField::caretX(bool withMarked) const
{
    std::string before = text_.substr(0, caret_);
    if (withMarked)
        before += marked_;
    // Alignment uses the total width, including marked text. With width 100 and total 40, Center
    // starts at 30 and Right at 60; once the text is at least as wide as the field, it starts at
    // 0.
    double total = displayWidthOf(text_) + displayWidthOf(marked_);
    double width = textRect().width();
    double start = 0;
    if (total < width) {
        if (alignment_ == TextAlignment::Center)
            start = (width - total) / 2;
        else if (alignment_ == TextAlignment::Right)
            start = width - total;
    }
    return start + displayWidthOf(before);
}

double TextField::scrollX() const
{
    // Keeps the caret (after the marked text) in view: the text slides left once it reaches the edge.
    double x = caretX(true);
    double width = textRect().width();
    // For example, with width 100 and the caret at 120, the scroll is 122 − 100 = 22, and
    // everything is drawn 22 points further left.
    return x + kCaretWidth > width ? x + kCaretWidth - width : 0;
}

// Returns the character-boundary offset whose x lies nearest to x, in unscrolled text coordinates.
// start is where the text begins, the alignment offset. On a tie the earlier offset wins.
size_t TextField::offsetNearestTo(double x) const
{
    size_t best = 0;
    double bestDistance = std::fabs(x - (caretX(false) - displayWidthOf(text_.substr(0, caret_))));
    double start = caretX(false) - displayWidthOf(text_.substr(0, caret_));
    for (size_t at = nextBoundary(text_, 0); at <= text_.size() && at > 0; at = at == text_.size() ? 0 : nextBoundary(text_, at)) {
        double distance = std::fabs(x - (start + displayWidthOf(text_.substr(0, at))));
        if (distance < bestDistance)
            bestDistance = distance, best = at;
        if (at == text_.size())
            break;
    }
    return best;
}

Rect TextField::caretRectInWindow() const
{
    Rect area = textRect();
    double lineHeight = TextLayout::fontMetrics(font_).lineHeight;
    // The caret sits after any marked text, shifted by the scroll, then converted to window
    // coordinates.
    double x = area.x() + caretX(true) - scrollX();
    Rect caret(x, area.midY() - lineHeight / 2, kCaretWidth, lineHeight);
    return convertRect_toView(caret, nullptr);
}

// ---- Touches and drawing

void TextField::touchesEnded(const TouchSet& touches)
{
    // Hit-testing happens before Control::touchesEnded runs, using the first touch.
    bool inside = !touches.empty() && bounds().containsPoint(touches.front()->locationInView(this));
    Control::touchesEnded(touches);
    if (!inside || !isEnabled())
        return;
    if (!isFirstResponder()) {
        if (!becomeFirstResponder())
            return;
    }
    if (marked_.empty())
        setCaretOffset(offsetNearestTo(touches.front()->locationInView(this).x - textRect().x() + scrollX()));
}

void TextField::drawRect(GraphicsContext& context, const Rect&)
{
    Rect b = bounds();
    switch (borderStyle_) {
    case TextBorderStyle::None:
        break;
    case TextBorderStyle::Line:
        context.setStrokeColor(Color::black());
        context.setLineWidth(1);
        context.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case TextBorderStyle::Bezel:
        context.setFillColor(Color::white());
        context.fillRect(b);
        context.setStrokeColor(Color::gray());
        context.setLineWidth(1);
        context.strokeRect(b.insetBy(0.5, 0.5));
        break;
    case TextBorderStyle::RoundedRect:
        context.setFillColor(Color::white());
        context.beginPath();
        context.addRoundedRect(b.insetBy(0.5, 0.5), 6);
        context.fillPath();
        context.setStrokeColor(Color::lightGray());
        context.setLineWidth(1);
        context.beginPath();
        context.addRoundedRect(b.insetBy(0.5, 0.5), 6);
        context.strokePath();
        break;
    }
    Rect area = textRect();
    double lineHeight = TextLayout::fontMetrics(font_).lineHeight;
    double top = area.midY() - lineHeight / 2;
    context.saveGState();
    // The clip keeps scrolled text and the caret inside the inset text area.
    context.clipToRect(area);
    bool empty = text_.empty() && marked_.empty();
    // The placeholder shows only when both text and composition are empty, aligned within the
    // area.
    if (empty && !placeholder_.empty()) {
        TextStyle s = style();
        s.alignment = alignment_;
        context.drawText(placeholder_, Rect(area.x(), top, area.width(), lineHeight), s, kPlaceholderColor);
    } else if (!empty) {
        // x is the left edge of the whole text. It already includes the alignment start, so the
        // text is drawn left-aligned from there.
        double x = area.x() + caretX(false) - displayWidthOf(text_.substr(0, caret_)) - scrollX();
        // Only the bullets of a secure field reach the drawing; its text never does.
        context.drawText(displayText(), Rect(x, top, 1e6, lineHeight), style(), textColor_);
        if (!marked_.empty()) {
            // Underlines the marked text, from the caret before it to the caret after it, 1.5
            // points thick at the bottom of the line.
            double from = area.x() + caretX(false) - scrollX(), to = area.x() + caretX(true) - scrollX();
            context.setFillColor(textColor_);
            context.fillRect(Rect(from, top + lineHeight - 1.5, to - from, 1.5));
        }
    }
    if (editing_) {
        context.setFillColor(kCaretColor);
        context.fillRect(Rect(area.x() + caretX(true) - scrollX(), top, kCaretWidth, lineHeight));
    }
    context.restoreGState();
}

Size TextField::sizeThatFits(Size size) const
{
    double lineHeight = TextLayout::fontMetrics(font_).lineHeight;
    // The width is kept as given. The height is the line height, plus 12 when there is a border,
    // rounded up.
    return { size.width, std::ceil(lineHeight + (borderStyle_ == TextBorderStyle::None ? 0 : 12)) };
}

} // namespace pf
