/*
 * Adds geometry and visibility helpers to pf::View, reading and writing frames through the view's
 * own getters and setters. Screen positions come from chainSum, which walks the superview chain on
 * every call. Both visibility tests share chainShows, which checks each ancestor for hiding,
 * clipping and covering siblings. The keyboard imitation posts will-show or will-hide, animates
 * the view by its own height, and posts the matching did notification from the animation's stop
 * callback, after which a dismissed view leaves its superview.
 */
#include "offerwall/SharedLibrary/LMLUIView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cmath>

void LMLUIView::setLeft(double x)
{
    pf::Rect f = frame();
    f.origin.x = x;
    setFrame(f);
}

void LMLUIView::setTop(double y)
{
    pf::Rect f = frame();
    f.origin.y = y;
    setFrame(f);
}

void LMLUIView::setRight(double right)
{
    pf::Rect f = frame();
    // Keeps the width: width 100 and right 320 give x 220.
    f.origin.x = right - f.width();
    setFrame(f);
}

void LMLUIView::setBottom(double bottom)
{
    pf::Rect f = frame();
    f.origin.y = bottom - f.height();
    setFrame(f);
}

void LMLUIView::setWidth(double width)
{
    pf::Rect b = bounds();
    b.size.width = width;
    setBounds(b);
}

void LMLUIView::setHeight(double height)
{
    pf::Rect b = bounds();
    b.size.height = height;
    setBounds(b);
}

void LMLUIView::setOrigin(pf::Point origin)
{
    setFrame({ origin, frame().size });
}

void LMLUIView::setSize(pf::Size size)
{
    setFrame({ frame().origin, size });
}

// Walks from the view up to the root. Take a view at y 50 inside a scroll view at y 100, scrolled
// down 30, that sits at y 0: screenY is 150 and screenViewY is 120. When the view is itself a
// scroll view, its own offset counts too.
double LMLUIView::chainSum(bool x, bool lessContentOffset) const
{
    double sum = 0;
    for (const pf::View* v = this; v;) {
        pf::Point origin = v->frame().origin;
        sum += x ? origin.x : origin.y;
        if (lessContentOffset)
            if (auto scroll = dynamic_cast<const pf::ScrollView*>(v)) {
                pf::Point offset = scroll->contentOffset();
                sum -= x ? offset.x : offset.y;
            }
        auto parent = v->superview();
        v = parent.get();
    }
    return sum;
}

double LMLUIView::screenX() const { return chainSum(true, false); }
double LMLUIView::screenY() const { return chainSum(false, false); }
double LMLUIView::screenViewX() const { return chainSum(true, true); }
double LMLUIView::screenViewY() const { return chainSum(false, true); }

pf::Rect LMLUIView::screenFrame() const
{
    return { screenViewX(), screenViewY(), width(), height() };
}

pf::Point LMLUIView::offsetFromView(const pf::View* view) const
{
    pf::Point offset;
    // const_pointer_cast is needed because shared_from_this on a const view yields a pointer to
    // const. The loop stops before the given view, so that view's origin is not counted. A view
    // that is not an ancestor, or null, makes the sum run up to the root.
    for (std::shared_ptr<pf::View> v = std::const_pointer_cast<pf::View>(shared_from_this()); v && v.get() != view;
         v = v->superview()) {
        offset.x += v->frame().x();
        offset.y += v->frame().y();
    }
    return offset;
}

double LMLUIView::orientationWidth() const
{
    int o = lml_status_bar_orientation();
    // For orientations 3 and 4 the width and height change places.
    return o == 3 || o == 4 ? height() : width();
}

double LMLUIView::orientationHeight() const
{
    int o = lml_status_bar_orientation();
    return o == 3 || o == 4 ? width() : height();
}

namespace {

// The key window, or the first window when none is key.
std::shared_ptr<pf::Window> referenceWindow()
{
    auto& app = pf::Application::sharedApplication();
    if (auto key = app.keyWindow())
        return key;
    auto windows = app.windows();
    return windows.empty() ? nullptr : windows.front();
}

} // namespace

