#pragma once

#include "platform/ui/ApplicationHost.h"

#include <string>

namespace pf {

// Runs an app in an SDL window on the desktop: the screen drawn at two pixels per point (fewer when
// the display's usable area is smaller than that, keeping the proportions), the mouse as one
// finger, the main run loop and the animations driven between frames. Closing the window ends the
// app (applicationWillTerminate). The app becomes active as its launch ends (its first frame
// drawn into the window), with or without a window manager; a window that lost the focus or was
// minimised before then makes it inactive, or sends it to the background, right after that. Later,
// losing the focus makes it inactive, minimising sends it to the background, and the focus or a
// restore makes it active again (WindowActivity).
//
// Options: --screen-height=480|568; --screenshot=<png> writes what the window shows after
// --screenshot-after=<seconds> (default 1) and then ends the app, for smoke tests.
//
// Without a display (DISPLAY unset) it says how to run under a virtual X server and returns 2.
class DesktopHost : public ApplicationHost {
public:
    static constexpr double kFrameInterval = 1.0 / 60;

    int run(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate) override;

    // A message box with one button, shown instead of the app's window by a process of its own
    // (forked, in a session of its own, its standard streams on /dev/null and none of the caller's
    // files open): returns at once, and the box stays until the user closes it, also after the
    // caller has ended. False when no box can be shown (no display, no window library) or its
    // process could not be started.
    static bool showDetachedMessageBox(const std::string& title, const std::string& message);
};

} // namespace pf
