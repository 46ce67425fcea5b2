// The photo browser's thumbnail strip: building and laying it out, showing and hiding its panel,
// keeping the current thumbnail in view, reordering photos by dragging thumbnails, and scrolling
// the strip by itself while a thumbnail is held near one of its ends.

#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace {

// The match is on the exact dynamic type, so a view of any other type, including a subclass, is
// not treated as a thumbnail.
bool isThumb(const std::shared_ptr<pf::View>& view)
{
    if (!view)
        return false;
    const pf::View& shown = *view;
    return typeid(shown) == typeid(LMLThumbImageView);
}

} // namespace

double LMLPhotoBrowserView::_thumbHeight() const
{
    // The height is 15% of the screen height for the orientation, floored, with a minimum of 80. A
    // height of 1024 gives 153; 480 gives 72, so 80 is used.
    return std::max(80.0, std::floor(lml_screen_bounds_for_orientation().height() * 0.15));
}

int LMLPhotoBrowserView::_tagForIndex(std::uint32_t index) const
{
    // An index with no photo gets a non-negative tag, capped at INT_MAX, that no thumbnail
    // carries. Tags follow each photo's serial number rather than its position, so after photos_
    // is reordered a thumbnail is found under its photo's new index. Serial numbers past INT_MAX
    // wrap back to −1.
    if (index >= photos_.size())
        return index > std::uint32_t(INT_MAX) ? INT_MAX : int(index);
    // Serial numbers start at 1: the tags are −1, −2, ..., never an index and never 0.
    return -int(1 + (photos_[index]->serialNumber() - 1) % std::uint64_t(INT_MAX));
}

std::shared_ptr<LMLThumbImageView> LMLPhotoBrowserView::_thumbViewForIndex(std::uint32_t index) const
{
    if (index >= photos_.size() || !thumbScrollView_)
        return nullptr;
    // The result is null when the index is out of range, the strip is not built, or the tagged
    // view is not a thumbnail.
    auto view = thumbScrollView_->viewWithTag(_tagForIndex(index));
    if (!isThumb(view))
        return nullptr;
    return std::static_pointer_cast<LMLThumbImageView>(view);
}

void LMLPhotoBrowserView::setThumbTitle(const std::string& title)
{
    if (title == thumbTitle_)
        return;
    // The panel's label, if the panel exists, takes the new text.
    thumbTitle_ = title;
    if (slideUpView_)
        if (auto label = std::dynamic_pointer_cast<pf::Label>(slideUpView_->viewWithTag(kThumbTitleTag)))
            label->setText(thumbTitle_);
}

void LMLPhotoBrowserView::_createThumbScrollViewIfNecessary()
{
    if (thumbScrollView_)
        return;
    // The strip is the thumbnail height plus 18 points tall. Clipping is off so that a dragged
    // thumbnail can be drawn outside it.
    double t = _thumbHeight();
    thumbScrollView_ = std::make_shared<pf::ScrollView>(pf::Rect(0, 0, bounds().width(), t + 18));
    thumbScrollView_->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    thumbScrollView_->setCanCancelContentTouches(false);
    thumbScrollView_->setClipsToBounds(false);
    auto self = selfBrowser();
    // Each photo gets one thumbnail, tagged by its photo and given its index. A photo with no data
    // yet starts a background load, with the browser as the delegate to notify.
    for (std::uint32_t i = 0; i < photos_.size(); ++i) {
        auto thumb = std::make_shared<LMLThumbImageView>();
        thumb->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleTopMargin
                                   | pf::AutoresizingFlexibleHeight);
        thumb->setTag(_tagForIndex(i));
        thumb->setDelegate(std::weak_ptr<LMLThumbImageViewDelegate>(self));
        thumb->setIndex(i);
        thumb->setMovable(true);
        if (auto data = photos_[i]->imageData())
            thumb->setImageData(data);
        else
            photos_[i]->obtainImageDataInBackgroundAndNotify(std::weak_ptr<LMLPhotoDelegate>(self));
        thumbScrollView_->addSubview(thumb);
    }
    _layoutThumbViews();
}