bool LMLUIView::chainShows(std::shared_ptr<pf::View>* clippingScrollView) const
{
    pf::Rect own = bounds();
    for (std::shared_ptr<pf::View> v = std::const_pointer_cast<pf::View>(shared_from_this()); v; v = v->superview()) {
        // !(alpha > 0) is also true for a NaN alpha.
        if (!(v->alpha() > 0) || v->isHidden())
            return false;
        // The view's bounds, converted into v's space, miss v's bounds, so v clips the view away.
        // With a catcher, only a scroll view may do this; it is recorded and the walk goes on, so
        // the outermost such scroll view is the one kept.
        if (v->clipsToBounds() && !v->bounds().intersects(v->convertRect_fromView(own, this))) {
            bool isScroll = dynamic_cast<pf::ScrollView*>(v.get()) != nullptr;
            if (!clippingScrollView || !isScroll)
                return false;
            *clippingScrollView = v;
        }
        // A sibling above v that covers this view hides it, at any level of the chain.
        if (auto above = lml_views_above(*v))
            for (const auto& sibling : *above)
                if (lml_view_covers_view(sibling.get(), *this))
                    return false;
    }
    return true;
}

bool LMLUIView::isVisibleOnScreen() const
{
    auto window = referenceWindow();
    // The view must sit in the reference window, not merely in some window.
    if (!window || View::window() != window)
        return false;
    pf::Rect inWindow = convertRect_toView(bounds(), window.get());
    if (!pf::Screen::mainScreen().bounds().intersects(inWindow))
        return false;
    return chainShows(nullptr);
}

bool LMLUIView::canVisibleOnScreen() const
{
    auto window = referenceWindow();
    if (!window || View::window() != window)
        return false;
    std::shared_ptr<pf::View> scroll;
    if (!chainShows(&scroll))
        return false;
    // Without a clipping scroll view nothing but the tests above holds the view off the screen:
    // the answer is NO, as the zero rectangle meets no screen.
    if (!scroll)
        return false;
    // The remembered scroll view's own rect is tested against the screen, not the view's, so the
    // answer is true when the scroll view itself shows.
    pf::Rect inWindow = scroll->convertRect_toView(scroll->bounds(), window.get());
    return pf::Screen::mainScreen().bounds().intersects(inWindow);
}

int LMLUIView::positionOnScreen() const
{
    double frameHeight = lml_application_frame_bounds().height();
    if (frameHeight <= 0)
        return 0;
    // A frame 480 high and a view at y 300 that is 40 high give 320 / 480 ≈ 0.67, so 1. A frame
    // without height answers 0 before the division.
    float r = float((screenViewY() + height() * 0.5) / frameHeight);
    if (r < 0.3f)
        return 0;
    if (r < 0.7f)
        return 1;
    return 2;
}

std::shared_ptr<pf::View> LMLUIView::findFirstResponderInView(pf::View* view)
{
    if (!view)
        return nullptr;
    auto isFirst = [](pf::View* v) {
        auto responder = dynamic_cast<pf::Responder*>(v);
        return responder && responder->isFirstResponder();
    };
    // Depth first in subview order: the first match found wins.
    if (isFirst(view))
        return view->shared_from_this();
    for (const auto& sub : view->subviews()) {
        if (isFirst(sub.get()))
            return sub;
        if (auto found = findFirstResponderInView(sub.get()))
            return found;
    }
    return nullptr;
}

void LMLUIView::removeAllSubviews()
{
    while (!subviews().empty()) {
        // A copy, so the view lives through its removal from the array it is taken from.
        auto last = subviews().back();
        last->removeFromSuperview();
    }
}

pf::ViewController* LMLUIView::viewController() const
{
    for (auto v = superview(); v; v = v->superview())
        if (auto controller = v->View::viewController())
            return controller;
    return nullptr;
}

