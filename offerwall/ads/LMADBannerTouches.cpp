// The banner's touches: the dark cover, the click region, and the click-confirm mark with its
// titles, frames and 5-second hide.
#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Font.h"
#include "platform/ui/Touch.h"

#include <cmath>
#include <iterator>

// ---- Touches

void LMADBanner::layoutSubviews()
{
    // The cover is raised again on every layout, so a subview added or raised after it cannot end
    // up above it while it shows.
    if (conver_)
        bringSubviewToFront(conver_);
}

// The cover view is made only the first time it is shown. Each later call reuses it and just
// toggles `setHidden`.
void LMADBanner::setCoverHidden(bool hidden)
{
    if (!conver_) {
        // Hiding a cover that was never made needs no view, so none is created for it.
        if (hidden)
            return;
        // The cover spans the bounds and resizes with them. Its user interaction is off, so the
        // touches under it still reach the banner itself.
        conver_ = std::make_shared<pf::View>(bounds());
        conver_->setBackgroundColor(pf::Color::black());
        conver_->setAlpha(0.35);
        conver_->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
        conver_->setUserInteractionEnabled(false);
        addSubview(conver_);
    }
    // Frame and corner radius are reapplied on every call, because the bounds or
    // `contentCornerRadius` may have changed since the cover was made.
    conver_->setFrame(bounds());
    conver_->layer()->setCornerRadius(contentCornerRadius());
    conver_->setHidden(hidden);
    if (!hidden)
        bringSubviewToFront(conver_);
}

// The mark's hide timer is stopped while the finger is down. The next `_setConfirmClickHidden`,
// from the tap or from a cancel, arms it again.
void LMADBanner::touchesBegan(const pf::TouchSet&)
{
    setCoverHidden(false);
    cancelConfirmClickTimer();
    fingerDown_ = true;
    // New content turning in was not what the player aimed at.
    pressedDuringSwap_ = incoming_ != nullptr;
}

// Nothing is tracked while the finger moves: the tap is judged only by where the finger lifts.
void LMADBanner::touchesMoved(const pf::TouchSet&) { }

void LMADBanner::touchesEnded(const pf::TouchSet& touches)
{
    setCoverHidden(true);
    fingerDown_ = false;
    // `std::exchange` reads and clears `pressedDuringSwap_` in one step, so a press that began
    // during a swap swallows only its own lift. With an empty set the flag is not read and stays
    // as it was.
    if (!touches.empty() && !std::exchange(pressedDuringSwap_, false))
        endTap(touches.front()->locationInView(this));
    swapHeldContentWhenFree();
}

// A tap goes straight to `takeTap` when the banner can be clicked. Otherwise it is kept, with its
// point and time, only while a display report is awaited, no full-screen ad shows, and the point
// lies inside the bounds; any other tap is dropped.
void LMADBanner::endTap(pf::Point where)
{
    if (canBeClicked_) {
        takeTap(where);
        return;
    }
    // Content just swapped in, its display being reported: the tap waits for the report (a click
    // that runs, or a failed report, takes none).
    if (awaitingDisplay_ && !showingFullScreenAd_ && bounds().containsPoint(where))
        heldTap_ = HeldTap { where, pf::Clock::now() };
}

// There are three zones. In the direct click region the tap clicks, first hiding a showing mark
// with animation. Elsewhere inside the bounds it toggles the mark. Outside the bounds it hides the
// mark at once.
void LMADBanner::takeTap(pf::Point where)
{
    // The click runs after the hide animation, so it holds the banner weakly; a banner released
    // meanwhile does not click.
    std::weak_ptr<LMADBanner> weak = self();
    if (directClickRegion().containsPoint(where)) {
        if (!showingConfirmClick_) {
            _handleClickAction();
            return;
        }
        // The completion ignores its flag, so the click runs whether or not the hide actually
        // happened.
        _setConfirmClickHidden(true, true, [weak](bool) {
            if (auto banner = weak.lock())
                banner->_handleClickAction();
        });
    } else if (bounds().containsPoint(where)) {
        // If the mark is showing this passes (`true`, `false`), hiding it without the mark
        // animation. If it is hidden it passes (`false`, `true`), showing it animated.
        _setConfirmClickHidden(showingConfirmClick_, !showingConfirmClick_, nullptr);
    } else {
        _setConfirmClickHidden(true, false, nullptr);
    }
}

