/*
 * Holds the one screen, which reports its size and scale to DeviceInfo when it is created and on
 * every height change. It takes its height from the command line or the environment at start, and
 * works out the usable frame from the status bar.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"

#include <cstdlib>
#include <cstring>

namespace pf {

Screen& Screen::mainScreen()
{
    // The inner static is built and published only on the first call; C++ static initialisation
    // runs it once.
    static Screen& screen = [] () -> Screen& {
        static Screen made;
        made.publish();
        return made;
    }();
    return screen;
}

Rect Screen::applicationFrame() const
{
    Rect b = bounds();
    const Application& app = Application::sharedApplication();
    if (app.isStatusBarHidden())
        return b;
    constexpr double bar = 20;
    switch (app.statusBarOrientation()) {
    // Example: portrait at height 568 gives {0, 20, 320, 548}.
    case InterfaceOrientation::Portrait: return { 0, bar, b.width(), b.height() - bar };
    case InterfaceOrientation::PortraitUpsideDown: return { 0, 0, b.width(), b.height() - bar };
    case InterfaceOrientation::LandscapeLeft: return { bar, 0, b.width() - bar, b.height() };
    case InterfaceOrientation::LandscapeRight: return { 0, 0, b.width() - bar, b.height() };
    }
    return b;
}

void Screen::publish() const
{
    DeviceInfo::setMainScreen({ bounds().size.width, bounds().size.height, scale() });
}

bool Screen::setHeight(double height)
{
    if (height != 480 && height != 568)
        return false;
    height_ = height;
    publish();
    return true;
}

bool Screen::configure(int argc, char** argv)
{
    static const char kOption[] = "--screen-height=";
    const char* value = std::getenv("PF_SCREEN_HEIGHT");
    // An option overrides the environment variable, and the last matching argument wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0)
            value = argv[i] + sizeof kOption - 1;
    }
    if (!value || !*value)
        return setHeight(kDefaultHeight);
    size_t used = 0;
    double height = readDouble(value, &used);
    // The whole string must parse as a number, so "568px" falls back to the default and returns
    // false.
    if (used != std::strlen(value) || !setHeight(height)) {
        setHeight(kDefaultHeight);
        return false;
    }
    return true;
}

} // namespace pf
