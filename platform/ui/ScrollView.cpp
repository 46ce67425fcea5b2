/*
 * Scrolls by moving its bounds origin, which is the content offset. Pan and pinch recognizers,
 * made once by setUp, drive dragging and zooming. After release, a repeating timer steps either
 * physics deceleration or an eased animation, as chosen by motion_, and springs back from past the
 * edges. applyZoom scales the delegate's zooming view while keeping an anchor point fixed. Two
 * indicator subviews are placed from the offset and the content size whenever either changes.
 */
#include "platform/ui/ScrollView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

// The timer's period; each step measures its real dt from Clock, so late ticks still move the
// right amount.
constexpr double kStepInterval = 1.0 / 60;
constexpr double kMinimumSpeed = 10;     // points per second below which motion stops
constexpr double kPagingFlickSpeed = 200; // points per second that turn a page by themselves
constexpr double kRubberBand = 0.5;      // past an edge the content follows the finger at this ratio
// Example: a 16.7 ms step past an edge multiplies the speed by 0.9^16.7 ≈ 0.17.
constexpr double kOvershootBrake = 0.9;  // per millisecond past an edge while decelerating

// Cubic ease-out: fast at first and flat at the end; t = 0.5 gives 0.875.
double easeOut(double t) { return 1 - (1 - t) * (1 - t) * (1 - t); }

} // namespace

ScrollView::ScrollView() : ScrollView(Rect()) { }

// Clips the content and lets several touches through for the pinch. The indicators stay out of the
// view tree until updateIndicators shows them, are invisible until flashed, and take no touches.
ScrollView::ScrollView(const Rect& frame) : View(frame)
{
    setClipsToBounds(true);
    setMultipleTouchEnabled(true);
    horizontalIndicator_ = std::make_shared<View>();
    verticalIndicator_ = std::make_shared<View>();
    for (const auto& indicator : { horizontalIndicator_, verticalIndicator_ }) {
        indicator->setBackgroundColor(Color::white(0, 0.5));
        indicator->setAlpha(0);
        indicator->setUserInteractionEnabled(false);
        indicator->layer()->setCornerRadius(kIndicatorThickness / 2);
    }
}

ScrollView::~ScrollView()
{
    // The timer's closure only holds a weak pointer, but invalidating it stops further ticks from
    // being scheduled.
    if (timer_)
        timer_->invalidate();
}

void ScrollView::setUp()
{
    // Runs once, guarded by pan_. It runs from setters and layoutSubviews rather than the
    // constructor because weak_from_this is empty until a shared_ptr owns the view.
    if (pan_)
        return;
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setDelegate(this);
    std::weak_ptr<View> weak = weak_from_this();
    // The view holds the recognizer, which holds this action, so only a weak pointer is captured;
    // a strong one would form a cycle.
    pan_->addAction([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->handlePan();
    });
    addGestureRecognizer(pan_);
    pinch_ = std::make_shared<PinchGestureRecognizer>();
    pinch_->setDelegate(this);
    pinch_->addAction([weak](GestureRecognizer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->handlePinch();
    });
    addGestureRecognizer(pinch_);
}

// Before any recognizer exists this reports true.
bool ScrollView::canCancelContentTouches() const { return !pan_ || pan_->cancelsTouchesInView(); }

void ScrollView::setCanCancelContentTouches(bool cancels)
{
    // Makes sure the pan exists so the setting is kept.
    setUp();
    pan_->setCancelsTouchesInView(cancels);
}

void ScrollView::setScrollEnabled(bool enabled)
{
    scrollEnabled_ = enabled;
    setUp();
    pan_->setEnabled(enabled);
}

// ---- Offsets

void ScrollView::setContentOffset(Point offset)
{
    // The caller places the content: a scroll animation, a settling page, a bounce or a
    // deceleration still running would carry it on from the new place towards its old target.
    if (motion_ != Motion::None) {
        // The interrupted motion sends no end callback; its flags are cleared so a later
        // finishMotion does not report it either.
        animationIsScroll_ = animationZooms_ = false;
        stopMotion();
        flashIndicators(false);
    }
    moveContentOffset(offset);
}

