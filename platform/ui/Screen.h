#pragma once

#include "platform/ui/Geometry.h"

#include <string>

namespace pf {

// The device's screen: portrait, 320 points wide and 480 or 568 high, two pixels per point.
// The height is chosen once at start: the option "--screen-height=480" (or 568), else the
// environment variable PF_SCREEN_HEIGHT, else kDefaultHeight. The screen tells pf::DeviceInfo its
// size, so code on any thread reads it there.
class Screen {
public:
    // The taller phone's: the game's screen is laid out for it (on 480 points its ad banners lie
    // over its controls). Until a program's start chooses, the screen is this tall.
    static constexpr double kDefaultHeight = 568;
    static Screen& mainScreen();

    Rect bounds() const { return { 0, 0, 320, height_ }; }
    // The bounds less the status bar: 20 points along the edge the status bar's orientation puts
    // at the top (the top in portrait; a side in landscape); all of it while the bar is hidden.
    Rect applicationFrame() const;
    double scale() const { return 2; }

    // 480 and 568 are the heights there are; anything else is refused (false).
    bool setHeight(double height);
    // Reads the option from the arguments, then the environment; false (kDefaultHeight taken) when
    // a value is given that is not one of the two heights.
    bool configure(int argc, char** argv);

private:
    Screen() = default;
    void publish() const;
    double height_ = kDefaultHeight;
};

} // namespace pf
