#pragma once

#include <string_view>

// The kit's full-screen screens. Until they are built, only the orientation names the ad server
// sends are read here.
class BRXViewController {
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
};
