#pragma once

#include "bannerads/BRXOpener.h"
#include "platform/web/WebView.h"

#include <memory>

// The transparent page over a swipeable banner (the activation overlay). It does not scroll; it is
// told when the ad's opener opened something ("onopeninapp") or sent the user away ("onleaveapp").
class BRXActivationView : public pf::WebView, public BRXOpenerDelegate {
public:
    static std::shared_ptr<BRXActivationView> initWithFrame(const pf::Rect& frame);
    explicit BRXActivationView(const pf::Rect& frame) : pf::WebView(frame) { }

    void didLeaveApplication() override;
    void didOpenInApplication() override;
};
