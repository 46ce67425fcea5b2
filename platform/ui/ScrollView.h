#pragma once

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

#include <memory>

namespace pf {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;
class Timer;

// Told by a scroll view as it moves, in the platform's order: will-begin-dragging, did-scroll
// (each change), did-end-dragging (with whether it goes on moving), will-begin-decelerating,
// did-scroll..., did-end-decelerating; an animated offset ends with did-end-scrolling-animation.
// Zooming: will-begin-zooming, did-zoom..., did-end-zooming with the final scale.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) { }
    virtual void scrollViewWillBeginDragging(ScrollView&) { }
    virtual void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool /*decelerate*/) { }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) { }
    // The subview that zooms; none (the default) means no zooming.
    virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming_withView(ScrollView&, View*) { }
    virtual void scrollViewDidZoom(ScrollView&) { }
    virtual void scrollViewDidEndZooming_withView_atScale(ScrollView&, View*, double /*scale*/) { }
};

// A view larger inside than out: its content (the subviews, over contentSize) moves under the
// bounds as the finger drags (the content offset is the bounds' origin). Past the edges it
// stretches at half the finger's speed and springs back (bounce); a flick goes on decelerating
// (each millisecond the speed is multiplied by the deceleration rate); with paging it comes to
// rest on a multiple of the bounds' size. Two fingers zoom the delegate's zooming view between
// the minimum and maximum scales. A drag that starts on a subview cancels that subview's touches
// (canCancelContentTouches). Scroll indicators show while it moves. All motion runs on timers of
// pf::Clock, one step a frame.
class ScrollView : public View, public GestureRecognizerDelegate {
public:
    static constexpr double kDecelerationRateNormal = 0.998;
    static constexpr double kDecelerationRateFast = 0.99;
    static constexpr double kBounceDuration = 0.3;
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kIndicatorThickness = 3;

    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    // Not owned: the delegate must outlive the scroll view or be cleared.
    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    Point contentOffset() const { return bounds().origin; }
    // Puts the content there at once; a motion still running (an animated offset, a page settling,
    // a bounce, a deceleration) stops where it is, without its ending call.
    void setContentOffset(Point offset);
    // Animated: slides there in kAnimationDuration seconds, then did-end-scrolling-animation.
    void setContentOffset_animated(Point offset, bool animated);
    // Scrolls the least that shows the rectangle (of the content).
    void scrollRectToVisible_animated(const Rect& rect, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& insets);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool paging) { pagingEnabled_ = paging; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double rate) { decelerationRate_ = rate; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool canCancelContentTouches() const;
    void setCanCancelContentTouches(bool cancels);
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isZooming() const { return zooming_; }

    // ---- Zoom
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale);
    void setZoomScale_animated(double scale, bool animated);
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool bounces) { bouncesZoom_ = bounces; }
    // Zooms (within the scales allowed) so that the rectangle, in the zooming view's own
    // coordinates, fills the bounds as far as it can, centred.
    void zoomToRect_animated(const Rect& rect, bool animated);

    // ---- The desktop's wheel: scrolls by points (clamped), or zooms by a factor about a point.
    void scrollWithWheel(double dx, double dy);
    void zoomWithWheel(double factor, Point anchorInContent);

    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }
    // The indicators (views at the edges), for tests and snapshots.
    const std::shared_ptr<View>& horizontalIndicator() const { return horizontalIndicator_; }
    const std::shared_ptr<View>& verticalIndicator() const { return verticalIndicator_; }

    void layoutSubviews() override;
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& a,
                                                                               GestureRecognizer& b) override;
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

protected:
    // Called whenever the content offset changed, before the delegate hears of it.
    virtual void contentOffsetDidChange() { }

private:
    enum class Motion { None, Decelerating, Animating };
    void setUp();
    // Moves the content as the scroll view's own motions do (a running motion goes on).
    void moveContentOffset(Point offset);
    void handlePan();
    void handlePinch();
    Point minimumOffset() const;
    Point maximumOffset() const;
    Point clamped(Point offset) const;
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    Point pageTarget(Point velocity) const;
    void startMotion(Motion motion);
    void stopMotion();
    void step();
    void animateTo(Point offset, double scale, double duration);
    void finishMotion();
    void applyZoom(double scale, Point anchorInBounds);
    std::shared_ptr<View> zoomingView();
    void updateIndicators();
    void flashIndicators(bool visible);

    ScrollViewDelegate* delegate_ = nullptr;
    Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool scrollEnabled_ = true, bounces_ = true, alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
    bool pagingEnabled_ = false, showsHorizontal_ = true, showsVertical_ = true;
    bool scrollsToTop_ = true, bouncesZoom_ = true;
    double decelerationRate_ = kDecelerationRateNormal;
    double zoomScale_ = 1, minimumZoomScale_ = 1, maximumZoomScale_ = 1;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, zooming_ = false;

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    Point dragStart_;
    double pinchStartScale_ = 1;

    Motion motion_ = Motion::None;
    std::shared_ptr<Timer> timer_;
    double lastStep_ = 0;
    Point velocity_;
    // An animation of offset and scale (scroll animations, bounces, paging, zoom to a rectangle).
    Point fromOffset_, toOffset_;
    double fromScale_ = 1, toScale_ = 1, animationStart_ = 0, animationDuration_ = 0;
    bool animationIsScroll_ = false; // ends with did-end-scrolling-animation
    bool animationZooms_ = false;

    std::shared_ptr<View> horizontalIndicator_, verticalIndicator_;
};

} // namespace pf
