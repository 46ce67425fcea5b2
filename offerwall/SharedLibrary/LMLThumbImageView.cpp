/*
 * Drives one thumbnail from its touches. touchesBegan stamps the time and the grab point and tells
 * the delegate tracking began. touchesMoved turns the gesture into a drag once its conditions
 * hold, then moves the frame with the finger. touchesEnded reports a tap or sends a dragged
 * thumbnail home, while touchesCancelled always sends it home. Each end path tells the delegate
 * that tracking stopped. The delegate is held weakly and looked up at each call.
 */
#include "offerwall/SharedLibrary/LMLThumbImageView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Touch.h"

namespace {

// With every margin flexible, the spinner keeps its size when the thumbnail resizes.
// layoutSubviews recentres it as well.
constexpr unsigned kFlexibleMargins = pf::AutoresizingFlexibleLeftMargin | pf::AutoresizingFlexibleRightMargin
    | pf::AutoresizingFlexibleTopMargin | pf::AutoresizingFlexibleBottomMargin;

} // namespace

LMLThumbImageView::LMLThumbImageView()
{
    setupByThumbImageView();
}

LMLThumbImageView::LMLThumbImageView(const pf::Rect& frame)
{
    setFrame(frame);
    setupByThumbImageView();
}

void LMLThumbImageView::setupByThumbImageView()
{
    setUserInteractionEnabled(true);
    setExclusiveTouch(true);
    spinner_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::WhiteLarge);
    spinner_->setHidesWhenStopped(true);
    spinner_->setAutoresizingMask(kFlexibleMargins);
    addSubview(spinner_);
}

void LMLThumbImageView::layoutSubviews()
{
    LMLImageView::layoutSubviews();
    spinner_->setCenter(lml_rect_center(bounds()));
}

void LMLThumbImageView::setSpinnerHidden(bool hidden)
{
    if (hidden)
        spinner_->stopAnimating();
    else
        spinner_->startAnimating();
}

void LMLThumbImageView::goHome()
{
    // The duration grows with the distance: 300 points away gives 0.3 + 0.1 = 0.4 s.
    float distance = lml_point_distance(frame().origin, home_.origin);
    float duration = distance * 0.001f + 0.1f;
    // The block holds the view weakly and a copy of home, so it does not keep a freed thumbnail
    // alive, and a later setHome does not change this move.
    auto weak = std::weak_ptr<pf::View>(shared_from_this());
    pf::Rect home = home_;
    pf::View::animateWithDuration(double(duration), [weak, home] {
        if (auto view = weak.lock())
            view->setFrame(home);
    });
}

void LMLThumbImageView::moveByOffset(pf::Point offset)
{
    pf::Rect f = frame();
    f.origin.x += offset.x;
    f.origin.y += offset.y;
    setFrame(f);
    if (auto receiver = delegate_.lock())
        receiver->thumbImageViewMoved(*this);
}

void LMLThumbImageView::touchesBegan(const pf::TouchSet& touches)
{
    touchStartTimestamp_ = pf::Clock::monotonic();
    if (!touches.empty())
        touchLocation_ = touches.front()->locationInView(this);
    if (auto receiver = delegate_.lock())
        receiver->thumbImageViewStartedTracking(*this);
}

void LMLThumbImageView::touchesMoved(const pf::TouchSet& touches)
{
    if (touches.empty())
        return;
    pf::Point l = touches.front()->locationInView(this);
    // While dragging, touchLocation_ stays the grab point in the view's own space, so each move
    // shifts the frame by how far the finger has left that point.
    if (dragging_) {
        moveByOffset({ l.x - touchLocation_.x, l.y - touchLocation_.y });
        return;
    }
    // All four must hold: movable, held past 0.5 s, the finger still inside, and more than 10
    // points from where it went down. Resetting the grab point keeps the first drag move from
    // jumping.
    if (movable_ && pf::Clock::monotonic() - touchStartTimestamp_ > kHoldBeforeDrag && bounds().containsPoint(l)
        && lml_point_distance(l, touchLocation_) > kDragStartDistance) {
        touchLocation_ = l;
        dragging_ = true;
    }
}

void LMLThumbImageView::touchesEnded(const pf::TouchSet& touches)
{
    // Holds the view while the delegate runs, in case the delegate removes the thumbnail.
    auto keep = shared_from_this();
    if (dragging_) {
        goHome();
        dragging_ = false;
    } else if (!touches.empty() && touches.front()->tapCount() == 1) {
        if (auto receiver = delegate_.lock())
            receiver->thumbImageViewWasTapped(*this);
    }
    if (auto receiver = delegate_.lock())
        receiver->thumbImageViewStoppedTracking(*this);
}

void LMLThumbImageView::touchesCancelled(const pf::TouchSet&)
{
    auto keep = shared_from_this();
    goHome();
    dragging_ = false;
    if (auto receiver = delegate_.lock())
        receiver->thumbImageViewStoppedTracking(*this);
}
