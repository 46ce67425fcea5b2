#include "platform/ui/Responder.h"

#include "platform/ui/View.h"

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
    if (auto* view = dynamic_cast<const View*>(this))
        return responderForView(view->superview().get());
    return nullptr;
}

Responder* Responder::responderForView(View* view)
{
    for (; view; view = view->superview().get()) {
        if (auto* responder = dynamic_cast<Responder*>(view))
            return responder;
    }
    return nullptr;
}

} // namespace pf
