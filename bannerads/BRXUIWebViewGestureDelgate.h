#pragma once

#include "bannerads/BRXImpressionTicketGestureRecognizer.h"

// Lets the debug gesture run beside the page's own recognisers, but never beside another debug
// gesture.
class BRXUIWebViewGestureDelgate : public pf::GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldBegin(pf::GestureRecognizer&) override { return true; }
    bool gestureRecognizer_shouldReceiveTouch(pf::GestureRecognizer&, pf::Touch&) override { return true; }
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(pf::GestureRecognizer&, pf::GestureRecognizer& other) override
    {
        return dynamic_cast<BRXImpressionTicketGestureRecognizer*>(&other) == nullptr;
    }
};
