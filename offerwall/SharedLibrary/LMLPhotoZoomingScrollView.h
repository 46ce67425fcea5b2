#pragma once

#include "platform/ui/ScrollView.h"

#include <cstdint>
#include <memory>

namespace pf {
class ActivityIndicatorView;
}

class LMLImageView;
class LMLPhotoBrowserView;

// One page of the photo browser: a photo that zooms between the scale that fits it into the page
// (a small one is not enlarged) and 4 ÷ the screen's scale, centred while smaller than the page, a
// spinner while its data is on its way. A single tap toggles the browser's controls (once no double
// tap follows); a double tap zooms ×2 about the tap, or back out; a two-finger tap zooms out by
// half. The browser is not retained. Main thread.
class LMLPhotoZoomingScrollView : public pf::ScrollView, public pf::ScrollViewDelegate {
public:
    // The index of a page waiting to be used again.
    static constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;
    static constexpr double kMaximumZoom = 4.0;

    // Over the application frame.
    LMLPhotoZoomingScrollView();
    explicit LMLPhotoZoomingScrollView(const pf::Rect& frame);
    ~LMLPhotoZoomingScrollView() override;

    std::uint32_t index() const { return index_; }
    // kNotFound clears the picture (and keeps the index); any other index is kept and shown.
    void setIndex(std::uint32_t index);
    std::shared_ptr<LMLPhotoBrowserView> parentPhotoBrowser() const { return parentPhotoBrowser_.lock(); }
    void setParentPhotoBrowser(std::weak_ptr<LMLPhotoBrowserView> browser) { parentPhotoBrowser_ = std::move(browser); }
    const std::shared_ptr<LMLImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<pf::ActivityIndicatorView>& spinner() const { return spinner_; }

    void displayImage();
    void displayImageFailure();
    void setMaxMinZoomScalesForCurrentBounds();
    void layoutSubviews() override;

    // ---- Scroll delegate (of itself)
    std::shared_ptr<pf::View> viewForZoomingInScrollView(pf::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(pf::ScrollView& scrollView) override;
    void scrollViewWillBeginZooming_withView(pf::ScrollView& scrollView, pf::View* view) override;
    void scrollViewDidEndDragging_willDecelerate(pf::ScrollView& scrollView, bool decelerate) override;
    // Its taps always may begin; its pan and pinch as any scroll view's.
    bool gestureRecognizerShouldBegin(pf::GestureRecognizer& recognizer) override;

    // The rectangle to zoom to for a scale about a centre; the empty rectangle for a scale of 0.
    pf::Rect _zoomRectForScale_withCenter(double scale, pf::Point center) const;

private:
    void setUpPage();
    void _addGestures();
    void _handleSingleTap(pf::GestureRecognizer& recognizer);
    void _handleDoubleTap(pf::GestureRecognizer& recognizer);
    void _handleTwoFingerTap(pf::GestureRecognizer& recognizer);

    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    std::shared_ptr<pf::GestureRecognizer> singleTap_, doubleTap_, twoFingerTap_;
    std::shared_ptr<LMLImageView> imageView_;
    std::shared_ptr<pf::ActivityIndicatorView> spinner_;
    std::uint32_t index_ = kNotFound;
    std::weak_ptr<LMLPhotoBrowserView> parentPhotoBrowser_;
};
