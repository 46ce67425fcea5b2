#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextLayout.h"

#include <memory>
#include <string>

namespace pf {

class TextField;

// Posted on the default centre with the field as object.
inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };

// Asked and told by a text field about its editing; every operation has a default.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) { }
    // A change of the text: the bytes [location, location + length) replaced by the string.
    virtual bool textField_shouldChangeCharactersInRange_replacementString(TextField&, size_t /*location*/,
                                                                           size_t /*length*/, const std::string&)
    {
        return true;
    }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// One line of editable text. A tap makes it first responder (the keyboard comes up) and puts the
// caret at the nearest character; typing, the editing keys and paste change the text at the
// caret. The placeholder shows in grey while the text is empty.
//
// Secure entry (passwords): the text is shown as one bullet per character and is never drawn,
// copied or cut (Copy and Cut do nothing) nor written to a log; only text() reads it.
//
// Marked text (an input method composing) stands at the caret, underlined, and is not part of
// text() until committed.
class TextField : public Control, public TextInput {
public:
    static constexpr const char* kBullet = "\u2022";

    TextField();
    explicit TextField(const Rect& frame);

    const std::string& text() const { return text_; }
    // Replaces the text (not asking the delegate) and puts the caret at its end.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style);
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    // Recorded for the keyboard; the panel types as it is told.
    TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { autocapitalization_ = type; }
    TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(TextAutocorrectionType type) { autocorrection_ = type; }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }

    // Not owned: the delegate must outlive the field or be cleared.
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    bool isEditing() const { return editing_; }
    // The caret, as a byte offset into text() (always at a character boundary).
    size_t caretOffset() const { return caret_; }
    void setCaretOffset(size_t offset);
    const std::string& markedText() const { return marked_; }
    // What is drawn: the text (bullets when secure) with the marked text at the caret.
    std::string displayText() const;
    // The area the text is drawn in.
    Rect textRect() const;

    // ---- First responder
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // ---- TextInput
    void insertText(const std::string& text) override;
    void setMarkedText(const std::string& text) override;
    void unmarkText() override;
    bool hasMarkedText() const override { return !marked_.empty(); }
    void handleEditingKey(EditingKey key) override;
    Rect caretRectInWindow() const override;

    void touchesEnded(const TouchSet& touches) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;

private:
    TextStyle style() const;
    // Replaces bytes [location, location + length) when the delegate agrees; the caret follows.
    bool replace(size_t location, size_t length, const std::string& with);
    void textChanged();
    // The caret's x in textRect coordinates (before scrolling), the marked text included when
    // withMarked.
    double caretX(bool withMarked) const;
    double displayWidthOf(const std::string& text) const;
    double scrollX() const;
    size_t offsetNearestTo(double x) const;
    void redraw() { setNeedsDisplay(); }

    std::string text_, placeholder_, marked_;
    size_t caret_ = 0;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrection_ = TextAutocorrectionType::Default;
    bool secure_ = false;
    bool clearsOnBeginEditing_ = false;
    bool editing_ = false;
    TextFieldDelegate* delegate_ = nullptr;
};

} // namespace pf