void ScrollView::moveContentOffset(Point offset)
{
    // Setting an equal offset changes nothing and sends no scrollViewDidScroll.
    if (offset == contentOffset())
        return;
    // Unlike setContentOffset, this leaves any running motion alone, so drags, steps and zooms all
    // move the content through it.
    Rect b = bounds();
    setBounds({ offset, b.size });
    updateIndicators();
    contentOffsetDidChange();
    if (delegate_)
        delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentSize(Size size)
{
    // The current offset is not clamped to the new size.
    contentSize_ = size;
    setUp();
    updateIndicators();
}

void ScrollView::setContentInset(const EdgeInsets& insets)
{
    contentInset_ = insets;
    setUp();
}

void ScrollView::setScrollIndicatorInsets(const EdgeInsets& insets)
{
    indicatorInsets_ = insets;
    updateIndicators();
}

Point ScrollView::minimumOffset() const { return { -contentInset_.left, -contentInset_.top }; }

// std::max keeps the maximum at least the minimum, which std::clamp needs. Example: content height
// 1000, bounds 568, no insets gives max.y 432; content shorter than the bounds gives max equal to
// min.
Point ScrollView::maximumOffset() const
{
    Point min = minimumOffset();
    Size s = bounds().size;
    return { std::max(min.x, contentSize_.width + contentInset_.right - s.width),
             std::max(min.y, contentSize_.height + contentInset_.bottom - s.height) };
}

Point ScrollView::clamped(Point offset) const
{
    Point min = minimumOffset(), max = maximumOffset();
    return { std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y) };
}

bool ScrollView::scrollsHorizontally() const
{
    // alwaysBounceHorizontal_ lets content no wider than the bounds still be dragged and bounce.
    return alwaysBounceHorizontal_ || maximumOffset().x > minimumOffset().x;
}

bool ScrollView::scrollsVertically() const { return alwaysBounceVertical_ || maximumOffset().y > minimumOffset().y; }

void ScrollView::setContentOffset_animated(Point offset, bool animated)
{
    // The target is reached through an eased animation at the current zoom; animationIsScroll_
    // makes finishMotion report scrollViewDidEndScrollingAnimation.
    stopMotion();
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    animationIsScroll_ = true;
    animateTo(offset, zoomScale_, kAnimationDuration);
}

void ScrollView::scrollRectToVisible_animated(const Rect& rect, bool animated)
{
    // The rect is in bounds coordinates, that is, content coordinates. Far edges are checked
    // before near ones, so the near edge wins when the rect is larger than the view. Example:
    // visible x 0–320 and rect x 400–800 give target.x 480, then 400.
    Rect visible = bounds();
    Point target = visible.origin;
    if (rect.maxX() > visible.maxX())
        target.x = rect.maxX() - visible.width();
    if (rect.minX() < target.x)
        target.x = rect.minX();
    if (rect.maxY() > visible.maxY())
        target.y = rect.maxY() - visible.height();
    if (rect.minY() < target.y)
        target.y = rect.minY();
    target = clamped(target);
    if (target != visible.origin)
        setContentOffset_animated(target, animated);
}

// ---- Dragging

bool ScrollView::gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& a,
                                                                                      GestureRecognizer& b)
{
    // Its own pan and pinch run together (a pinch moves too).
    return (&a == pan_.get() && &b == pinch_.get()) || (&a == pinch_.get() && &b == pan_.get());
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    if (&recognizer == pinch_.get())
        return zoomingView() != nullptr && maximumZoomScale_ > minimumZoomScale_;
    return scrollEnabled_ && (scrollsHorizontally() || scrollsVertically());
}