// A cancelled press takes no tap. It clears the swap flag and hides the mark without the mark
// animation.
void LMADBanner::touchesCancelled(const pf::TouchSet&)
{
    setCoverHidden(true);
    fingerDown_ = false;
    pressedDuringSwap_ = false;
    _setConfirmClickHidden(true, false, nullptr);
    swapHeldContentWhenFree();
}

// Without click data, or with `confirmClick` 0, the whole banner clicks. While a button-style mark
// shows, only the mark's frame clicks. Otherwise a bottom-right square sized by identifier clicks.
pf::Rect LMADBanner::directClickRegion() const
{
    const pf::Rect all = bounds();
    if (!forClickData_ || forClickData_->confirmClick == 0)
        return all;
    if (showingConfirmClick_ && confirmClickView_ && LMADBannerConfirmClickView::isStyleButton(confirmClickView_->style()))
        return markFrameForStyle(confirmClickView_->style());
    double side = 0;
    switch (contentSizeIdentifier()) {
    case 1:
        side = 50;
        break;
    case 2:
    case 4:
        side = 60;
        break;
    case 3:
        side = 80;
        break;
    case 5:
        side = 90;
        break;
    default: {
        // For example, a 320 x 50 banner gives w = min(96, 80) = 80 and h = min(15, 80) = 15, so
        // the region is {240, 35, 80, 15}.
        double w = std::fmin(0.3 * all.width(), 80), h = std::fmin(0.3 * all.height(), 80);
        return { all.maxX() - w, all.maxY() - h, w, h };
    }
    }
    // For example, identifier 3 on a 300 x 250 banner gives {220, 170, 80, 80}.
    return { all.maxX() - side, all.maxY() - side, side, side };
}

// Warping styles take the frame the internal view gives, or an empty rect without `internal_`. The
// other styles compute a frame from the banner size.
pf::Rect LMADBanner::markFrameForStyle(int style) const
{
    const double W = bounds().width(), H = bounds().height();
    if (LMADBannerConfirmClickView::isStyleWarping(style))
        return internal_ ? internal_->frameForMark() : pf::Rect();
    const int identifier = contentSizeIdentifier();
    if (identifier == 2 || identifier == 3) {
        // For example, W 300 and H 250 give w = 185, h = 50 and margin = 13, so the frame is {102,
        // 187, 185, 50}, set in from the bottom-right corner.
        double w = std::ceil(0.615 * W), h = std::ceil(0.2 * H), margin = std::ceil(0.05 * H);
        return { W - margin - w, H - margin - h, w, h };
    }
    // The box is centred vertically, and its right inset equals its top inset. For example, 320 x
    // 50 gives w = 124, h = 35 and top = 7.5, so the frame is {188.5, 7.5, 124, 35}.
    double w = std::ceil(0.385 * W), h = std::ceil(0.7 * H);
    double top = (H - h) / 2;
    return { W - top - w, top, w, h };
}

std::string LMADBanner::confirmClickTitle(int openType, bool warping, bool bar)
{
    struct Titles {
        int openType;
        const char *bar, *pane, *button;
    };
    static const Titles titles[] = {
        { 11, "点击右侧浏览网页", "点击右下角浏览网页", "点击浏览网页" },
        { 21, "点击右侧下载应用", "点击右下角下载应用", "AppStore应用下载" },
        { 31, "点击右侧浏览图片", "点击右下角浏览图片", "点击浏览图片" },
        { 32, "点击右侧观看视频", "点击右下角观看视频", "点击观看视频" },
        { 41, "点击右侧拨打电话", "点击右下角拨打电话", "点击拨打电话" },
        { 42, "点击右侧发送短信至", "点击右下角发送短信至", "点击发送短信" },
        { 43, "点击右侧查看商家位置", "点击右下角查看商家位置", "查看商家位置" },
        { 44, "点击右侧发送邮件至", "点击右下角发送邮件至", "点击发送邮件" },
        { 0, "点击右侧查看详情", "点击右下角查看详情", "点击查看详情" },
    };
    // The last row is taken in advance, so an `openType` that matches no row gets its titles. The
    // last row also matches `openType` 0 itself.
    const Titles* row = &titles[std::size(titles) - 1];
    for (const auto& candidate : titles)
        if (candidate.openType == openType) {
            row = &candidate;
            break;
        }
    // A non-warping mark gets the button title. A warping mark gets the bar title on bar sizes and
    // the pane title otherwise.
    return !warping ? row->button : bar ? row->bar : row->pane;
}

