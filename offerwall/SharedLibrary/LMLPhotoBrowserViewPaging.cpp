// The photo browser's pages: geometry, tiling, recycling, jumps and the paging scroll view's
// callbacks.

#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLPhotoZoomingScrollView.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>

namespace {

// floor(value) held to 0 ... count − 1 (count above 0) while still a floating-point number, so
// that no infinity or NaN becomes an index.
std::uint32_t clampedIndex(double value, std::size_t count)
{
    double index = std::floor(value);
    if (!(index > 0)) // NaN too
        return 0;
    // Both callers check for an empty list first, so count − 1 does not wrap. Comparing as doubles
    // keeps +infinity from reaching the cast.
    if (index >= double(count - 1))
        return std::uint32_t(count - 1);
    return std::uint32_t(index);
}

} // namespace

// ---- Geometry

pf::Rect LMLPhotoBrowserView::_frameForPagingScrollView() const
{
    // The paging view is kPageGap wider than the browser on each side. A page inset by kPageGap in
    // its slot therefore lines up with the browser's bounds, while neighbouring photos stay 2 ×
    // kPageGap apart.
    pf::Rect b = bounds();
    return { b.origin.x - kPageGap, b.origin.y, b.width() + 2 * kPageGap, b.height() };
}

pf::Rect LMLPhotoBrowserView::_frameForPageAtIndex(std::uint32_t index) const
{
    // Each slot is one paging-view width, and page k starts at k × width + kPageGap. A view too
    // narrow for both gaps gets an empty frame rather than a negative width.
    if (!pagingScrollView_)
        return {};
    pf::Rect b = pagingScrollView_->bounds();
    if (b.width() <= 2 * kPageGap)
        return {};
    return { b.width() * index + kPageGap, b.origin.y, b.width() - 2 * kPageGap, b.height() };
}

pf::Size LMLPhotoBrowserView::_contentSizeForPagingScrollView() const
{
    // There is one slot per photo: 5 photos in a 340-point view give 1700 points. The height
    // equals the bounds, which leaves no vertical room.
    if (!pagingScrollView_)
        return {};
    pf::Rect b = pagingScrollView_->bounds();
    return { b.width() * double(photos_.size()), b.height() };
}

pf::Point LMLPhotoBrowserView::_contentOffsetForPageAtIndex(std::uint32_t index) const
{
    if (!pagingScrollView_)
        return {};
    return { pagingScrollView_->bounds().width() * index, 0 };
}

// ---- Pages

void LMLPhotoBrowserView::_tilePages()
{
    if (!pagingScrollView_)
        return;
    // Pages handed to recycle() stay in visiblePages_ until this prune, which runs before the
    // early returns below. After it, _isDisplayingPageForIndex no longer finds them.
    for (const auto& page : recycledPages_)
        std::erase(visiblePages_, page);
    pf::Rect visible = pagingScrollView_->bounds();
    double w = visible.width();
    std::size_t n = photos_.size();
    if (n == 0 || !(w > 0))
        return;
    // A slot is tiled only when more than 20 points of it are in view. With w = 340 and minX =
    // 500, first = floor(520 / 340) = 1 and last = floor(819 / 340) = 2. At minX = 330, page 0's
    // last 10 points stay untiled.
    std::uint32_t first = clampedIndex((visible.minX() + 20) / w, n);
    std::uint32_t last = clampedIndex((visible.maxX() - 20 - 1) / w, n);
    auto self = selfBrowser();
    for (std::uint32_t index = first; index <= last; ++index) {
        if (_isDisplayingPageForIndex(index))
            continue;
        auto page = _dequeueRecycledPage();
        // A pooled page already had its parent set when it was built, so only a new page needs it.
        if (!page) {
            page = std::make_shared<LMLPhotoZoomingScrollView>();
            page->setParentPhotoBrowser(self);
        }
        _configurePage_forIndex(*page, index);
        visiblePages_.push_back(page);
        pagingScrollView_->addSubview(page);
    }
}

bool LMLPhotoBrowserView::_isDisplayingPageForIndex(std::uint32_t index) const
{
    return _pageDisplayedAtIndex(index) != nullptr;
}

std::shared_ptr<LMLPhotoZoomingScrollView> LMLPhotoBrowserView::_pageDisplayedAtIndex(std::uint32_t index) const
{
    for (const auto& page : visiblePages_)
        if (page->index() == index)
            return page;
    return nullptr;
}

