#include "platform/host/DesktopTextInput.h"

#include "platform/media/SDLLibrary.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextInput.h"

#include <cmath>

namespace pf {

DesktopTextInput::DesktopTextInput()
{
    // SDL starts with text input on; it runs only while a text input leads.
    SDLLibrary::get()->StopTextInput();
}

void DesktopTextInput::sync(double scale)
{
    TextInput* input = Keyboard::activeTextInput();
    if (!input) {
        if (started_)
            SDLLibrary::get()->StopTextInput();
        started_ = false;
        return;
    }
    if (!started_)
        SDLLibrary::get()->StartTextInput();
    Rect caret = input->caretRectInWindow();
    if (!started_ || caret != caret_) {
        SDL_Rect rect { int(std::lround(caret.x() * scale)), int(std::lround(caret.y() * scale)),
                        int(std::lround(caret.width() * scale)), int(std::lround(caret.height() * scale)) };
        SDLLibrary::get()->SetTextInputRect(&rect);
        caret_ = caret;
    }
    started_ = true;
}

namespace {

bool editingKey(const SDL_KeyboardEvent& key, EditingKey& out)
{
    bool command = key.keysym.mod & (KMOD_CTRL | KMOD_GUI);
    switch (key.keysym.sym) {
    case SDLK_LEFT: out = EditingKey::Left; return true;
    case SDLK_RIGHT: out = EditingKey::Right; return true;
    case SDLK_HOME: out = EditingKey::Home; return true;
    case SDLK_END: out = EditingKey::End; return true;
    case SDLK_BACKSPACE: out = EditingKey::DeleteBackward; return true;
    case SDLK_DELETE: out = EditingKey::DeleteForward; return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: out = EditingKey::Return; return true;
    case SDLK_c: out = EditingKey::Copy; return command;
    case SDLK_x: out = EditingKey::Cut; return command;
    case SDLK_v: out = EditingKey::Paste; return command;
    default: return false;
    }
}

} // namespace

bool DesktopTextInput::handle(const SDL_Event& event)
{
    TextInput* input = Keyboard::activeTextInput();
    if (!input)
        return false;
    switch (event.type) {
    case SDL_TEXTEDITING:
        input->setMarkedText(event.edit.text);
        return true;
    case SDL_TEXTINPUT:
        input->insertText(event.text.text);
        return true;
    case SDL_KEYDOWN: {
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            // The input method's own while it composes (it drops the marked text); otherwise the
            // desktop's hide key, as the panel's: the input resigns and the keyboard goes down.
            if (!input->hasMarkedText())
                Keyboard::dismiss();
            return true;
        }
        EditingKey key;
        if (!editingKey(event.key, key))
            return false;
        // While the input method composes, it owns the keys (SDL sends them to it first).
        if (input->hasMarkedText() && key != EditingKey::Return)
            return true;
        // Copy, cut and paste go through the general pasteboard, which the host joins to the
        // desktop's clipboard.
        input->handleEditingKey(key);
        return true;
    }
    default:
        return false;
    }
}

} // namespace pf
