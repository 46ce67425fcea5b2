/*
 * Shows one photo of the browser as a zoomable page: a scroll view around an image view, with a
 * spinner while the photo's data is missing. The browser sets the parent and the index. setIndex
 * and displayImage then fetch the data through the parent's imageDataAtIndex, size the image view
 * to the picture and fit the zoom limits, and layoutSubviews keeps a small picture centred. The
 * page is its own scroll and gesture delegate: a single tap toggles the browser's controls, a
 * double tap zooms in two-fold or back out, and a two-finger tap halves the zoom. Every call into
 * the browser goes through a weak reference.
 */
#include "offerwall/SharedLibrary/LMLPhotoZoomingScrollView.h"

#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kFlexibleMargins = pf::AutoresizingFlexibleLeftMargin | pf::AutoresizingFlexibleRightMargin
    | pf::AutoresizingFlexibleTopMargin | pf::AutoresizingFlexibleBottomMargin;

} // namespace

// Without a frame, a page starts at the size of the application frame.
LMLPhotoZoomingScrollView::LMLPhotoZoomingScrollView() : LMLPhotoZoomingScrollView(lml_application_frame_bounds()) { }

LMLPhotoZoomingScrollView::LMLPhotoZoomingScrollView(const pf::Rect& frame) : pf::ScrollView(frame)
{
    setUpPage();
}

LMLPhotoZoomingScrollView::~LMLPhotoZoomingScrollView()
{
    // The scroll view and the three recognizers were given this page as their delegate, so they
    // are unhooked from it here.
    setDelegate(nullptr);
    for (const auto& tap : { singleTap_, doubleTap_, twoFingerTap_ })
        if (tap)
            tap->setDelegate(nullptr);
}

void LMLPhotoZoomingScrollView::setUpPage()
{
    imageView_ = std::make_shared<LMLImageView>();
    imageView_->setUserInteractionEnabled(true);
    imageView_->setContentMode(pf::ContentMode::Center);
    imageView_->setBackgroundColor(pf::Color::black());
    addSubview(imageView_);

    spinner_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::WhiteLarge);
    pf::Rect b = bounds();
    // The spinner is centred in the bounds it has at construction. Flexible margins keep it
    // centred on resize, and layoutSubviews recentres it while it shows.
    spinner_->setCenter({ std::floor(b.width() / 2), std::floor(b.height() / 2) });
    spinner_->setHidesWhenStopped(true);
    spinner_->setAutoresizingMask(kFlexibleMargins);
    addSubview(spinner_);

    setBackgroundColor(pf::Color::black());
    // The page is its own scroll delegate, which is how viewForZoomingInScrollView makes the image
    // view the one that zooms.
    setDelegate(this);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setDecelerationRate(kDecelerationRateFast);
    setCanCancelContentTouches(true);
    setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    _addGestures();
}

void LMLPhotoZoomingScrollView::_addGestures()
{
    auto doubleTap = std::make_shared<pf::TapGestureRecognizer>();
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->setNumberOfTouchesRequired(1);
    auto singleTap = std::make_shared<pf::TapGestureRecognizer>();
    singleTap->setNumberOfTapsRequired(1);
    singleTap->setNumberOfTouchesRequired(1);
    // A single tap waits for the double tap to fail, so a double tap zooms without also toggling
    // the controls.
    singleTap->requireGestureRecognizerToFail(doubleTap);
    auto twoFingerTap = std::make_shared<pf::TapGestureRecognizer>();
    twoFingerTap->setNumberOfTouchesRequired(2);
    singleTap_ = singleTap;
    doubleTap_ = doubleTap;
    twoFingerTap_ = twoFingerTap;

    for (const auto& tap : { singleTap_, doubleTap_, twoFingerTap_ }) {
        tap->setDelegate(this);
        addGestureRecognizer(tap);
    }
    // The actions are made in the constructor, before the page can hand out a weak reference to
    // itself: each reaches the page only while the page's lifetime token lives.
    auto action = [this](void (LMLPhotoZoomingScrollView::*handler)(pf::GestureRecognizer&)) {
        std::weak_ptr<const bool> alive = alive_;
        return [this, alive, handler](pf::GestureRecognizer& r) {
            if (alive.lock())
                (this->*handler)(r);
        };
    };
    singleTap_->addAction(action(&LMLPhotoZoomingScrollView::_handleSingleTap));
    doubleTap_->addAction(action(&LMLPhotoZoomingScrollView::_handleDoubleTap));
    twoFingerTap_->addAction(action(&LMLPhotoZoomingScrollView::_handleTwoFingerTap));
}