void LMLPhotoBrowserView::_createSlideUpViewIfNecessary()
{
    // There is no panel for fewer than two photos. The panel is built once and kept until
    // _reloadThumbData.
    if (slideUpView_ || photos_.size() < 2)
        return;
    _createThumbScrollViewIfNecessary();
    pf::Rect b = bounds();
    double s = thumbScrollView_->frame().height();
    // The title label has no height when there is no title.
    double lh = thumbTitle_.empty() ? 0 : kThumbTitleHeight;
    auto label = std::make_shared<pf::Label>(pf::Rect(0, s, b.width(), lh));
    label->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleTopMargin);
    label->setTag(kThumbTitleTag);
    label->setBackgroundColor(pf::Color::clear());
    label->setTextColor(pf::Color::white());
    label->setFont(pf::Font::boldSystemFontOfSize(14));
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setText(thumbTitle_);
    // The panel starts just below the browser's bottom edge, hidden. Showing it slides it up by
    // its own height.
    slideUpView_ = std::make_shared<pf::View>(pf::Rect(b.minX(), b.maxY(), b.width(), s + lh));
    slideUpView_->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleTopMargin
                                      | pf::AutoresizingFlexibleHeight);
    slideUpView_->setBackgroundColor(pf::Color::black());
    slideUpView_->setOpaque(false);
    slideUpView_->setAlpha(0.75);
    slideUpView_->setHidden(true);
    addSubview(slideUpView_);
    slideUpView_->addSubview(thumbScrollView_);
    slideUpView_->addSubview(label);
}

void LMLPhotoBrowserView::_layoutThumbViews()
{
    if (!thumbScrollView_)
        return;
    double t = _thumbHeight();
    // Thumbnails run left to right, each t tall and as wide as its picture's shape needs: with t =
    // 80, a 400 × 300 picture is 106.67 wide. A thumbnail still loading is a square with its
    // spinner.
    double x = kThumbMargin;
    for (std::uint32_t i = 0; i < photos_.size(); ++i) {
        auto thumb = _thumbViewForIndex(i);
        if (!thumb)
            continue;
        pf::Size size { t, t };
        if (thumb->image()) {
            thumb->setSpinnerHidden(true);
            size = thumb->image()->size();
        } else {
            thumb->setSpinnerHidden(false);
        }
        // A picture without a height takes a square.
        double width = size.height > 0 ? t * size.width / size.height : t;
        pf::Rect f(x, kThumbMargin, width, t);
        thumb->setFrame(f);
        // The home frame is where a dragged thumbnail goes back to and what reordering shifts.
        thumb->setHome(f);
        x += f.width() + kThumbMargin;
    }
    double stripWidth = thumbScrollView_->frame().width();
    // x now includes a trailing margin, and any leftover width centres the row. With a 320-point
    // strip and x = 250, every thumbnail moves right by 35.
    double free = std::floor(stripWidth - x);
    if (free > 0) {
        for (const auto& view : thumbScrollView_->subviews()) {
            if (!isThumb(view))
                continue;
            auto thumb = std::static_pointer_cast<LMLThumbImageView>(view);
            pf::Rect f = thumb->frame();
            f.origin.x += free * 0.5;
            thumb->setFrame(f);
            thumb->setHome(f);
        }
    }
    // Content is never narrower than the strip.
    thumbScrollView_->setContentSize({ std::max(stripWidth, x), t });
    _setSelectedIndex(currentPageIndex_);
    // The current thumbnail is bordered from the start, not only once the selection changes.
    if (auto thumb = _thumbViewForIndex(currentPageIndex_)) {
        thumb->layer()->setBorderWidth(thumb->frame().height() * 0.035);
        thumb->layer()->setBorderColor(pf::Color::white());
    }
}

void LMLPhotoBrowserView::_updateNavigation()
{
    // Nothing scrolls while the controls are hidden; showing the panel calls this again when it
    // completes.
    if (controlsHidden_ || !thumbScrollView_)
        return;
    auto thumb = _thumbViewForIndex(currentPageIndex_);
    if (!thumb)
        return;
    double stripWidth = thumbScrollView_->frame().width();
    double m = thumbScrollView_->contentSize().width - stripWidth;
    // The current thumbnail's centre goes to the strip's centre, clamped to the content. With a
    // strip of 320 and content of 1000, midX 100 gives −60, which becomes 0; midX 900 gives 740,
    // which becomes 680.
    double x = thumb->frame().midX() - stripWidth * 0.5;
    x = std::min(std::max(x, 0.0), std::max(m, 0.0));
    thumbScrollView_->setContentOffset_animated({ x, 0 }, true);
}

