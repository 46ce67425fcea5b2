#pragma once

#include "platform/foundation/Error.h"

class LumoView;

// What a banner view tells the application, on the main thread, with the view first. Every
// operation is optional. A view that is not in a superview tells nothing.
class LumoDelegate {
public:
    virtual ~LumoDelegate() = default;
    // The view's first ad is in (at most once per view).
    virtual void didReceiveAd(LumoView& /*view*/) { }
    // An ad reply with a non-zero code came before any ad (at most once per view).
    virtual void didFailToReceiveAd_error(LumoView& /*view*/, const pf::Error& /*error*/) { }
    // A clicked ad's full-screen view comes and goes.
    virtual void willPresentScreen(LumoView& /*view*/) { }
    virtual void didPresentScreen(LumoView& /*view*/) { }
    virtual void willDismissScreen(LumoView& /*view*/) { }
    virtual void didDismissScreen(LumoView& /*view*/) { }
};
