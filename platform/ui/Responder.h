#pragma once

#include "platform/ui/Touch.h"

namespace pf {

class View;
class Window;

// Something that takes touches. Views that handle touches (controls, windows, the game's own
// views) derive from both View and Responder; a touch goes to the deepest view under the finger
// and, when that view is not a responder or passes it on, up its superviews to the first one
// that is. The default of each operation passes the touches to the next responder.
class Responder {
public:
    virtual ~Responder() = default;

    virtual void touchesBegan(const TouchSet& touches);
    virtual void touchesMoved(const TouchSet& touches);
    virtual void touchesEnded(const TouchSet& touches);
    virtual void touchesCancelled(const TouchSet& touches);

    // For a view: its view controller when it is a controller's view, else the nearest responder
    // among its superviews. A controller passes on to the responder above its view.
    virtual Responder* nextResponder() const;

    // ---- First responder: each window has at most one, the responder that takes the keys (a
    // text field being edited). Only a responder that is a view in a window can become it.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // False when the responder cannot become it, is not in a window, or the current first
    // responder of the window refuses to resign.
    virtual bool becomeFirstResponder();
    // False when the responder refuses; true when done or when it was not first responder.
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // The window whose first responder this is or could be (the view's window); null otherwise.
    Window* responderWindow() const;

    // The view itself when it is a responder, else the nearest responder above it; null for none.
    static Responder* responderForView(View* view);
};

} // namespace pf