bool LMLPhotoZoomingScrollView::gestureRecognizerShouldBegin(pf::GestureRecognizer& recognizer)
{
    // This page's own three taps may always begin; any other recognizer is left to the scroll
    // view.
    if (&recognizer == singleTap_.get() || &recognizer == doubleTap_.get() || &recognizer == twoFingerTap_.get())
        return true;
    return pf::ScrollView::gestureRecognizerShouldBegin(recognizer);
}

void LMLPhotoZoomingScrollView::setIndex(std::uint32_t index)
{
    // kNotFound only empties the image view and leaves index_ as it was. displayImage loads only
    // into an empty image view, so this is what lets a reused page load its next photo.
    if (index == kNotFound) {
        imageView_->setImageData(nullptr);
        return;
    }
    index_ = index;
    displayImage();
}

void LMLPhotoZoomingScrollView::displayImage()
{
    if (index_ == kNotFound || imageView_->imageData())
        return;
    // Zoom goes back to 1 and the content is emptied before loading, so the image view's frame set
    // below is the picture's own size.
    setMaximumZoomScale(1.0);
    setMinimumZoomScale(1.0);
    setZoomScale(1.0);
    setContentSize({ 0, 0 });
    auto browser = parentPhotoBrowser_.lock();
    // With no browser, the page is treated as still loading.
    auto data = browser ? browser->imageDataAtIndex(index_) : nullptr;
    if (data) {
        spinner_->stopAnimating();
        imageView_->setImageData(data);
        imageView_->setHidden(false);
        pf::Size size = imageView_->image() ? imageView_->image()->size() : pf::Size { 0, 0 };
        imageView_->setFrame({ 0, 0, size.width, size.height });
        setContentSize(size);
        setMaxMinZoomScalesForCurrentBounds();
    } else {
        imageView_->setHidden(true);
        // Without data, the image view is hidden and the spinner runs.
        spinner_->startAnimating();
    }
    setNeedsLayout();
}

void LMLPhotoZoomingScrollView::displayImageFailure()
{
    // Only the spinner stops; the image view stays hidden.
    spinner_->stopAnimating();
}

void LMLPhotoZoomingScrollView::setMaxMinZoomScalesForCurrentBounds()
{
    setMaximumZoomScale(1.0);
    setMinimumZoomScale(1.0);
    // Zoom goes back to 1 first so that the frame read below is the picture's unscaled size. A
    // page with no image keeps all its scales at 1.
    setZoomScale(1.0);
    if (!imageView_->imageData())
        return;
    pf::Size boundsSize = bounds().size;
    pf::Size imageSize = imageView_->frame().size;
    // A picture without a size, or a page without one, keeps the scale of 1.
    if (imageSize.width <= 0 || imageSize.height <= 0 || boundsSize.width <= 0 || boundsSize.height <= 0)
        return;
    double xScale = boundsSize.width / imageSize.width;
    double yScale = boundsSize.height / imageSize.height;
    // The scale fits the whole picture. With bounds of 320 × 480, a 640 × 480 picture gives 0.5
    // and 1.0, so the minimum is 0.5. A 200 × 100 picture would scale up on both axes, so it keeps
    // 1 and small pictures are not enlarged.
    double minScale = std::min(xScale, yScale);
    if (xScale > 1.0 && yScale > 1.0)
        minScale = 1.0;
    // The maximum is kMaximumZoom divided by the screen scale, for example half of it on a 2×
    // screen.
    double maxScale = kMaximumZoom / pf::Screen::mainScreen().scale();
    setMaximumZoomScale(maxScale);
    setMinimumZoomScale(minScale);
    setZoomScale(minScale);
    // The frame moves to (0, 0) by its centre: the zoom's scale stays in the transform.
    pf::Rect f = imageView_->frame();
    imageView_->setCenter({ f.width() / 2, f.height() / 2 });
    setNeedsLayout();
}

