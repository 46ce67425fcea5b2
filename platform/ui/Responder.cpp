/*
 * Runs the responder chain: each touch handler passes its touches to nextResponder, which for a
 * view is its controller or the nearest responder among its superviews. First-responder state
 * lives in the view's window, which these methods read and ask to change.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf {

void Responder::touchesBegan(const TouchSet& touches)
{
    if (Responder* next = nextResponder())
        next->touchesBegan(touches);
}

void Responder::touchesMoved(const TouchSet& touches)
{
    if (Responder* next = nextResponder())
        next->touchesMoved(touches);
}

void Responder::touchesEnded(const TouchSet& touches)
{
    if (Responder* next = nextResponder())
        next->touchesEnded(touches);
}

void Responder::touchesCancelled(const TouchSet& touches)
{
    if (Responder* next = nextResponder())
        next->touchesCancelled(touches);
}

Responder* Responder::nextResponder() const
{
    // Only a view has a next responder here; any other responder gets null unless it overrides
    // this.
    auto* view = dynamic_cast<const View*>(this);
    if (!view)
        return nullptr;
    if (ViewController* controller = view->viewController())
        return controller;
    return responderForView(view->superview().get());
}

Responder* Responder::responderForView(View* view)
{
    // The view itself is checked before its controller, so a view that is a responder is returned
    // even when a controller owns it.
    for (; view; view = view->superview().get()) {
        if (auto* responder = dynamic_cast<Responder*>(view))
            return responder;
        if (ViewController* controller = view->viewController())
            return controller;
    }
    return nullptr;
}

Window* Responder::responderWindow() const
{
    auto* view = dynamic_cast<const View*>(this);
    return view ? view->window().get() : nullptr;
}

bool Responder::isFirstResponder() const
{
    Window* window = responderWindow();
    return window && window->firstResponder() == this;
}

bool Responder::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    Window* window = responderWindow();
    if (!window || !canBecomeFirstResponder())
        return false;
    // The window's result is returned as it is.
    return window->makeFirstResponder(this);
}

bool Responder::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    if (!canResignFirstResponder())
        return false;
    // Being first responder means there is a window, so this pointer is not null here.
    responderWindow()->clearFirstResponder(this);
    return true;
}

} // namespace pf