void ScrollView::handlePan()
{
    switch (pan_->state()) {
    case GestureRecognizerState::Began:
        // Began stops any running motion, records the start offset and falls through so the first
        // translation is applied at once.
        stopMotion();
        tracking_ = dragging_ = true;
        dragStart_ = contentOffset();
        flashIndicators(true);
        if (delegate_)
            delegate_->scrollViewWillBeginDragging(*this);
        [[fallthrough]];
    case GestureRecognizerState::Changed: {
        // While pinching, applyZoom owns the offset, so the pan does not move it.
        if (zooming_)
            break;
        Point t = pan_->translationInView(this);
        // An axis that does not scroll keeps its current coordinate.
        Point want { scrollsHorizontally() ? dragStart_.x - t.x : contentOffset().x,
                     scrollsVertically() ? dragStart_.y - t.y : contentOffset().y };
        Point inside = clamped(want);
        // Past an edge only half the overshoot is shown. Example: max.y 432 and a finger wanting
        // 532 show 482.
        if (bounces_)
            want = { inside.x + (want.x - inside.x) * kRubberBand, inside.y + (want.y - inside.y) * kRubberBand };
        else
            want = inside;
        moveContentOffset(want);
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        tracking_ = dragging_ = false;
        Point v = pan_->velocityInView(this);
        // Negated because moving the finger down lowers the offset; an axis that does not scroll
        // gets no speed.
        velocity_ = { scrollsHorizontally() ? -v.x : 0, scrollsVertically() ? -v.y : 0 };
        bool outside = clamped(contentOffset()) != contentOffset();
        bool moving = std::hypot(velocity_.x, velocity_.y) >= kMinimumSpeed;
        bool decelerate = outside || pagingEnabled_ || moving;
        // When paging, an offset already on its target page has nothing left to animate.
        if (pagingEnabled_ && pageTarget(velocity_) == contentOffset())
            decelerate = false;
        if (delegate_)
            delegate_->scrollViewDidEndDragging_willDecelerate(*this, decelerate);
        if (!decelerate) {
            flashIndicators(false);
            break;
        }
        decelerating_ = true;
        if (delegate_)
            delegate_->scrollViewWillBeginDecelerating(*this);
        // Paging settles through an eased animation rather than physics; decelerating_ still makes
        // finishMotion report scrollViewDidEndDecelerating.
        if (pagingEnabled_) {
            animationIsScroll_ = false;
            animateTo(pageTarget(velocity_), zoomScale_, kAnimationDuration);
        } else {
            startMotion(Motion::Decelerating);
        }
        break;
    }
    default:
        break;
    }
}

Point ScrollView::pageTarget(Point velocity) const
{
    Size page = bounds().size;
    Point now = contentOffset();
    // Each axis is handled alone. A flick faster than kPagingFlickSpeed goes to the next page
    // boundary beyond the offset, a fast flick the other way to the previous one, and anything
    // else to the nearest page. Example: width 320, offset 400: speed 300 gives 640, speed 0 gives
    // 320, speed −300 gives 320. A page size of zero keeps the offset.
    auto axis = [](double offset, double size, double speed, double start) {
        if (size <= 0)
            return offset;
        double index = std::floor(start / size + 0.5);
        double position = offset / size;
        if (speed > kPagingFlickSpeed)
            index = std::floor(position) + 1;
        else if (speed < -kPagingFlickSpeed)
            index = std::ceil(position) - 1;
        else
            index = std::floor(position + 0.5);
        return index * size;
    };
    Point target { axis(now.x, page.width, velocity.x, dragStart_.x), axis(now.y, page.height, velocity.y, dragStart_.y) };
    return clamped(target);
}

// ---- Motion

void ScrollView::startMotion(Motion motion)
{
    motion_ = motion;
    // Resetting lastStep_ makes the first dt count from now, not from an earlier motion.
    lastStep_ = Clock::monotonic();
    // A timer that is already running is reused; only the kind of motion changes.
    if (timer_)
        return;
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = Timer::scheduledTimerWithTimeInterval(kStepInterval, true, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->step();
    });
}