void LMLPhotoBrowserView::_configurePage_forIndex(LMLPhotoZoomingScrollView& page, std::uint32_t index)
{
    // The frame is set before the index so that displayImage, reached through setIndex, fits the
    // zoom to this page's bounds.
    page.setFrame(_frameForPageAtIndex(index));
    page.setIndex(index);
    page.setNeedsLayout();
    page.setNeedsDisplay();
}

std::shared_ptr<LMLPhotoZoomingScrollView> LMLPhotoBrowserView::_dequeueRecycledPage()
{
    if (recycledPages_.empty())
        return nullptr;
    // Popping from the back means the most recently recycled page is reused first.
    auto page = recycledPages_.back();
    recycledPages_.pop_back();
    return page;
}

void LMLPhotoBrowserView::recycle(const std::shared_ptr<LMLPhotoZoomingScrollView>& page)
{
    // Alpha returns to 1 because a page faded out by a cross-fade ends up here. The find below
    // keeps a page from entering the pool twice.
    page->setAlpha(1.0);
    page->setIndex(LMLPhotoZoomingScrollView::kNotFound);
    page->removeFromSuperview();
    if (std::find(recycledPages_.begin(), recycledPages_.end(), page) == recycledPages_.end())
        recycledPages_.push_back(page);
}

void LMLPhotoBrowserView::_reloadPhotos()
{
    // std::exchange empties visiblePages_ before the walk. Every page goes to the pool, and the
    // slots are then rebuilt in the current photo order.
    for (const auto& page : std::exchange(visiblePages_, {})) {
        page->setIndex(LMLPhotoZoomingScrollView::kNotFound);
        page->removeFromSuperview();
        recycledPages_.push_back(page);
    }
    if (pagingScrollView_)
        pagingScrollView_->setContentSize(_contentSizeForPagingScrollView());
    // With animated false, this is a plain offset change to the current slot, which the tiling
    // below then fills.
    _jumpToPageAtIndex_animated(currentPageIndex_, false);
    _tilePages();
    _didStartViewingPageAtIndex(currentPageIndex_);
}

void LMLPhotoBrowserView::_performLayout()
{
    // While this is set, scrollViewDidScroll returns early, so the frame, size and offset changes
    // below cannot reselect a page from an in-between offset.
    performingLayout_ = true;
    std::uint32_t index = currentPageIndex_;
    pagingScrollView_->setFrame(_frameForPagingScrollView());
    pagingScrollView_->setContentSize(_contentSizeForPagingScrollView());
    for (const auto& page : visiblePages_) {
        // Each shown page moves to its slot for the new width, and its zoom limits are refitted to
        // the new size.
        page->setFrame(_frameForPageAtIndex(page->index()));
        page->setMaxMinZoomScalesForCurrentBounds();
    }
    pagingScrollView_->setContentOffset(_contentOffsetForPageAtIndex(index));
    _setSelectedIndex(index);
    performingLayout_ = false;
}

void LMLPhotoBrowserView::_didStartViewingPageAtIndex(std::uint32_t index)
{
    std::size_t n = photos_.size();
    if (index >= n)
        return;
    std::weak_ptr<LMLPhotoDelegate> delegate = selfBrowser();
    // Both neighbours are asked before the current photo. At the first or last index only one
    // neighbour exists.
    if (index > 0)
        photos_[index - 1]->obtainImageDataInBackgroundAndNotify(delegate);
    if (index + 1 < n)
        photos_[index + 1]->obtainImageDataInBackgroundAndNotify(delegate);
    photos_[index]->obtainImageDataInBackgroundAndNotify(delegate);
}

