#pragma once

#include "platform/foundation/RunLoop.h"

#include <optional>

struct SDL_Window;

namespace pf {

// The window's main loop waits between frames here, and while nothing is to be drawn: until the
// next frame is due (or without a bound), the display has
// input for the window, or one of the run loop's sources is ready (a web page's process, a
// socket, a timer, a block performed from another thread), whichever comes first. The run loop's
// work is done as it comes, not at the next frame: a page's call that waits on the program (each
// window.open does) is answered at once, not a frame later.
//
// The display's connection is watched as a run-loop source: on X11 its descriptor. Where the
// descriptor is not known (another window system), the wait looks at the display every
// kDisplayLookInterval.
class DisplayWait {
public:
    static constexpr double kDisplayLookInterval = 0.004;

    explicit DisplayWait(SDL_Window* window);
    ~DisplayWait();
    DisplayWait(const DisplayWait&) = delete;
    DisplayWait& operator=(const DisplayWait&) = delete;

    // Waits at most `seconds` (none when the display already has input; HUGE_VAL for no bound),
    // running what the run loop has ready meanwhile. When the run loop has nothing to wait for, the
    // wait is the display's alone.
    void wait(double seconds);

private:
    std::optional<RunLoop::SourceId> source_;
};

} // namespace pf