void ScrollView::stopMotion()
{
    // Clears decelerating_ too and calls no delegate; end callbacks come only from finishMotion.
    motion_ = Motion::None;
    decelerating_ = false;
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

void ScrollView::animateTo(Point offset, double scale, double duration)
{
    // The start values are taken at the call; animationZooms_ is set only when the scale actually
    // changes.
    fromOffset_ = contentOffset();
    toOffset_ = offset;
    fromScale_ = zoomScale_;
    toScale_ = scale;
    animationZooms_ = scale != zoomScale_;
    animationStart_ = Clock::monotonic();
    animationDuration_ = duration;
    flashIndicators(true);
    startMotion(Motion::Animating);
}

void ScrollView::step()
{
    double now = Clock::monotonic();
    double dt = now - lastStep_;
    lastStep_ = now;
    if (motion_ == Motion::Animating) {
        // Progress comes from elapsed time rather than a count of steps, so slow ticks do not
        // stretch the animation.
        double t = animationDuration_ > 0 ? std::min(1.0, (now - animationStart_) / animationDuration_) : 1;
        double e = easeOut(t);
        if (animationZooms_) {
            double scale = fromScale_ + (toScale_ - fromScale_) * e;
            // The zoom uses the bounds origin as its anchor; the interpolated offset set next
            // replaces the offset applyZoom leaves.
            applyZoom(scale, { 0, 0 });
        }
        moveContentOffset({ fromOffset_.x + (toOffset_.x - fromOffset_.x) * e, fromOffset_.y + (toOffset_.y - fromOffset_.y) * e });
        if (t >= 1)
            finishMotion();
        return;
    }
    // A step with no elapsed time leaves everything as it is.
    if (motion_ != Motion::Decelerating || dt <= 0)
        return;
    Point offset = contentOffset();
    Point inside = clamped(offset);
    double ms = dt * 1000;
    // decelerationRate_ is applied per millisecond, so the decay does not depend on the tick rate.
    // Example: a rate of 0.998 over 16.7 ms gives about 0.967.
    double decay = std::pow(decelerationRate_, ms);
    double velocity[2] = { velocity_.x, velocity_.y };
    double position[2] = { offset.x, offset.y };
    double limit[2] = { inside.x, inside.y };
    for (int axis = 0; axis < 2; ++axis) {
        bool outside = position[axis] != limit[axis];
        // An axis past its edge brakes with kOvershootBrake instead of the normal decay.
        velocity[axis] *= outside ? std::pow(kOvershootBrake, ms) : decay;
        position[axis] += velocity[axis] * dt;
        // Without bounces an axis stops at its edge and loses its speed there.
        if (!bounces_ && position[axis] != std::clamp(position[axis], axis ? minimumOffset().y : minimumOffset().x,
                                                      axis ? maximumOffset().y : maximumOffset().x)) {
            position[axis] = std::clamp(position[axis], axis ? minimumOffset().y : minimumOffset().x,
                                        axis ? maximumOffset().y : maximumOffset().x);
            velocity[axis] = 0;
        }
    }
    velocity_ = { velocity[0], velocity[1] };
    moveContentOffset({ position[0], position[1] });
    // Motion carries on while the speed is at least kMinimumSpeed.
    if (std::hypot(velocity_.x, velocity_.y) >= kMinimumSpeed)
        return;
    Point rest = clamped(contentOffset());
    if (rest != contentOffset()) {
        // Spring back from past the edge.
        animationIsScroll_ = false;
        // decelerating_ stays set through the spring-back, so its end is reported as
        // scrollViewDidEndDecelerating.
        animateTo(rest, zoomScale_, kBounceDuration);
        return;
    }
    finishMotion();
}

void ScrollView::finishMotion()
{
    // The flags are read before stopMotion clears them. A zoom end is reported only when no pinch
    // is active, and a deceleration end takes the place of a scroll-animation end.
    bool wasDecelerating = decelerating_;
    bool scrollAnimation = animationIsScroll_;
    bool zoomed = animationZooms_;
    animationIsScroll_ = animationZooms_ = false;
    stopMotion();
    flashIndicators(false);
    if (!delegate_)
        return;
    if (zoomed && !zooming_) {
        auto view = zoomingView();
        delegate_->scrollViewDidEndZooming_withView_atScale(*this, view.get(), zoomScale_);
    }
    if (wasDecelerating)
        delegate_->scrollViewDidEndDecelerating(*this);
    else if (scrollAnimation)
        delegate_->scrollViewDidEndScrollingAnimation(*this);
}

// ---- Zoom

std::shared_ptr<View> ScrollView::zoomingView() { return delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr; }

void ScrollView::applyZoom(double scale, Point anchorInBounds)
{
    auto view = zoomingView();
    if (!view || scale <= 0)
        return;
    Point offset = contentOffset();
    // The content point under the anchor stays under it.
    Point contentPoint { (offset.x + anchorInBounds.x) / zoomScale_, (offset.y + anchorInBounds.y) / zoomScale_ };
    Rect frame = view->frame();
    zoomScale_ = scale;
    view->setTransform(AffineTransform::makeScale(scale, scale));
    Size size = view->frame().size;
    // The transform scales about the centre, so the centre is moved to keep the frame's top-left
    // corner where it was.
    view->setCenter({ frame.x() + size.width / 2, frame.y() + size.height / 2 });
    // The content size becomes the zoomed view's scaled frame size.
    contentSize_ = size;
    moveContentOffset({ contentPoint.x * scale - anchorInBounds.x, contentPoint.y * scale - anchorInBounds.y });
    if (delegate_)
        delegate_->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale) { setZoomScale_animated(scale, false); }

void ScrollView::setZoomScale_animated(double scale, bool animated)
{
    // The upper bound is at least the lower one so std::clamp stays valid when the maximum is
    // below the minimum.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    if (!zoomingView())
        return;
    Size s = bounds().size;
    Point anchor { s.width / 2, s.height / 2 };
    if (!animated) {
        stopMotion();
        applyZoom(scale, anchor);
        setContentOffset(clamped(contentOffset()));
        return;
    }
    Point offset = contentOffset();
    Point centre { (offset.x + anchor.x) / zoomScale_, (offset.y + anchor.y) / zoomScale_ };
    // The animated path turns the scale into the rect it would show around the visible centre.
    // Example: bounds 320×568 at scale 2 give a 160×284 rect.
    Rect rect(centre.x - s.width / scale / 2, centre.y - s.height / scale / 2, s.width / scale, s.height / scale);
    zoomToRect_animated(rect, true);
}

void ScrollView::zoomToRect_animated(const Rect& rect, bool animated)
{
    if (!zoomingView() || rect.width() <= 0 || rect.height() <= 0)
        return;
    Size s = bounds().size;
    // The scale is the one that fits the whole rect, the smaller of the two ratios, then clamped.
    double scale = std::clamp(std::min(s.width / rect.width(), s.height / rect.height()), minimumZoomScale_,
                              std::max(minimumZoomScale_, maximumZoomScale_));
    // Offset for the rectangle's centre at the bounds' centre, at the new scale.
    Point target { rect.midX() * scale - s.width / 2, rect.midY() * scale - s.height / 2 };
    // contentSize_ still holds the old scale, so the target is clamped against the size it will
    // have at the new scale.
    Size contentAtScale { contentSize_.width / zoomScale_ * scale, contentSize_.height / zoomScale_ * scale };
    Point max { std::max(-contentInset_.left, contentAtScale.width + contentInset_.right - s.width),
                std::max(-contentInset_.top, contentAtScale.height + contentInset_.bottom - s.height) };
    target = { std::clamp(target.x, -contentInset_.left, max.x), std::clamp(target.y, -contentInset_.top, max.y) };
    stopMotion();
    if (!animated) {
        // applyZoom's offset is replaced by the target, and the zoom end is reported at once.
        applyZoom(scale, { 0, 0 });
        setContentOffset(target);
        if (delegate_)
            delegate_->scrollViewDidEndZooming_withView_atScale(*this, zoomingView().get(), zoomScale_);
        return;
    }
    animationIsScroll_ = false;
    animateTo(target, scale, kAnimationDuration);
}

void ScrollView::handlePinch()
{
    auto view = zoomingView();
    if (!view)
        return;
    Point anchor = pinch_->locationInView(this);
    // locationInView gives bounds coordinates, which include the offset; applyZoom wants the point
    // relative to the visible top-left.
    anchor = { anchor.x - contentOffset().x, anchor.y - contentOffset().y };
    switch (pinch_->state()) {
    case GestureRecognizerState::Began:
        stopMotion();
        zooming_ = true;
        pinchStartScale_ = zoomScale_;
        if (delegate_)
            delegate_->scrollViewWillBeginZooming_withView(*this, view.get());
        [[fallthrough]];
    case GestureRecognizerState::Changed: {
        // The pinch's scale is relative to the zoom when it began.
        double scale = pinchStartScale_ * pinch_->scale();
        double max = std::max(minimumZoomScale_, maximumZoomScale_);
        if (!bouncesZoom_)
            scale = std::clamp(scale, minimumZoomScale_, max);
        else if (scale > max)
            scale = max * std::pow(scale / max, 0.5);
        else if (scale < minimumZoomScale_)
            scale = minimumZoomScale_ * std::pow(scale / minimumZoomScale_, 0.5);
        applyZoom(scale, anchor);
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        // zooming_ is cleared first so the spring-back's finishMotion reports the zoom end.
        zooming_ = false;
        double max = std::max(minimumZoomScale_, maximumZoomScale_);
        double rest = std::clamp(zoomScale_, minimumZoomScale_, max);
        if (rest != zoomScale_) {
            // Springs back to the scale allowed, about the same point.
            Point offset = contentOffset();
            Point contentPoint { (offset.x + anchor.x) / zoomScale_, (offset.y + anchor.y) / zoomScale_ };
            Size s = bounds().size;
            // A rect of the bounds' size at the rest scale, with the anchor's content point at the
            // anchor's place, keeps that point under the fingers as the zoom settles.
            zoomToRect_animated(Rect(contentPoint.x - anchor.x / rest, contentPoint.y - anchor.y / rest, s.width / rest,
                                     s.height / rest),
                                true);
            break;
        }
        // The offset snaps inside the edges without animation.
        setContentOffset(clamped(contentOffset()));
        if (delegate_)
            delegate_->scrollViewDidEndZooming_withView_atScale(*this, view.get(), zoomScale_);
        break;
    }
    default:
        break;
    }
}

// ---- Wheel

void ScrollView::scrollWithWheel(double dx, double dy)
{
    if (!scrollEnabled_)
        return;
    stopMotion();
    Point now = contentOffset();
    // A wheel moves the content directly, clamped, with no rubber band and no deceleration.
    setContentOffset(clamped({ now.x + dx, now.y + dy }));
}

void ScrollView::zoomWithWheel(double factor, Point anchorInContent)
{
    if (!zoomingView() || factor <= 0)
        return;
    stopMotion();
    double scale = std::clamp(zoomScale_ * factor, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    // The anchor is given in content coordinates and turned into a point relative to the visible
    // top-left, as applyZoom expects.
    Point anchor { anchorInContent.x - contentOffset().x, anchorInContent.y - contentOffset().y };
    applyZoom(scale, anchor);
    setContentOffset(clamped(contentOffset()));
    if (delegate_)
        delegate_->scrollViewDidEndZooming_withView_atScale(*this, zoomingView().get(), zoomScale_);
}

// ---- Indicators

void ScrollView::layoutSubviews()
{
    // Creating the recognizers here covers a scroll view whose setters were never called.
    setUp();
    updateIndicators();
}

void ScrollView::updateIndicators()
{
    Rect b = bounds();
    Rect area = b.insetBy(indicatorInsets_);
    auto place = [&](const std::shared_ptr<View>& indicator, bool shown, bool vertical) {
        if (!shown || (vertical ? !scrollsVertically() : !scrollsHorizontally())) {
            indicator->setHidden(true);
            return;
        }
        indicator->setHidden(false);
        // Example: bounds height 568, content 1136, offset 284 and no insets give a track of 568 −
        // 2·kIndicatorThickness, a length of half the track, and a fraction of 0.5.
        double visible = vertical ? b.height() : b.width();
        // The content is counted as at least the visible length, so the bar never exceeds the
        // track.
        double content = std::max(visible, vertical ? contentSize_.height : contentSize_.width);
        double track = (vertical ? area.height() : area.width()) - 2 * kIndicatorThickness;
        double length = std::max(2 * kIndicatorThickness, track * visible / content);
        double range = content - visible;
        double offset = vertical ? b.y() : b.x();
        double fraction = range > 0 ? std::clamp(offset / range, 0.0, 1.0) : 0;
        double along = kIndicatorThickness + (track - length) * fraction;
        if (vertical)
            indicator->setFrame({ area.maxX() - kIndicatorThickness - 1, area.y() + along, kIndicatorThickness, length });
        else
            indicator->setFrame({ area.x() + along, area.maxY() - kIndicatorThickness - 1, length, kIndicatorThickness });
        // The indicator is added on first show; after that it is brought above any content
        // subviews added later.
        if (indicator->superview().get() != this)
            addSubview(indicator);
        else if (subviews().back() != indicator)
            bringSubviewToFront(indicator);
    };
    place(horizontalIndicator_, showsHorizontal_, false);
    place(verticalIndicator_, showsVertical_, true);
}

void ScrollView::flashIndicators(bool visible)
{
    updateIndicators();
    for (const auto& indicator : { horizontalIndicator_, verticalIndicator_ }) {
        // Showing is immediate; hiding fades alpha to 0 through an animation that begins from the
        // current state.
        if (visible)
            indicator->setAlpha(1);
        else
            View::animateWithDuration(0.25, 0.3, AnimationOptionBeginFromCurrentState, [&] { indicator->setAlpha(0); }, nullptr);
    }
}

} // namespace pf
