#pragma once

#include "platform/ui/ViewController.h"

#include <string_view>

// The base of the kit's full-screen screens. For now it holds the orientation names the ad server
// sends and the screens' common operations, which do nothing yet: the screens themselves (the
// in-app browser, the web-app screen) are still to be written.
class BRXViewController : public pf::ViewController {
public:
    // 0 not set, 1 any, 2 portrait, 3 landscape.
    static int orientationFromString(std::string_view text)
    {
        if (text == "any")
            return 1;
        if (text == "portrait")
            return 2;
        if (text == "landscape")
            return 3;
        return 0;
    }

    // Gives the screen up (an ad page's "close"). Not built yet: does nothing.
    virtual void relinquishScreen() { }
};
