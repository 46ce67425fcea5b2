#pragma once

#include "platform/ui/ViewController.h"

// A view controller that turns with the device to every interface orientation.
class HttpAutorotatingViewController : public pf::ViewController {
public:
    // Portrait, upside down and both landscapes, in the platform's bits.
    static constexpr unsigned kAllOrientations = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4);

    bool shouldAutorotateToInterfaceOrientation(pf::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return kAllOrientations; }
};
