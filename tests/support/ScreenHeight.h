#pragma once

#include "platform/ui/Screen.h"

namespace tk::test {

// The main screen made the given height (480 or 568 points) for the holder's life, and put back as
// it was after. A test or picture whose numbers were worked out for the 480-point phone says so
// with one, made before its windows (a window takes the screen's size when it is made).
class ScreenHeight {
public:
    explicit ScreenHeight(double height) : previous_(pf::Screen::mainScreen().bounds().height())
    {
        pf::Screen::mainScreen().setHeight(height);
    }
    ~ScreenHeight() { pf::Screen::mainScreen().setHeight(previous_); }
    ScreenHeight(const ScreenHeight&) = delete;
    ScreenHeight& operator=(const ScreenHeight&) = delete;

private:
    double previous_;
};

} // namespace tk::test