// ---- The click-confirm mark

void LMADBanner::_setConfirmClickHidden(bool hidden, bool markAnimated, MarkCompletion completion)
{
    if (hidden)
        hideConfirmClick(markAnimated, std::move(completion));
    else
        showConfirmClick(markAnimated, std::move(completion));
    // The timer is rearmed after every show or hide. A hide clears `showingConfirmClick_` only
    // when its fade ends, so a timer is armed here anyway, and that fade's completion cancels it.
    rearmConfirmClickTimer();
}

void LMADBanner::showConfirmClick(bool markAnimated, MarkCompletion completion)
{
    // The mark view is made once, hidden and at the back. Later calls reuse it.
    if (!confirmClickView_) {
        confirmClickView_ = std::make_shared<LMADBannerConfirmClickView>(bounds());
        confirmClickView_->setUserInteractionEnabled(false);
        confirmClickView_->setHidden(true);
        insertSubview_atIndex(confirmClickView_, 0);
    }
    // A mark that already shows is left as it is, and the completion hears `false`.
    if (showingConfirmClick_) {
        if (completion)
            completion(false);
        return;
    }
    showingConfirmClick_ = true;
    auto& mark = *confirmClickView_;
    mark.setFrame(bounds());
    mark.layer()->setCornerRadius(contentCornerRadius());
    mark.setClipsToBounds(true);
    mark.setHidden(false);
    bringSubviewToFront(confirmClickView_);

    const int identifier = contentSizeIdentifier();
    const bool bar = isBarSize(identifier);
    const unsigned confirm = forClickData_ ? forClickData_->confirmClick : 0;
    // Bit 0 of `confirmClick` picks button styles (0 on bar sizes, 1 otherwise) over warping
    // styles (2 or 3 on bar sizes by logo position, 4 otherwise).
    const bool button = (confirm & 1) != 0;
    if (button) {
        mark.setStyle(bar ? 0 : 1);
        mark.setMaskColor(pf::Color::rgba(0.05, 0.05, 0.05, 0.93));
        mark.setUnmaskColor(pf::Color::rgba(0.95, 0.95, 0.95, 1));
        mark.setIntersectantColor(pf::Color::rgba(0.85, 0.85, 0.85, 1));
        mark.setTitleColor(pf::Color::white(0.385, 1));
        mark.setSpotlightColor(pf::Color::white(0.0, 1));
    } else {
        if (bar) {
            double gap = internal_ ? std::ceil(internal_->logoGap() + 0.7 * internal_->logoWidth()) : 0;
            mark.setWarpingGap(gap);
            mark.setStyle(internal_ && internal_->logoPosition() == 1 ? 3 : 2);
        } else {
            // For example, a banner 250 high gets a gap of ceil(87.5) = 88.
            mark.setWarpingGap(std::ceil(0.35 * bounds().height()));
            mark.setStyle(4);
        }
        mark.setMaskColor(pf::Color::rgba(0.15, 0.15, 0.15, 0.85));
        mark.setUnmaskColor(pf::Color::rgba(0.94, 0.94, 0.94, 0.99));
        mark.setIntersectantColor(pf::Color::rgba(0, 179 / 255.0, 237 / 255.0, 1));
        mark.setTitleColor(pf::Color::white(0.5, 1));
        mark.setSpotlightColor(pf::Color::white(1.0, 1));
    }
    // The frame is taken after `setStyle`, because `markFrameForStyle` depends on the style just
    // chosen.
    mark.setMarkFrame(markFrameForStyle(mark.style()));
    mark.setMarkImageData(confirmMarkData_);
    mark.setTitle(confirmClickTitle(forClickData_ ? forClickData_->openType : 0, !button, bar));
    mark.setTitleFont(pf::Font::boldSystemFontOfSize(fittingFor(identifier).confirmTitleFont));
    std::weak_ptr<LMADBanner> weak = self();
    // The mark view's own completion is ignored. The caller's completion is told `true` either at
    // once or after the 0.2 s fade-in below.
    mark.showMarkView(markAnimated, [](bool) { });
    if (!markAnimated) {
        if (completion)
            completion(true);
        return;
    }
    auto view = confirmClickView_;
    view->setAlpha(0);
    // The fade-in's completion reaches the caller only while the banner still exists.
    pf::View::animateWithDuration(0.2, [view] { view->setAlpha(1); }, [weak, completion](bool) {
        if (weak.lock() && completion)
            completion(true);
    });
}

