#pragma once

#include "platform/ui/Touch.h"

namespace pf {

class View;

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

    // For a view: the nearest responder among its superviews. Otherwise none.
    virtual Responder* nextResponder() const;

    // The view itself when it is a responder, else the nearest responder above it; null for none.
    static Responder* responderForView(View* view);
};

} // namespace pf
