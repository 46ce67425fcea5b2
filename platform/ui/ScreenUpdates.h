#pragma once

#include <cstdint>

namespace pf {

// Whether the screen needs a new frame. Every change to what the windows show marks it: a layer's
// value or style set, an animation added or removed, a view asking for display or layout, hidden
// or shown, added, removed or moved among its siblings, a window's level or order. Running
// animations need a frame each time too (Animator::hasActiveAnimations). A host draws a frame only
// when one is needed (the desktop host at most every frame interval) and otherwise sleeps until an
// event, a timer or a run-loop source brings a change; a host that draws on its own (a window
// exposed or resized) marks it too.
//
// Main thread, as all UI work.
class ScreenUpdates {
public:
    // Something shown changed: the next frame draws it.
    static void setNeedsFrame() { needsFrame_ = true; }
    // A change marked since the last frame began, or an animation pending or running.
    static bool needsFrame();
    // A host begins a frame (after the animations moved and the layout passes ran: what those
    // change is in it): what was marked until now is drawn. Counts the frame.
    static void beginFrame();
    // Frames begun since the process started (benchmarks and tests count them).
    static std::uint64_t framesDrawn() { return framesDrawn_; }

private:
    static inline bool needsFrame_ = true;
    static inline std::uint64_t framesDrawn_ = 0;
};

} // namespace pf
