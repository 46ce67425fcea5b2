/*
 * Screens the activation overlay's navigations and acts on its one web action. Plain loads pass
 * only for http, https and about, while notification URLs are always refused as loads. A
 * setNativeActivationOverlay notification from a BRXActivationView forwards the activation flag to
 * the ad controller's delegate manager and schedules a frame from requestedFrame through
 * setActivationOverlayFrameOnNextRunLoop.
 */
#include "bannerads/BRXActivationViewDelegate.h"

#include "bannerads/BRXActivationView.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXSettings.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Strings.h"

#include <charconv>

namespace {

// A whole number written as such ("12", "-3") within [lowest, highest]. A number past them is
// ignored with a log line.
std::optional<int> wholeNumber(const pf::Value& value, const char* name, double lowest, double highest)
{
    if (!value.isString())
        return std::nullopt;
    const std::string& text = value.string();
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only a fully parsed number past the bounds, or one too large for long long, is logged; with
    // bounds 0 to 1024, "2000" logs and gives none, while "12px", "+3" or "3.0" give none
    // silently.
    if (error == std::errc::result_out_of_range || (error == std::errc() && end == text.data() + text.size() && (number < lowest || number > highest))) {
        BRXMacros::pubLog(pf::format("Ignoring the activation overlay's %s: \"%@\" is outside %g to %g points.", name, text, lowest, highest));
        return std::nullopt;
    }
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return int(number);
}

} // namespace

pf::Rect BRXActivationViewDelegate::requestedFrame(const pf::Dictionary& parameters, const pf::Rect& current, const pf::Rect& superviewBounds)
{
    // An overlay without a superview gets an empty rect from the caller, so this case then yields
    // a zero frame.
    if (!parameters.contains("w") && !parameters.contains("h") && !parameters.contains("x") && !parameters.contains("y"))
        return superviewBounds;
    // A page asks for no overlay larger than the settings allow ads to be, nor one further away.
    double limit = BRXSettings::maxAdSide();
    // Each component that fails wholeNumber keeps its current value: with a current 320 by 50
    // frame, {"w": "300", "h": "abc"} gives 300 by 50.
    pf::Rect frame = current;
    if (auto w = wholeNumber(parameters.get("w"), "w", 0, limit))
        frame.size.width = *w;
    if (auto h = wholeNumber(parameters.get("h"), "h", 0, limit))
        frame.size.height = *h;
    if (auto x = wholeNumber(parameters.get("x"), "x", -limit, limit))
        frame.origin.x = *x;
    if (auto y = wholeNumber(parameters.get("y"), "y", -limit, limit))
        frame.origin.y = *y;
    return frame;
}

bool BRXActivationViewDelegate::webView_shouldStartLoadWithRequest_navigationType(pf::WebView& webView, const pf::URLRequest& request,
                                                                                  pf::WebViewNavigationType)
{
    const pf::URL& url = request.url();
    if (!BRXNotification::isNotificationURL(url)) {
        std::string scheme = pf::lowercaseASCII(url.scheme());
        return scheme == "http" || scheme == "https" || scheme == "about";
    }
    auto* overlay = dynamic_cast<BRXActivationView*>(&webView);
    std::optional<BRXNotification> action = BRXNotification::notificationFromURL(url);
    // A notification from another view, an unparseable one or one with another name is simply
    // refused.
    if (!overlay || !action || action->name() != "setNativeActivationOverlay")
        return false;
    pf::Dictionary parameters = action->parameters().value_or(pf::Dictionary());
    auto engine = adController();
    const pf::Value& activate = parameters.get("a");
    if (engine && activate.isString()) {
        if (activate.string() == "1")
            engine->delegateManager()->didActivateAd();
        else if (activate.string() == "0")
            engine->delegateManager()->didDeactivatedAd();
    }
    auto superview = overlay->superview();
    // The frame is computed now but set later, so a second action arriving before then starts from
    // the frame not yet changed.
    setActivationOverlayFrameOnNextRunLoop(requestedFrame(parameters, overlay->frame(), superview ? superview->bounds() : pf::Rect {}));
    return false;
}

void BRXActivationViewDelegate::setActivationOverlayFrameOnNextRunLoop(const pf::Rect& frame)
{
    // The weak reference lets the delegate go away before the block runs, which then does nothing;
    // shared_from_this needs the delegate to be owned by a shared_ptr.
    std::weak_ptr<BRXActivationViewDelegate> self = shared_from_this();
    pf::DispatchQueue::main()->async([self, frame] {
        if (auto delegate = self.lock())
            if (auto engine = delegate->adController())
                if (engine->activationView())
                    engine->activationView()->setFrame(frame);
    });
}
