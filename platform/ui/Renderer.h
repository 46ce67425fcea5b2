#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayerState.h"

#include <memory>

typedef struct _cairo cairo_t;

namespace pf {

class View;

// Draws a view tree as it is on screen now: first the animator ticks and pending layout passes
// run, then each visible view is drawn back to front with its presentation values (position,
// transform, alpha), its layer style (shadow, background, corner radius, contents image,
// clipping, border) and its drawRect content, which is kept in a per-view bitmap until the view
// asks for display again (or its size or the scale changes). A view redrawn at the same pixel size
// and scale is drawn into the bitmap it has, cleared, unless something else holds that bitmap.
//
// A layer with a 3-D transform, or under a superlayer with a sublayer transform, is drawn through
// the homography that maps its bounds' plane onto the superlayer (perspective included), by one
// projective resampling; its sublayers are flattened into it.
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
    // The map from a layer's bounds coordinates to its superlayer's (the transform about the
    // position, then the superlayer's sublayer transform about its bounds' centre).
    static Transform3D layerToSuperlayer(const LayerState& layer, const LayerState* superlayer);
};

} // namespace pf
