#pragma once

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>
#include <vector>

namespace pf {
class View;
}

// The plain layout functions every kit view uses to follow the four interface orientations on
// phone and pad: the status bar's orientation (1 portrait, 2 upside down, 3 and 4 landscape), the
// screen and application-frame rectangles, bar and keyboard heights, the rotation for an
// orientation, small point arithmetic, and whether one view covers another. Main thread.

// The status bar's orientation; 1 when it reads 0.
int lml_status_bar_orientation();
// The main screen's bounds, width and height exchanged in landscape.
pf::Rect lml_screen_bounds_for_orientation();
// Origin (0, 0) with the size of the main screen's application frame.
pf::Rect lml_application_frame_bounds();
// 44 on the pad interface; on the phone 44 upright (0, 1, 2) and 33 in landscape (3, 4).
float lml_bar_height_for_orientation();
// 216 upright (0, 1, 2), 160 in landscape.
float lml_keyboard_height_for_orientation();
// Whether the key window holds a first responder.
bool lml_has_first_responder();
// The rotation that turns a portrait layout to the orientation: −π for 2, π/2 for 3, 3π/2 for 4,
// identity for anything else.
pf::AffineTransform lml_transform_for_orientation(int orientation);
pf::Point lml_rect_center(const pf::Rect& rect);
pf::Point lml_rect_half_size(const pf::Rect& rect);
float lml_point_distance(pf::Point a, pf::Point b);
// The superview's subviews drawn above the view, in order; none when the view has no superview or
// is not among its subviews.
std::optional<std::vector<std::shared_ptr<pf::View>>> lml_views_above(const pf::View& view);
// Whether v (shown, alpha above 0) wholly contains the target's rectangle, or, when v does not
// clip, one of its subviews covers it. The target's rectangle is its bounds, taken into v's space.
bool lml_view_covers_view(const pf::View* v, const pf::View& target);
// Asks the view for a new layout and display: at once on the main thread, queued to it (without
// waiting, the view held weakly) from any other.
void lml_request_layout_and_display(pf::View& view);