void LMLPhotoBrowserView::_setThumbViewHidden_withAnimation(bool hidden, int animation)
{
    // Only showing builds the panel, so hiding one that was never built does nothing.
    if (!hidden)
        _createSlideUpViewIfNecessary();
    if (!slideUpView_)
        return;
    pf::Rect f = slideUpView_->frame();
    pf::Rect target = f;
    // controlsHidden_ is read as the panel's state before this change. A call that would not flip
    // that state returns without moving anything.
    if (controlsHidden_ && !hidden)
        target.origin.y = f.origin.y - f.height();
    else if (!controlsHidden_ && hidden)
        target.origin.y = f.origin.y + f.height();
    else
        return;
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    // Once the panel is in place, the strip recentres on the current thumbnail; the browser is
    // held weakly.
    moveControl(slideUpView_, hidden, animation, target, [weak] {
        if (auto browser = weak.lock())
            browser->_updateNavigation();
    });
}

void LMLPhotoBrowserView::_reloadThumbData()
{
    // Autoscroll stops first, since its timer steps the strip that is about to be dropped. Both
    // views are built again from photos_ the next time the panel is shown.
    stopAutoscroll();
    if (thumbScrollView_) {
        thumbScrollView_->removeFromSuperview();
        thumbScrollView_.reset();
    }
    if (slideUpView_) {
        slideUpView_->removeFromSuperview();
        slideUpView_.reset();
    }
    _pickPhotoByIndex_animated(currentPageIndex_, true);
}

// ---- Thumbnail callbacks

void LMLPhotoBrowserView::thumbImageViewWasTapped(LMLThumbImageView& thumb)
{
    // A tap picks that thumbnail's photo, using the cross-fade.
    _pickPhotoByIndex_animated(thumb.index(), true);
}

void LMLPhotoBrowserView::thumbImageViewStartedTracking(LMLThumbImageView& thumb)
{
    // The strip holds still while a thumbnail follows the finger (as a scroll view that may not
    // cancel its content's touches does once the content tracks them).
    if (thumbScrollView_) {
        // The thumbnail is raised so it draws above the ones it passes. The controls stay up while
        // it is held.
        thumbScrollView_->bringSubviewToFront(thumb.shared_from_this());
        thumbScrollView_->panGestureRecognizer()->setEnabled(false);
    }
    cancelControlHiding();
}