void LMLPhotoZoomingScrollView::layoutSubviews()
{
    pf::Rect b = bounds();
    if (!spinner_->isHidden())
        spinner_->setCenter({ std::floor(b.width() / 2), std::floor(b.height() / 2) });
    pf::ScrollView::layoutSubviews();
    pf::Rect f = imageView_->frame();
    pf::Rect centred = f;
    // A picture narrower or shorter than the page is centred on that axis and is otherwise held at
    // 0. For example, a 320 × 240 image in 320 × 480 bounds gets y = 120.
    centred.origin.x = f.width() < b.width() ? std::floor((b.width() - f.width()) / 2) : 0;
    centred.origin.y = f.height() < b.height() ? std::floor((b.height() - f.height()) / 2) : 0;
    if (centred.origin.x != f.origin.x || centred.origin.y != f.origin.y)
        imageView_->setCenter(centred.center());
}

pf::Rect LMLPhotoZoomingScrollView::_zoomRectForScale_withCenter(double scale, pf::Point center) const
{
    if (!(scale > 0))
        return {};
    // The rect is the page's size divided by the scale, centred on the point. A 320 × 480 page at
    // scale 2 gives 160 × 240. A zero, negative or NaN scale gives an empty rect.
    double width = frame().width() / scale;
    double height = frame().height() / scale;
    return { center.x - width * 0.5, center.y - height * 0.5, width, height };
}

// ---- Taps

void LMLPhotoZoomingScrollView::_handleSingleTap(pf::GestureRecognizer& recognizer)
{
    if (recognizer.state() != pf::GestureRecognizerState::Ended)
        return;
    auto browser = parentPhotoBrowser_.lock();
    if (!browser)
        return;
    std::weak_ptr<LMLPhotoBrowserView> weak = browser;
    // The toggle is queued with no delay and with the browser as its target, so the double-tap
    // handler's cancel can drop it.
    pf::DelayedPerform::performAfterDelay(browser.get(), "toggleControls", 0.0, [weak] {
        if (auto target = weak.lock())
            target->toggleControls();
    });
}

void LMLPhotoZoomingScrollView::_handleDoubleTap(pf::GestureRecognizer& recognizer)
{
    auto browser = parentPhotoBrowser_.lock();
    if (browser)
        pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(browser.get());
    if (recognizer.state() != pf::GestureRecognizerState::Ended)
        return;
    // A zoomed-in page zooms back out to its minimum. At the minimum, it zooms to twice the
    // current scale, centred on the tap.
    if (zoomScale() > minimumZoomScale()) {
        setZoomScale_animated(minimumZoomScale(), true);
    } else {
        pf::Point p = recognizer.locationInView(imageView_.get());
        zoomToRect_animated(_zoomRectForScale_withCenter(zoomScale() * 2, p), true);
    }
    if (browser)
        browser->hideControlsAfterDelay();
}

void LMLPhotoZoomingScrollView::_handleTwoFingerTap(pf::GestureRecognizer& recognizer)
{
    // Only a zoomed-in page responds, zooming to half its current scale around the touch.
    if (zoomScale() <= minimumZoomScale())
        return;
    pf::Point p = recognizer.locationInView(imageView_.get());
    zoomToRect_animated(_zoomRectForScale_withCenter(zoomScale() * 0.5, p), true);
    if (auto browser = parentPhotoBrowser_.lock())
        browser->hideControlsAfterDelay();
}

// ---- Scroll delegate

std::shared_ptr<pf::View> LMLPhotoZoomingScrollView::viewForZoomingInScrollView(pf::ScrollView&)
{
    return imageView_;
}

void LMLPhotoZoomingScrollView::scrollViewWillBeginDragging(pf::ScrollView&)
{
    // The controls stay up while the page is dragged or zoomed, and the hide timer restarts when a
    // drag ends.
    if (auto browser = parentPhotoBrowser_.lock())
        browser->cancelControlHiding();
}

void LMLPhotoZoomingScrollView::scrollViewWillBeginZooming_withView(pf::ScrollView&, pf::View*)
{
    if (auto browser = parentPhotoBrowser_.lock())
        browser->cancelControlHiding();
}

void LMLPhotoZoomingScrollView::scrollViewDidEndDragging_willDecelerate(pf::ScrollView&, bool)
{
    if (auto browser = parentPhotoBrowser_.lock())
        browser->hideControlsAfterDelay();
}