void LMLPhotoBrowserView::_jumpToPageAtIndex_animated(std::uint32_t index, bool animated)
{
    // _gotoNextPage on the last photo lands here, and only the hide timer restarts.
    if (index >= photos_.size()) {
        hideControlsAfterDelay();
        return;
    }
    // An animated jump to the same page scrolls it back to the rest position of its slot.
    if (!animated || index == currentPageIndex_) {
        pagingScrollView_->setContentOffset_animated({ _frameForPageAtIndex(index).origin.x - kPageGap, 0 }, animated);
    } else {
        // A cross-fade from the photo shown now to the new one, in place of a long scroll.
        auto fading = _dequeueRecycledPage();
        if (!fading)
            fading = std::make_shared<LMLPhotoZoomingScrollView>();
        fading->setParentPhotoBrowser(selfBrowser());
        // The spare page shows the photo at currentPageIndex_ as it was before the jump. This is
        // why _pickPhotoByIndex_animated changes the selection only afterwards.
        fading->setIndex(currentPageIndex_);
        fading->displayImage();
        pagingScrollView_->setContentOffset(_contentOffsetForPageAtIndex(index));
        // The spare takes the frame of whatever currentPage() returns after the offset change.
        // Laid over that page, it fades from 1 to 0 while the page fades in from 0.
        if (auto shown = currentPage()) {
            fading->setFrame(shown->frame());
            fading->displayImage();
            fading->setMaxMinZoomScalesForCurrentBounds();
            pagingScrollView_->addSubview(fading);
            fading->setAlpha(1.0);
            shown->setAlpha(0);
            std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
            std::weak_ptr<LMLPhotoZoomingScrollView> weakShown = shown;
            // The animation holds the spare page strongly until its completion hands it back to
            // the pool; the browser is held weakly.
            pf::View::animateWithDuration(
                kControlAnimationDuration,
                [fading, weakShown] {
                    fading->setAlpha(0);
                    if (auto page = weakShown.lock())
                        page->setAlpha(1.0);
                },
                [weak, fading](bool) {
                    if (auto browser = weak.lock())
                        browser->recycle(fading);
                });
        } else {
            recycle(fading);
        }
    }
    _updateNavigation();
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::_gotoPreviousPage()
{
    // This guard keeps the unsigned index from wrapping below 0.
    if (currentPageIndex_ > 0)
        _jumpToPageAtIndex_animated(currentPageIndex_ - 1, true);
}

void LMLPhotoBrowserView::_gotoNextPage()
{
    _jumpToPageAtIndex_animated(currentPageIndex_ + 1, true);
}

void LMLPhotoBrowserView::_pickPhotoByIndex_animated(std::uint32_t index, bool animated)
{
    _jumpToPageAtIndex_animated(index, animated);
    _setSelectedIndex(index);
}

void LMLPhotoBrowserView::_setSelectedIndex(std::uint32_t index)
{
    // An unchanged index returns at once, so the borders are not redrawn.
    if (index == currentPageIndex_)
        return;
    // The page being left zooms back out to its minimum before the index changes.
    if (auto page = currentPage())
        page->setZoomScale_animated(page->minimumZoomScale(), true);
    if (auto thumb = _thumbViewForIndex(currentPageIndex_))
        thumb->layer()->setBorderWidth(0);
    currentPageIndex_ = index;
    if (auto thumb = _thumbViewForIndex(currentPageIndex_)) {
        // The border is 3.5% of the thumbnail's height, which is 2.8 points on an 80-point
        // thumbnail.
        thumb->layer()->setBorderWidth(thumb->frame().height() * 0.035);
        thumb->layer()->setBorderColor(pf::Color::white());
    }
}

// ---- Paging scroll view

void LMLPhotoBrowserView::scrollViewDidScroll(pf::ScrollView& scrollView)
{
    // Offsets changed during layout or rotation, and scrolls of any other scroll view, are
    // ignored.
    if (performingLayout_ || rotating_ || &scrollView != pagingScrollView_.get())
        return;
    _tilePages();
    pf::Rect visible = pagingScrollView_->bounds();
    if (photos_.empty() || !(visible.width() > 0))
        return;
    // The page whose slot holds the view's centre is current. With w = 340, offset 500 gives midX
    // 670, which is page 1; offset 520 gives 690, which is page 2.
    std::uint32_t index = clampedIndex(visible.midX() / visible.width(), photos_.size());
    std::uint32_t previous = currentPageIndex_;
    _setSelectedIndex(index);
    // Prefetching runs only when the current page actually changes.
    if (currentPageIndex_ != previous)
        _didStartViewingPageAtIndex(index);
}

void LMLPhotoBrowserView::scrollViewWillBeginDragging(pf::ScrollView&)
{
    setControlsHidden_withAnimation(true, 1);
}

void LMLPhotoBrowserView::scrollViewDidEndDragging_willDecelerate(pf::ScrollView&, bool)
{
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::scrollViewDidEndDecelerating(pf::ScrollView&)
{
    // When deceleration ends, the thumbnail strip recentres on the new current thumbnail.
    _updateNavigation();
}
