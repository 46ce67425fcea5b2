/*
 * Free functions for orientation-aware layout with no state of their own: each call reads the
 * status-bar orientation from the shared application and the sizes from the main screen. They also
 * give fixed bar and keyboard heights, rotations, small point arithmetic, a test of whether one
 * view covers another, and a layout request that works from any thread.
 */
#include "offerwall/SharedLibrary/LMLLayout.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

int rawStatusBarOrientation()
{
    return int(pf::Application::sharedApplication().statusBarOrientation());
}

bool isLandscape(int orientation)
{
    // Any other code, 0 included, counts as upright.
    return orientation == 3 || orientation == 4;
}

} // namespace

int lml_status_bar_orientation()
{
    int orientation = rawStatusBarOrientation();
    return orientation == 0 ? 1 : orientation;
}

pf::Rect lml_screen_bounds_for_orientation()
{
    pf::Rect bounds = pf::Screen::mainScreen().bounds();
    if (isLandscape(lml_status_bar_orientation()))
        std::swap(bounds.size.width, bounds.size.height);
    return bounds;
}

pf::Rect lml_application_frame_bounds()
{
    return { { 0, 0 }, pf::Screen::mainScreen().applicationFrame().size };
}

float lml_bar_height_for_orientation()
{
    if (LMLDeviceInfo::isPadUI())
        return 44.0f;
    // Reads the raw code; 0 counts as upright here too, the same as the 1 that
    // lml_status_bar_orientation would give.
    return isLandscape(rawStatusBarOrientation()) ? 33.0f : 44.0f;
}

float lml_keyboard_height_for_orientation()
{
    return isLandscape(rawStatusBarOrientation()) ? 160.0f : 216.0f;
}

bool lml_has_first_responder()
{
    auto window = pf::Application::sharedApplication().keyWindow();
    return window && LMLUIView::findFirstResponderInView(window.get()) != nullptr;
}

pf::AffineTransform lml_transform_for_orientation(int orientation)
{
    switch (orientation) {
    // The angles start as float π and are widened to double, so they carry float precision.
    case 2: return pf::AffineTransform::makeRotation(double(-std::numbers::pi_v<float>));
    case 3: return pf::AffineTransform::makeRotation(double(std::numbers::pi_v<float> / 2));
    case 4: return pf::AffineTransform::makeRotation(double(3 * std::numbers::pi_v<float> / 2));
    default: return pf::AffineTransform::identity();
    }
}

pf::Point lml_rect_center(const pf::Rect& rect)
{
    // Each coordinate is rounded through float before being returned as double.
    return { double(float(rect.x() + rect.width() * 0.5)), double(float(rect.y() + rect.height() * 0.5)) };
}

pf::Point lml_rect_half_size(const pf::Rect& rect)
{
    return { rect.width() * 0.5, rect.height() * 0.5 };
}

float lml_point_distance(pf::Point a, pf::Point b)
{
    // Example: (0, 0) and (3, 4) give √25 = 5; the sum is taken in double and narrowed at the end.
    return float(std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
}

std::optional<std::vector<std::shared_ptr<pf::View>>> lml_views_above(const pf::View& view)
{
    auto parent = view.superview();
    if (!parent)
        return std::nullopt;
    const auto& siblings = parent->subviews();
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == &view; });
    if (it == siblings.end())
        return std::nullopt;
    // Later subviews draw above earlier ones; it + 1 leaves out the view itself, and the last
    // subview gives an empty vector, not nullopt.
    return std::vector<std::shared_ptr<pf::View>>(it + 1, siblings.end());
}

bool lml_view_covers_view(const pf::View* v, const pf::View& target)
{
    // Written as !(alpha > 0) so that a NaN alpha also counts as not shown.
    if (!v || !(v->alpha() > 0.0) || v->isHidden())
        return false;
    pf::Rect r = v->convertRect_fromView(target.bounds(), &target);
    if (v->bounds().containsRect(r))
        return true;
    // A clipping view shows no subview outside its own bounds, and those bounds were just found
    // not to hold the rectangle, so no subview can cover it.
    if (v->clipsToBounds())
        return false;
    for (const auto& sub : v->subviews())
        if (lml_view_covers_view(sub.get(), target))
            return true;
    return false;
}

void lml_request_layout_and_display(pf::View& view)
{
    if (pf::Thread::isMainThread()) {
        view.setNeedsLayout();
        view.setNeedsDisplay();
        return;
    }
    // Held weakly so the queued block keeps no view alive; if the view is gone by then, nothing
    // happens.
    std::weak_ptr<pf::View> weak = view.weak_from_this();
    pf::DispatchQueue::main()->async([weak] {
        if (auto target = weak.lock()) {
            target->setNeedsLayout();
            target->setNeedsDisplay();
        }
    });
}
