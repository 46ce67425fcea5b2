#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

#include <memory>

typedef struct _cairo cairo_t;

namespace pf {

class View;

// Draws a view tree as it is on screen now: first the animator ticks and pending layout passes
// run, then each visible view is drawn back to front with its presentation values (position,
// transform, alpha), its layer style (shadow, background, corner radius, contents image,
// clipping, border) and its drawRect content, which is kept in a per-view bitmap until the view
// asks for display again (or its size or the scale changes).
//
// Layer shadows take the outline of the shadow path, or of the rounded bounds; they are not
// derived from the drawn content.
class Renderer {
public:
    // The tree rooted at `root` into a new bitmap of the root's bounds size at the scale.
    static std::shared_ptr<Image> renderView(View& root, double scale, const Color& background = Color::clear());
    // The same into a Cairo context whose user space is the root's bounds in points, scaled to
    // the device by `scale` (hosts draw windows this way).
    static void renderViewInto(View& root, cairo_t* cr, double scale);
};

} // namespace pf