void LMLPhotoBrowserView::thumbImageViewStoppedTracking(LMLThumbImageView&)
{
    if (thumbScrollView_)
        thumbScrollView_->panGestureRecognizer()->setEnabled(true);
    // The strip can be panned again, and autoscroll ends with the drag.
    stopAutoscroll();
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::thumbImageViewMoved(LMLThumbImageView& thumb)
{
    _maybeAutoscrollForThumb(thumb);
    // Autoscroll is judged on every move. Reordering needs thumbMovable_ and needs the thumbnail
    // to overlap the strip's visible area.
    if (!thumbMovable_ || !thumbScrollView_ || !thumb.frame().intersects(thumbScrollView_->bounds()))
        return;
    const pf::Rect home = thumb.home();
    // A thumbnail at or left of its home is moving left. The thumbnails passed are those whose
    // centres lie between the touch point and the near edge of the home slot: [p.x, home.minX]
    // going left, [home.maxX, p.x] going right.
    bool left = thumb.frame().origin.x <= home.origin.x;
    pf::Point p = thumb.convertPoint_toView(thumb.touchLocation(), thumbScrollView_.get());
    double from = left ? p.x : home.maxX();
    double to = left ? home.minX() : p.x;

    std::vector<std::shared_ptr<LMLThumbImageView>> passed;
    for (const auto& view : thumbScrollView_->subviews()) {
        if (view.get() == &thumb || !isThumb(view))
            continue;
        double mid = view->frame().midX();
        if (mid >= from && mid <= to)
            passed.push_back(std::static_pointer_cast<LMLThumbImageView>(view));
    }

    // Each passed thumbnail steps the other way by the dragged thumbnail's width plus the margin,
    // animates home, and its index moves by one. The dragged thumbnail's home shifts by their
    // summed widths, and its index by their count. With A, B, C at 0, 1, 2, dragging C left past
    // B's centre sends B to 2 and C to 1.
    double slot = home.width() + kThumbMargin;
    double total = 0;
    bool moved = false;
    for (const auto& other : passed) {
        pf::Rect otherHome = other->home();
        otherHome.origin.x += left ? slot : -slot;
        other->setHome(otherHome);
        other->goHome();
        total += (other->frame().width() + kThumbMargin) * (left ? -1 : 1);
        std::uint32_t oldIndex = other->index();
        other->setIndex(left ? oldIndex + 1 : oldIndex - 1);
        // currentPageIndex_ follows the photo on screen. A passed thumbnail that was current
        // carries it; otherwise the dragged one does, if it was current.
        if (oldIndex == currentPageIndex_) {
            currentPageIndex_ = other->index();
            moved = true;
        }
    }
    std::uint32_t old = thumb.index();
    pf::Rect newHome = home;
    newHome.origin.x += total;
    thumb.setHome(newHome);
    if (total != 0) {
        auto count = std::uint32_t(passed.size());
        thumb.setIndex(left ? old - count : old + count);
        if (!moved && old == currentPageIndex_)
            currentPageIndex_ = thumb.index();
    }
    // Any index change moves the photo to its new place in photos_ (A, B, C becomes A, C, B) and
    // rebuilds the pages in the new order.
    if (thumb.index() != old) {
        auto photo = photos_[old];
        std::vector<std::shared_ptr<LMLPhoto>> reordered = photos_;
        reordered.erase(reordered.begin() + old);
        reordered.insert(reordered.begin() + thumb.index(), photo);
        photos_ = std::move(reordered);
        _reloadPhotos();
    }
}

// ---- Autoscroll

double LMLPhotoBrowserView::_autoscrollDistanceForProximityToEdge(double distance)
{
    // The step is zero at or beyond kAutoscrollMargin, and for NaN. Inside the margin it grows by
    // one point for each 5 points nearer the edge, rounded up: 12 points inside gives ceil(2.4) =
    // 3.
    if (!(distance < kAutoscrollMargin))
        return 0;
    return std::ceil((kAutoscrollMargin - distance) / 5.0);
}

void LMLPhotoBrowserView::_maybeAutoscrollForThumb(LMLThumbImageView& thumb)
{
    // The step is recomputed on each move. The left edge is checked first and gives a negative
    // step, which scrolls left.
    autoscrollDistance_ = 0;
    if (thumbScrollView_ && thumb.frame().intersects(thumbScrollView_->bounds())) {
        pf::Rect b = thumbScrollView_->bounds();
        pf::Point p = thumb.convertPoint_toView(thumb.touchLocation(), thumbScrollView_.get());
        double dl = p.x - b.minX();
        if (dl < kAutoscrollMargin) {
            autoscrollDistance_ = -_autoscrollDistanceForProximityToEdge(dl);
        } else {
            double dr = b.maxX() - p.x;
            if (dr < kAutoscrollMargin)
                autoscrollDistance_ = _autoscrollDistanceForProximityToEdge(dr);
        }
    }
    // Leaving the edge zones, or the strip, stops the timer.
    if (autoscrollDistance_ == 0) {
        stopAutoscroll();
        return;
    }
    // A running timer is kept. It reads autoscrollDistance_ on each tick, so later moves only
    // change the step.
    if (autoscrollTimer_)
        return;
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    std::weak_ptr<pf::View> weakThumb = thumb.shared_from_this();
    // The repeating timer holds the browser and the thumbnail weakly, and invalidates itself once
    // either one is gone.
    autoscrollTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kAutoscrollInterval, true, [weak, weakThumb](pf::Timer& timer) {
        auto browser = weak.lock();
        auto held = std::static_pointer_cast<LMLThumbImageView>(weakThumb.lock());
        if (!browser || !held) {
            timer.invalidate();
            return;
        }
        browser->_autoscrollTimerFired(*held);
    });
}

void LMLPhotoBrowserView::stopAutoscroll()
{
    if (autoscrollTimer_) {
        autoscrollTimer_->invalidate();
        autoscrollTimer_.reset();
    }
}

void LMLPhotoBrowserView::_legalizeAutoscrollDistance()
{
    // The step is clamped so the offset stays within 0 … content width − strip width. Offset 5
    // with step −8 becomes −5. With content 1000, strip 320 and offset 676, step 8 becomes 4. This
    // needs thumbScrollView_.
    double offset = thumbScrollView_->contentOffset().x;
    autoscrollDistance_ = std::max(autoscrollDistance_, -offset);
    autoscrollDistance_ = std::min(autoscrollDistance_,
                                   thumbScrollView_->contentSize().width - (thumbScrollView_->frame().width() + offset));
}

void LMLPhotoBrowserView::_autoscrollTimerFired(LMLThumbImageView& thumb)
{
    if (!thumbScrollView_)
        return;
    _legalizeAutoscrollDistance();
    // Each tick is one frame: the strip steps at once, so it moves by the whole distance a tick
    // (an animated scroll started anew every frame would barely leave its place).
    pf::Point offset = thumbScrollView_->contentOffset();
    thumbScrollView_->setContentOffset({ offset.x + autoscrollDistance_, offset.y });
    // The thumbnail moves by the same step, so it stays under the finger while the content slides
    // beneath it.
    thumb.moveByOffset({ autoscrollDistance_, 0 });
}