void LMADBanner::hideConfirmClick(bool markAnimated, MarkCompletion completion)
{
    // With nothing showing there is nothing to hide, and the completion hears `false` at once.
    if (!showingConfirmClick_ || !confirmClickView_) {
        if (completion)
            completion(false);
        return;
    }
    std::weak_ptr<LMADBanner> weak = self();
    auto view = confirmClickView_;
    // Both hide paths end here. The fade's completion resets the view and state, and only on the
    // animated path fades the internal mark image back in over 0.5 s.
    auto fadeOut = [weak, view, completion](double duration, bool restoreMark) {
        pf::View::animateWithDuration(duration, [view] { view->setAlpha(0); }, [weak, view, completion, restoreMark](bool) {
            auto banner = weak.lock();
            if (!banner)
                return;
            // Alpha goes back to 1 while the view is hidden, because an unanimated show sets no
            // alpha and would otherwise stay invisible.
            view->setAlpha(1);
            view->setHidden(true);
            banner->showingConfirmClick_ = false;
            banner->cancelConfirmClickTimer();
            if (restoreMark && banner->internal_ && banner->internal_->markImageView()) {
                auto markImage = banner->internal_->markImageView();
                markImage->setHidden(false);
                markImage->setAlpha(0);
                pf::View::animateWithDuration(0.5, [markImage] { markImage->setAlpha(1); });
            }
            if (completion)
                completion(true);
            // After the confirmed click has started: new content waits for its end.
            banner->swapHeldContentWhenFree();
        });
    };
    if (!markAnimated) {
        // The unanimated path skips `hideMarkView` and leaves the internal mark image as it is.
        fadeOut(0.2, false);
        return;
    }
    // The animated path first plays the mark's own hide. It then hides the internal mark image
    // during the 0.3 s fade, and the fade's completion restores it.
    view->hideMarkView(true, [weak, fadeOut](bool) {
        auto banner = weak.lock();
        if (!banner)
            return;
        if (banner->internal_ && banner->internal_->markImageView())
            banner->internal_->markImageView()->setHidden(true);
        fadeOut(0.3, true);
    });
}

void LMADBanner::cancelConfirmClickTimer()
{
    if (confirmClickVisibilityTimer_)
        confirmClickVisibilityTimer_->invalidate();
    // The pointer is reset even when no timer exists, so after this call no timer is held.
    confirmClickVisibilityTimer_.reset();
}

void LMADBanner::rearmConfirmClickTimer()
{
    cancelConfirmClickTimer();
    // Only a showing mark gets a timer; otherwise the call just cancels.
    if (!showingConfirmClick_)
        return;
    std::weak_ptr<LMADBanner> weak = self();
    confirmClickVisibilityTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kConfirmClickHideDelay, false, [weak](pf::Timer&) {
        if (auto banner = weak.lock()) {
            // The firing timer is dropped before the hide. Otherwise the rearm inside
            // `_setConfirmClickHidden` would invalidate the timer that is running.
            banner->confirmClickVisibilityTimer_.reset();
            banner->_setConfirmClickHidden(true, false, nullptr);
        }
    });
}
