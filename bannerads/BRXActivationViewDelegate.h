#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/web/WebViewDelegate.h"

#include <memory>

class BRXObjectPrivate;

// The activation overlay's delegate. The overlay loads http, https and about: pages only; of its
// web actions only "setNativeActivationOverlay" does something: "a" = "1"/"0" tells the banner's
// swipe delegate of an activation or deactivation, and "x", "y", "w", "h" move the overlay on the
// next turn of the run loop (none of them: over the whole banner; a component that is no whole
// number keeps its current value, and so does one past the settings' largest ad side,
// "bannerMaxAdSide": a width or height below 0 or above it, a position further than it from 0).
class BRXActivationViewDelegate : public pf::WebViewDelegate, public std::enable_shared_from_this<BRXActivationViewDelegate> {
public:
    std::shared_ptr<BRXObjectPrivate> adController() const { return adController_.lock(); }
    void setAdController(std::weak_ptr<BRXObjectPrivate> controller) { adController_ = std::move(controller); }

    bool webView_shouldStartLoadWithRequest_navigationType(pf::WebView& webView, const pf::URLRequest& request,
                                                           pf::WebViewNavigationType type) override;
    void setActivationOverlayFrameOnNextRunLoop(const pf::Rect& frame);
    // The overlay's frame a "setNativeActivationOverlay" asks for, from the overlay's current frame
    // and its superview's bounds.
    static pf::Rect requestedFrame(const pf::Dictionary& parameters, const pf::Rect& current, const pf::Rect& superviewBounds);

private:
    std::weak_ptr<BRXObjectPrivate> adController_;
};
