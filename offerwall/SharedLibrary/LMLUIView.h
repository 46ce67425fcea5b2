#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace pf {
class ViewController;
}

// The kit's base view: frame and bounds by edge, centre and size; positions summed up the
// superview chain; whether the view is really visible on the screen; and sliding a view in from
// the bottom edge as a keyboard would come, with the keyboard's notifications, so that code
// written for the keyboard reacts to it. No state of its own. Main thread.
class LMLUIView : public pf::View {
public:
    LMLUIView() : LMLUIView(pf::Rect()) { }
    explicit LMLUIView(const pf::Rect& frame) : pf::View(frame) { }

    // ---- Edges, centre and size. Each setter changes only what it names. width and height work
    // on the bounds (a new width resizes about the centre); size works on the frame (the top-left
    // corner stays).
    double left() const { return frame().x(); }
    void setLeft(double x);
    double top() const { return frame().y(); }
    void setTop(double y);
    double right() const { return frame().maxX(); }
    void setRight(double right);
    double bottom() const { return frame().maxY(); }
    void setBottom(double bottom);
    double centerX() const { return center().x; }
    void setCenterX(double x) { setCenter({ x, center().y }); }
    double centerY() const { return center().y; }
    void setCenterY(double y) { setCenter({ center().x, y }); }
    double width() const { return bounds().width(); }
    void setWidth(double width);
    double height() const { return bounds().height(); }
    void setHeight(double height);
    pf::Point origin() const { return frame().origin; }
    void setOrigin(pf::Point origin);
    pf::Size size() const { return frame().size; }
    void setSize(pf::Size size);

    // ---- Positions up the chain: the frame origins of the view and every ancestor summed; the
    // "view" forms less the content offset of each scroll view on the chain (the view included).
    double screenX() const;
    double screenY() const;
    double screenViewX() const;
    double screenViewY() const;
    pf::Rect screenFrame() const;
    // The frame origins summed up to, not including, the given view (or to the root).
    pf::Point offsetFromView(const pf::View* view) const;
    // The size across and down the screen as the status bar is turned.
    double orientationWidth() const;
    double orientationHeight() const;

    // ---- Visibility
    // In the key window (or the first window without one), on the screen, and neither hidden,
    // transparent, clipped away nor covered anywhere up the chain.
    bool isVisibleOnScreen() const;
    // Whether only an enclosing scroll view keeps the view off the screen: NO without one.
    bool canVisibleOnScreen() const;
    // 0, 1 or 2: whether the view's middle lies in the top 30 %, the middle band or the bottom 30 %
    // of the application frame.
    int positionOnScreen() const;

    // ---- The tree
    // The view itself when it is first responder, else the first subview that is, or holds one.
    static std::shared_ptr<pf::View> findFirstResponderInView(pf::View* view);
    // Removes the subviews, last first.
    void removeAllSubviews();
    // The first controller above the view: the controller of the superview, or of the superview's
    // superview, and so on (the view's own controller is not asked). Hides View::viewController,
    // which answers the controller whose view this is.
    pf::ViewController* viewController() const;

    // ---- Sliding in as a keyboard
    // The frame, its height cut so that its bottom clears a keyboard and the extra points while
    // the key window has a first responder.
    pf::Rect frameWithKeyboardSubtracted(double extra) const;
    // The keyboard's begin and end rectangles for this view coming up from the screen's bottom.
    pf::Value userInfoForKeyboardNotification() const;
    void presentAsKeyboardInView(const std::shared_ptr<pf::View>& containerView);
    void dismissAsKeyboard(bool animated);

    static constexpr double kKeyboardAnimationDuration = 0.3;

protected:
    // Asks for a new layout and display: at once on the main thread, queued to it (without
    // waiting) from any other.
    void requestLayoutAndDisplay();

private:
    double chainSum(bool x, bool lessContentOffset) const;
    void presentAsKeyboardAnimationDidStop(const std::string& animationID, bool finished, const pf::Value& context);
    void dismissAsKeyboardAnimationDidStop(const std::string& animationID, bool finished, const pf::Value& context);
    // The test of each view up the chain for isVisibleOnScreen; with a scroll view catcher
    // (canVisibleOnScreen), a scroll view clipping the view away is remembered instead.
    bool chainShows(std::shared_ptr<pf::View>* clippingScrollView) const;
};
