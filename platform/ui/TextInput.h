#pragma once

#include "platform/ui/Geometry.h"

#include <string>

namespace pf {

// The keys that edit text rather than type it.
enum class EditingKey { Left, Right, Home, End, DeleteBackward, DeleteForward, Return, Copy, Cut, Paste };

// What a responder that takes typed text offers the keyboard and the hosts: the desktop's text
// input and input method, the headless host's typing, the on-screen keyboard panel. While the
// key window's first responder is a TextInput the keyboard is up.
//
// Composing (an input method turning pinyin into Chinese): marked text stands at the caret,
// shown underlined, until insertText commits the chosen text in its place (or unmarkText keeps
// it as it stands, or an empty setMarkedText drops it).
class TextInput {
public:
    virtual ~TextInput() = default;

    // Commits text at the caret, in place of the marked text when composing.
    virtual void insertText(const std::string& text) = 0;
    virtual void setMarkedText(const std::string& text) = 0;
    virtual void unmarkText() = 0;
    virtual bool hasMarkedText() const = 0;
    virtual void handleEditingKey(EditingKey key) = 0;
    // The caret (with the marked text, when composing) in the coordinates of the window: where an
    // input method puts its candidates.
    virtual Rect caretRectInWindow() const = 0;
};

} // namespace pf