pf::Rect LMLUIView::frameWithKeyboardSubtracted(double extra) const
{
    pf::Rect f = frame();
    if (!lml_has_first_responder())
        return f;
    double screenHeight = lml_screen_bounds_for_orientation().height();
    // The overlap of the frame's bottom past the keyboard's top plus the extra. With screenY 100,
    // height 300, screen 480, keyboard 216 and extra 10: 400 − 254 = 146, so the height becomes
    // 154. No overlap leaves the frame as it is.
    double d = (screenY() + f.height()) - (screenHeight - (lml_keyboard_height_for_orientation() + extra));
    if (d > 0)
        f.size.height -= d;
    return f;
}

pf::Value LMLUIView::userInfoForKeyboardNotification() const
{
    pf::Rect screen = lml_screen_bounds_for_orientation();
    double W = screen.width(), H = screen.height(), w = width(), h = height();
    auto centredOn = [&](pf::Point c) {
        pf::Rect r(0, 0, W, h);
        return r.offsetBy(c.x - r.midX(), c.y - r.midY());
    };
    // Both rectangles are the screen's width and the view's height, centred vertically on H ± h/2.
    // With H 480 and h 216, begin spans y 480 to 696, below the screen, and end spans 264 to 480.
    pf::Rect begin = centredOn({ std::floor(W / 2 - w / 2), H + std::floor(h / 2) });
    pf::Rect end = centredOn({ std::floor(W / 2 - w / 2), H - std::floor(h / 2) });
    return pf::Value::makeDictionary({ { pf::kKeyboardFrameBeginUserInfoKey, pf::stringFromRect(begin) },
                                       { pf::kKeyboardFrameEndUserInfoKey, pf::stringFromRect(end) } });
}

void LMLUIView::presentAsKeyboardInView(const std::shared_ptr<pf::View>& containerView)
{
    // Will-show goes out before the view moves. The view then starts just below the container's
    // bottom edge and rises by its own height. Without a container it is not added and starts at
    // top 0.
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(pf::kKeyboardWillShowNotification, this,
                                                                                 userInfoForKeyboardNotification());
    setTop(containerView ? containerView->frame().height() : 0);
    auto self = std::static_pointer_cast<LMLUIView>(shared_from_this());
    if (containerView)
        containerView->addSubview(self);
    pf::View::beginAnimations("");
    pf::View::setAnimationDuration(kKeyboardAnimationDuration);
    // The stop callback holds the view weakly, so the animation does not keep it alive; did-show
    // is posted from there.
    pf::View::setAnimationDidStopSelector(
        pf::View::AnimationDidStopSelector(std::weak_ptr<LMLUIView>(self), &LMLUIView::presentAsKeyboardAnimationDidStop));
    setTop(top() - height());
    pf::View::commitAnimations();
}

void LMLUIView::presentAsKeyboardAnimationDidStop(const std::string&, bool, const pf::Value&)
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(pf::kKeyboardDidShowNotification, this,
                                                                                 userInfoForKeyboardNotification());
}

void LMLUIView::dismissAsKeyboard(bool animated)
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kKeyboardWillHideNotification, this);
    auto self = std::static_pointer_cast<LMLUIView>(shared_from_this()); // alive through its removal
    // Without animation, the view moves and the stop handler runs at once, so both paths post the
    // same notifications and remove the view.
    if (!animated) {
        setTop(top() + height());
        dismissAsKeyboardAnimationDidStop("", true, pf::Value());
        return;
    }
    pf::View::beginAnimations("");
    pf::View::setAnimationDuration(kKeyboardAnimationDuration);
    pf::View::setAnimationDidStopSelector(
        pf::View::AnimationDidStopSelector(std::weak_ptr<LMLUIView>(self), &LMLUIView::dismissAsKeyboardAnimationDidStop));
    setTop(top() + height());
    pf::View::commitAnimations();
}

void LMLUIView::dismissAsKeyboardAnimationDidStop(const std::string&, bool, const pf::Value&)
{
    // Did-hide goes out while the view is still in its superview.
    pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kKeyboardDidHideNotification, this);
    removeFromSuperview();
}

void LMLUIView::requestLayoutAndDisplay()
{
    lml_request_layout_and_display(*this);
}
