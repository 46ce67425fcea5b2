#pragma once

#include <cstdint>
#include <optional>

namespace pf {

// Whether the screen needs a new frame. Every change to what the windows show marks it: a layer's
// value or style set, an animation added or removed, a view asking for display or layout, hidden
// or shown, added, removed or moved among its siblings, a window's level or order. A running
// animation needs a frame each time too, and a delayed one from its start on
// (Animator::nextFrameTime). A host draws a frame only when one is needed (the desktop host at most
// every frame interval) and otherwise sleeps until an event, a timer, a run-loop source or a delayed
// animation's start brings a change; a host whose window lost its pixels (exposed, resized) marks
// it too.
//
// Main thread, as all UI work.
class ScreenUpdates {
public:
    // Something shown changed: the next frame draws it.
    static void setNeedsFrame() { needsFrame_ = true; }
    // A change marked since the last frame began, or an animation running or due to start.
    static bool needsFrame();
    // While no frame is needed: when one will be without any other change (a delayed animation's
    // start, on pf::Clock's time), none when nothing waits.
    static std::optional<double> nextFrameTime();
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
