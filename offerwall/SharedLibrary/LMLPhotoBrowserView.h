#pragma once

#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/SharedLibrary/LMLPhoto.h"
#include "offerwall/SharedLibrary/LMLThumbImageView.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ScrollView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {
class Control;
class Image;
class Label;
class Timer;
}

class LMLPhotoZoomingScrollView;
class LMLSidebar;
class LMLSidebarItem;

// A full-screen dialog that pages through photos: one zoomable page per photo, swiped sideways,
// each with a 10-point black gap on either side; the data of the current photo and its two
// neighbours is fetched in the background. Over the pages, controls that hide themselves 5 s
// after the last action: a side bar on the left (zoom in, zoom out, save to the photo album, open
// the link, close) and, with two photos or more, a strip of thumbnails in a translucent panel at
// the bottom; the current thumbnail wears a white border. A thumbnail held half a second can be
// dragged along the strip to reorder the photos, the strip scrolling by itself near its ends.
//
// Made with initWithPhotos, init (no photos, over the application frame) or
// initWithFrame<LMLPhotoBrowserView>, shown with showWithAnimation. Timers and delayed calls hold it weakly: a closed browser is freed,
// and a photo fetch that ends after it is gone touches nothing. Main thread.
class LMLPhotoBrowserView : public LMLDialogView,
                            public pf::ScrollViewDelegate,
                            public LMLPhotoDelegate,
                            public LMLThumbImageViewDelegate {
public:
    static constexpr double kControlHideDelay = 5.0;
    static constexpr double kControlShowDelay = 0.1;
    static constexpr double kControlAnimationDuration = 0.3;
    static constexpr double kPageGap = 10;
    static constexpr double kAutoscrollInterval = 1.0 / 60;
    static constexpr double kAutoscrollMargin = 30;
    static constexpr double kThumbMargin = 12;
    static constexpr double kThumbTitleHeight = 18;
    static constexpr int kThumbTitleTag = 200;
    static constexpr const char* kSlogan = "路摩广告，点亮应用价值！";
    static constexpr const char* kSaveSucceededText = "图片保存成功";
    static constexpr const char* kSaveFailedText = "图片保存失败";

    explicit LMLPhotoBrowserView(const pf::Rect& frame, std::vector<std::shared_ptr<LMLPhoto>> photos = {})
        : LMLDialogView(frame), photos_(std::move(photos))
    {
    }
    ~LMLPhotoBrowserView() override;

    static std::shared_ptr<LMLPhotoBrowserView> initWithPhotos(std::vector<std::shared_ptr<LMLPhoto>> photos);
    // A browser without photos over the application frame (hides the dialog's zero-frame init).
    static std::shared_ptr<LMLPhotoBrowserView> init();
    void _setup() override;

    const std::vector<std::shared_ptr<LMLPhoto>>& photos() const { return photos_; }
    const std::string& targetURL() const { return targetURL_; }
    void setTargetURL(const std::string& url);
    // Whether the side bar (and the strip) show.
    bool isControlsShowing() const { return !controlsHidden_; }
    std::uint32_t currentPageIndex() const { return currentPageIndex_; }

    // The photo's data when known; else starts its fetch (reported to the browser) and answers none.
    std::shared_ptr<const pf::Data> imageDataAtIndex(std::uint32_t index);
    void setInitialPageIndex(std::uint32_t index);

    // Always shows animated (a fade).
    void show(bool animated) override;

    // ---- Controls (animation 0 at once, 1 fade, 2 slide)
    void setControlsHidden_withAnimation(bool hidden, int animation);
    void cancelControlHiding();
    void hideControlsAfterDelay();
    void toggleControls();
    void rotationDidStop();

    // ---- Parts, for tests and snapshots
    const std::shared_ptr<pf::ScrollView>& pagingScrollView() const { return pagingScrollView_; }
    // The page showing the index, if any.
    std::shared_ptr<LMLPhotoZoomingScrollView> _pageDisplayedAtIndex(std::uint32_t index) const;
    const std::vector<std::shared_ptr<LMLPhotoZoomingScrollView>>& visiblePages() const { return visiblePages_; }
    const std::shared_ptr<LMLSidebar>& sidebar() const { return sidebar_; }
    const std::shared_ptr<LMLSidebarItem>& actionItem() const { return actionItem_; }
    const std::shared_ptr<pf::ScrollView>& thumbScrollView() const { return thumbScrollView_; }
    const std::shared_ptr<pf::View>& slideUpView() const { return slideUpView_; }
    double autoscrollDistance() const { return autoscrollDistance_; }

    // ---- Paging geometry; a zero width gives the empty result.
    pf::Rect _frameForPagingScrollView() const;
    pf::Rect _frameForPageAtIndex(std::uint32_t index) const;
    pf::Size _contentSizeForPagingScrollView() const;
    pf::Point _contentOffsetForPageAtIndex(std::uint32_t index) const;
    pf::Rect _frameForSidebar() const;

    // ---- Thumbnail strip
    double _thumbHeight() const;
    // The view tag of the index's thumbnail: from the photo's serial number, negative, so that it
    // never equals an index or another view's tag; an index past the photos gives the index.
    int _tagForIndex(std::uint32_t index) const;
    std::shared_ptr<LMLThumbImageView> _thumbViewForIndex(std::uint32_t index) const;
    const std::string& thumbTitle() const { return thumbTitle_; }
    void setThumbTitle(const std::string& title);
    bool isThumbMovable() const { return thumbMovable_; }
    void setThumbMovable(bool movable) { thumbMovable_ = movable; }
    bool isThumbInterchangeable() const { return thumbInterchangeable_; }
    void setThumbInterchangeable(bool interchangeable) { thumbInterchangeable_ = interchangeable; }
    // Points a tick for a finger d points from the strip's edge (0 when the distance is not below 30).
    static double _autoscrollDistanceForProximityToEdge(double distance);

    // ---- Dialog hooks
    void _willShowInView(const std::shared_ptr<pf::View>& view) override;
    void _didShowInView(const std::shared_ptr<pf::View>& view) override;
    void _deviceOrientationDidChange(const pf::Notification& notification) override;

    // ---- Paging scroll view
    void scrollViewDidScroll(pf::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(pf::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(pf::ScrollView& scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(pf::ScrollView& scrollView) override;

    // ---- Photos
    void photoDidFinishLoading(LMLPhoto& photo) override;
    void photoDidFailToLoad(LMLPhoto& photo) override;

    // ---- Thumbnails
    void thumbImageViewWasTapped(LMLThumbImageView& thumb) override;
    void thumbImageViewStartedTracking(LMLThumbImageView& thumb) override;
    void thumbImageViewMoved(LMLThumbImageView& thumb) override;
    void thumbImageViewStoppedTracking(LMLThumbImageView& thumb) override;

    // ---- Side-bar actions
    void _zoomInAction(pf::Control& sender);
    void _zoomOutAction(pf::Control& sender);
    void _downloadAction(pf::Control& sender);
    void _operationAction(pf::Control& sender);
    void _closeAction(pf::Control& sender);
    // The album's answer: a toast saying whether the picture was saved.
    void _image_didFinishSavingWithError_contextInfo(const std::shared_ptr<pf::Image>& image,
                                                     const std::optional<pf::Error>& error);

    // ---- Paging
    void _jumpToPageAtIndex_animated(std::uint32_t index, bool animated);
    void _gotoPreviousPage();
    void _gotoNextPage();
    void _pickPhotoByIndex_animated(std::uint32_t index, bool animated);
    void _reloadThumbData();
    void _layoutThumbViews();
    void _updateNavigation();

private:
    std::shared_ptr<LMLPhotoBrowserView> selfBrowser();
    void _setupByPhotoBrowserView();
    void _showControls();
    void _hideControls();
    void _showControlsAfterOrientationChangeIfNecessary();
    void _reloadPhotos();
    void _performLayout();
    void _tilePages();
    bool _isDisplayingPageForIndex(std::uint32_t index) const;
    void _configurePage_forIndex(LMLPhotoZoomingScrollView& page, std::uint32_t index);
    std::shared_ptr<LMLPhotoZoomingScrollView> _dequeueRecycledPage();
    void _didStartViewingPageAtIndex(std::uint32_t index);
    void _setSelectedIndex(std::uint32_t index);
    void recycle(const std::shared_ptr<LMLPhotoZoomingScrollView>& page);
    std::shared_ptr<LMLPhotoZoomingScrollView> currentPage() const { return _pageDisplayedAtIndex(currentPageIndex_); }

    void _createSidebarIfNecessary();
    void _removeSidebar();
    void _setSidebarHidden_withAnimation(bool hidden, int animation);
    // Opens the link in the kit's in-app browser.
    void openTargetURLInWebView(const std::string& url);
    // Moves a control between shown and hidden (the side bar and the strip's panel share it).
    void moveControl(const std::shared_ptr<pf::View>& control, bool hidden, int animation, pf::Rect target,
                     std::function<void()> after);

    void _createThumbScrollViewIfNecessary();
    void _createSlideUpViewIfNecessary();
    void _setThumbViewHidden_withAnimation(bool hidden, int animation);
    void _maybeAutoscrollForThumb(LMLThumbImageView& thumb);
    void _legalizeAutoscrollDistance();
    void _autoscrollTimerFired(LMLThumbImageView& thumb);
    void stopAutoscroll();

    std::vector<std::shared_ptr<LMLPhoto>> photos_;
    std::shared_ptr<pf::ScrollView> pagingScrollView_;
    std::vector<std::shared_ptr<LMLPhotoZoomingScrollView>> visiblePages_, recycledPages_;
    std::uint32_t currentPageIndex_ = 0;
    std::string targetURL_;
    std::shared_ptr<LMLSidebarItem> actionItem_;
    std::shared_ptr<LMLSidebar> sidebar_;
    std::shared_ptr<pf::ScrollView> thumbScrollView_;
    std::shared_ptr<pf::View> slideUpView_;
    std::string thumbTitle_;
    bool thumbMovable_ = true;
    bool thumbInterchangeable_ = true;
    std::shared_ptr<pf::Timer> autoscrollTimer_;
    double autoscrollDistance_ = 0;
    bool controlsHidden_ = true;
    bool controlsHiddenBeforeRotation_ = true;
    std::shared_ptr<pf::Timer> controlVisibilityTimer_;
    bool performingLayout_ = false;
    bool rotating_ = false;
};
