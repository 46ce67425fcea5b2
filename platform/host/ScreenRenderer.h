#pragma once

#include <memory>

typedef struct _cairo cairo_t;

namespace pf {

class Image;

// Draws what the screen shows: every visible window of the application, back to front by level,
// each at its place, over black.
class ScreenRenderer {
public:
    // Into a Cairo context whose user space is the device's pixels (scale pixels per point).
    static void renderInto(cairo_t* cr, double scale);
    // A host's frame, drawn so: the animations move and every window's layout runs first, then
    // the frame begins (ScreenUpdates::beginFrame: what changed until then is in it).
    static void renderFrameInto(cairo_t* cr, double scale);
    // A new bitmap of the whole screen.
    static std::shared_ptr<Image> snapshot(double scale);
};

} // namespace pf
