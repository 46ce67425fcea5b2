#pragma once

#include "platform/ui/Geometry.h"

union SDL_Event;

namespace pf {

// The desktop's keyboard and input method, for the app's text input (see TextInput): SDL text
// input runs while a text input leads, with the input method's candidate box placed at the
// caret; composing text (SDL_TEXTEDITING) becomes the marked text, chosen text (SDL_TEXTINPUT)
// is committed; the arrow, Home, End, Backspace, Delete and Return keys edit, Ctrl+C, Ctrl+X
// and Ctrl+V go through the desktop's clipboard, and Escape puts the keyboard down as the panel's
// hide key does (Keyboard::dismiss), unless the input method is composing.
class DesktopTextInput {
public:
    DesktopTextInput();
    // Starts or stops SDL text input to match the app, and moves the candidate box to the caret.
    void sync(double scale);
    // True when the event was a text or key event for the app's text input.
    bool handle(const SDL_Event& event);

private:
    bool started_ = false;
    Rect caret_;
};

} // namespace pf
