/*
 * Builds and runs a full-screen photo dialog. On setup it creates a paging scroll view that uses
 * the browser as its delegate. On show it lays out, tiles the pages and slides the controls in
 * after a short delay. Every control action goes through setControlsHidden_withAnimation, which
 * moves the side bar and the thumbnail panel and restarts the 5 s hide timer. The side bar is
 * built lazily, holds the browser weakly, and runs the zoom, save, link and close actions. A save
 * decodes and writes on a serial queue, then shows a toast back on the main thread. Photo fetch
 * results come back as LMLPhotoDelegate calls that refresh the matching page and thumbnail.
 */
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"

#include "offerwall/SharedLibrary/LMLWebView.h"

#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLImageView.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLPhotoZoomingScrollView.h"
#include "offerwall/SharedLibrary/LMLSidebar.h"
#include "offerwall/SharedLibrary/LMLSidebarItem.h"
#include "offerwall/SharedLibrary/LMLViewerIcons.h"
#include "offerwall/SharedLibrary/LMLWebView.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PhotoAlbum.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kFlexibleSize = pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight;
// Flexible margins on every side keep the save toast centred when the bounds change.
constexpr unsigned kFlexibleMargins = pf::AutoresizingFlexibleLeftMargin | pf::AutoresizingFlexibleRightMargin
    | pf::AutoresizingFlexibleTopMargin | pf::AutoresizingFlexibleBottomMargin;

// Icon PNGs are decoded at scale 2; an icon without data gives a null image.
std::shared_ptr<pf::Image> viewerIcon(LMLViewerIcon icon)
{
    auto png = LMLViewerIcons::pngData(icon);
    return png ? pf::Image::imageWithData(*png, 2) : nullptr;
}

} // namespace

// The scroll view keeps a raw pointer to this as its delegate, so that pointer is cleared. The
// timers and the delayed calls keyed to this are then stopped so they cannot fire later.
LMLPhotoBrowserView::~LMLPhotoBrowserView()
{
    if (pagingScrollView_)
        pagingScrollView_->setDelegate(nullptr);
    if (controlVisibilityTimer_)
        controlVisibilityTimer_->invalidate();
    if (autoscrollTimer_)
        autoscrollTimer_->invalidate();
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
}

std::shared_ptr<LMLPhotoBrowserView> LMLPhotoBrowserView::initWithPhotos(std::vector<std::shared_ptr<LMLPhoto>> photos)
{
    return initWithFrame<LMLPhotoBrowserView>(lml_application_frame_bounds(), std::move(photos));
}

std::shared_ptr<LMLPhotoBrowserView> LMLPhotoBrowserView::init()
{
    return initWithFrame<LMLPhotoBrowserView>(lml_application_frame_bounds());
}

// Needs the browser to be owned by a shared_ptr, as every initWithFrame path here makes it.
std::shared_ptr<LMLPhotoBrowserView> LMLPhotoBrowserView::selfBrowser()
{
    return std::static_pointer_cast<LMLPhotoBrowserView>(shared_from_this());
}

void LMLPhotoBrowserView::_setup()
{
    LMLDialogView::_setup();
    _setupByPhotoBrowserView();
}

void LMLPhotoBrowserView::_setupByPhotoBrowserView()
{
    thumbTitle_ = kSlogan;
    thumbMovable_ = true;
    thumbInterchangeable_ = true;
    currentPageIndex_ = 0;
    // Starting hidden makes the first _showControls a real change, so the side bar slides in from
    // off screen.
    controlsHidden_ = true;
    controlsHiddenBeforeRotation_ = true;
    performingLayout_ = false;
    rotating_ = false;
    setBackgroundColor(pf::Color::black());

    pagingScrollView_ = std::make_shared<pf::ScrollView>(_frameForPagingScrollView());
    pagingScrollView_->setAutoresizingMask(kFlexibleSize);
    pagingScrollView_->setPagingEnabled(true);
    pagingScrollView_->setDelegate(this);
    pagingScrollView_->setShowsHorizontalScrollIndicator(false);
    pagingScrollView_->setShowsVerticalScrollIndicator(false);
    pagingScrollView_->setBackgroundColor(pf::Color::black());
    // Content size and offset are set before _tilePages, so tiling sees the page for
    // currentPageIndex_ in place.
    pagingScrollView_->setContentSize(_contentSizeForPagingScrollView());
    pagingScrollView_->setContentOffset(_contentOffsetForPageAtIndex(currentPageIndex_));
    addSubview(pagingScrollView_);
    _tilePages();
}

void LMLPhotoBrowserView::setTargetURL(const std::string& url)
{
    if (url == targetURL_)
        return;
    targetURL_ = url;
    // The action item exists only once the side bar has been built; building it reads targetURL_
    // itself.
    if (actionItem_)
        actionItem_->setEnabled(!targetURL_.empty());
}

std::shared_ptr<const pf::Data> LMLPhotoBrowserView::imageDataAtIndex(std::uint32_t index)
{
    if (index >= photos_.size())
        return nullptr;
    const auto& photo = photos_[index];
    if (auto data = photo->imageData())
        return data;
    // The browser is passed weakly, so a browser freed before the fetch ends hears nothing; if a
    // fetch is already running for this photo, the request is dropped.
    photo->obtainImageDataInBackgroundAndNotify(std::weak_ptr<LMLPhotoDelegate>(selfBrowser()));
    return nullptr;
}

void LMLPhotoBrowserView::setInitialPageIndex(std::uint32_t index)
{
    // An index past the photos falls back to the first; with 5 photos, index 7 selects 0.
    _setSelectedIndex(index < photos_.size() ? index : 0);
}

void LMLPhotoBrowserView::show(bool)
{
    // The argument is ignored.
    LMLDialogView::show(true);
}

// ---- Dialog hooks

void LMLPhotoBrowserView::_willShowInView(const std::shared_ptr<pf::View>& view)
{
    LMLDialogView::_willShowInView(view);
    // Layout comes first so that tiling and navigation work on the final frames.
    _performLayout();
    _tilePages();
    _updateNavigation();
    _didStartViewingPageAtIndex(currentPageIndex_);
}

void LMLPhotoBrowserView::_didShowInView(const std::shared_ptr<pf::View>& view)
{
    LMLDialogView::_didShowInView(view);
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    // The 0.1 s delay is keyed by "_showControls" on this, so the destructor's cancel removes it;
    // the weak pointer covers a browser freed before it fires.
    pf::DelayedPerform::performAfterDelay(this, "_showControls", kControlShowDelay, [weak] {
        if (auto browser = weak.lock())
            browser->_showControls();
    });
}

void LMLPhotoBrowserView::_deviceOrientationDidChange(const pf::Notification&)
{
    auto& app = pf::Application::sharedApplication();
    int o = int(app.statusBarOrientation());
    // A refused orientation leaves the state untouched.
    if (!_shouldRotateToOrientation(o))
        return;
    rotating_ = true;
    setOrientation(o);
    // The current visibility is saved, then the controls count as hidden. The side bar is removed
    // rather than animated away, so it is rebuilt with a frame that fits the new bounds when it is
    // next shown.
    controlsHiddenBeforeRotation_ = controlsHidden_;
    controlsHidden_ = true;
    _reloadThumbData();
    _removeSidebar();
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    pf::View::animateWithDuration(
        app.statusBarOrientationAnimationDuration(),
        [weak] {
            if (auto browser = weak.lock()) {
                browser->_sizeToFitOrientation(true);
                browser->_performLayout();
            }
        },
        [weak](bool) {
            if (auto browser = weak.lock()) {
                browser->rotating_ = false;
                // The flag is cleared before rotationDidStop, so any code that reads it sees the
                // rotation as finished.
                browser->rotationDidStop();
            }
        });
}

void LMLPhotoBrowserView::rotationDidStop()
{
    _showControlsAfterOrientationChangeIfNecessary();
}

// ---- Controls

void LMLPhotoBrowserView::setControlsHidden_withAnimation(bool hidden, int animation)
{
    // Both helpers decide which way to move by comparing the request with the old controlsHidden_,
    // so the flag may only change after they run.
    _setThumbViewHidden_withAnimation(hidden, animation);
    _setSidebarHidden_withAnimation(hidden, animation);
    controlsHidden_ = hidden;
    // Restarts the 5 s countdown, or only cancels it when the controls are now hidden.
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::cancelControlHiding()
{
    if (controlVisibilityTimer_) {
        controlVisibilityTimer_->invalidate();
        controlVisibilityTimer_.reset();
    }
}

void LMLPhotoBrowserView::hideControlsAfterDelay()
{
    // Every action cancels the pending hide first, so the controls stay up for 5 s after the last
    // tap.
    cancelControlHiding();
    if (controlsHidden_)
        return;
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    // A one-shot timer; the weak pointer lets a closed browser be freed before it fires.
    controlVisibilityTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kControlHideDelay, false, [weak](pf::Timer&) {
        if (auto browser = weak.lock())
            browser->_hideControls();
    });
}

void LMLPhotoBrowserView::toggleControls()
{
    setControlsHidden_withAnimation(!controlsHidden_, 2);
}

void LMLPhotoBrowserView::_showControls()
{
    setControlsHidden_withAnimation(false, 2);
}

void LMLPhotoBrowserView::_hideControls()
{
    setControlsHidden_withAnimation(true, 2);
}

void LMLPhotoBrowserView::_showControlsAfterOrientationChangeIfNecessary()
{
    if (controlsHiddenBeforeRotation_)
        return;
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    pf::DelayedPerform::performAfterDelay(this, "_showControls", kControlShowDelay, [weak] {
        if (auto browser = weak.lock())
            browser->_showControls();
    });
}

void LMLPhotoBrowserView::moveControl(const std::shared_ptr<pf::View>& control, bool hidden, int animation,
                                      pf::Rect target, std::function<void()> after)
{
    // Unhidden first so the animation can be seen; the requested hidden state is applied at the
    // end by finish.
    control->setHidden(false);
    std::weak_ptr<pf::View> weakControl = control;
    // finish sets the final state in all three modes. after runs even when the control has been
    // freed.
    auto finish = [weakControl, hidden, target, after = std::move(after)] {
        if (auto view = weakControl.lock()) {
            view->setHidden(hidden);
            view->setFrame(target);
            view->setAlpha(1.0);
        }
        if (after)
            after();
    };
    // Fade mode. When showing, the control jumps to the target and fades from 0 to 1. When hiding,
    // it fades from 1 to 0 where it stands, then finish moves it and sets alpha back to 1 while it
    // is hidden.
    if (animation == 1) {
        if (!hidden)
            control->setFrame(target);
        control->setAlpha(hidden ? 1.0 : 0.0);
        pf::View::animateWithDuration(
            kControlAnimationDuration,
            [weakControl, hidden] {
                if (auto view = weakControl.lock())
                    view->setAlpha(hidden ? 0.0 : 1.0);
            },
            [finish](bool) { finish(); });
    } else if (animation == 2) {
        // Slide mode animates only the frame.
        pf::View::animateWithDuration(
            kControlAnimationDuration,
            [weakControl, target] {
                if (auto view = weakControl.lock())
                    view->setFrame(target);
            },
            [finish](bool) { finish(); });
    } else {
        finish();
    }
}

// ---- Side bar

pf::Rect LMLPhotoBrowserView::_frameForSidebar() const
{
    double h = bounds().height();
    bool pad = LMLDeviceInfo::isPadUI();
    double width = pad ? 60 : 44;
    double length = pad ? 300 : 180;
    // The bar's bottom edge sits at mid-height, with its top at least 8 from the top. For a phone
    // with h 480, y is 240 − 180 = 60; with h 320, y is −20, so 8 is used.
    double y = h * 0.5 - length;
    // x is −width: the bar waits just off the left edge until it slides in.
    return { -width, y > 8 ? y : 8, width, length };
}

void LMLPhotoBrowserView::_createSidebarIfNecessary()
{
    if (sidebar_)
        return;
    sidebar_ = std::make_shared<LMLSidebar>(_frameForSidebar());
    sidebar_->setStyle(1);
    std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
    auto button = [&](LMLViewerIcon icon, void (LMLPhotoBrowserView::*action)(pf::Control&)) {
        return LMLSidebarItem::initWithImage_target_action(viewerIcon(icon), LMLSidebarItem::Action(weak, action));
    };
    auto space = [](int kind, double width) {
        auto item = LMLSidebarItem::initWithSystemItem_target_action(kind, {});
        item->setWidth(width);
        return item;
    };
    // The end spacing is 5% of the bar's height, at least 10; a 180-point bar gives 9, so 10 is
    // used, and a 300-point bar gives 15.
    double edge = std::max(10.0, sidebar_->frame().height() * 0.05);
    actionItem_ = button(LMLViewerIcon::Operation, &LMLPhotoBrowserView::_operationAction);
    actionItem_->setEnabled(!targetURL_.empty());
    sidebar_->setItems({
        space(LMLSidebarItem::kFixedSpace, edge),
        button(LMLViewerIcon::ZoomIn, &LMLPhotoBrowserView::_zoomInAction),
        space(LMLSidebarItem::kFlexibleSpace, 0),
        button(LMLViewerIcon::ZoomOut, &LMLPhotoBrowserView::_zoomOutAction),
        space(LMLSidebarItem::kFlexibleSpace, 0),
        button(LMLViewerIcon::Download, &LMLPhotoBrowserView::_downloadAction),
        space(LMLSidebarItem::kFlexibleSpace, 0),
        actionItem_,
        space(LMLSidebarItem::kFlexibleSpace, 0),
        button(LMLViewerIcon::Close, &LMLPhotoBrowserView::_closeAction),
        space(LMLSidebarItem::kFixedSpace, edge),
    });
    // Built hidden and off screen; _setSidebarHidden_withAnimation moves it in by one width.
    sidebar_->setHidden(true);
    addSubview(sidebar_);
}

void LMLPhotoBrowserView::_removeSidebar()
{
    if (!sidebar_)
        return;
    sidebar_->removeFromSuperview();
    sidebar_.reset();
}

void LMLPhotoBrowserView::_setSidebarHidden_withAnimation(bool hidden, int animation)
{
    if (!hidden)
        _createSidebarIfNecessary();
    if (!sidebar_)
        return;
    pf::Rect f = sidebar_->frame();
    pf::Rect target = f;
    // The bar moves by one width only on a real change, from −width to 0 when shown; asking for
    // the state it already has returns without moving.
    if (controlsHidden_ && !hidden)
        target.origin.x = f.origin.x + f.width();
    else if (!controlsHidden_ && hidden)
        target.origin.x = f.origin.x - f.width();
    else
        return;
    moveControl(sidebar_, hidden, animation, target, {});
}

// ---- Side-bar actions

void LMLPhotoBrowserView::_zoomInAction(pf::Control&)
{
    if (auto page = currentPage())
        page->setZoomScale_animated(std::min(page->maximumZoomScale(), page->zoomScale() * 1.5), true);
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::_zoomOutAction(pf::Control&)
{
    if (auto page = currentPage())
        page->setZoomScale_animated(std::max(page->minimumZoomScale(), page->zoomScale() / 1.5), true);
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::_downloadAction(pf::Control&)
{
    // When the data is not yet known, imageDataAtIndex starts a fetch and nothing is saved on this
    // tap.
    if (auto data = imageDataAtIndex(currentPageIndex_)) {
        std::weak_ptr<LMLPhotoBrowserView> weak = selfBrowser();
        // Decoding and writing stay off the main thread; the answer comes back to it.
        pf::DispatchQueue::createSerial("LMLPhotoBrowserView save")->async([data, weak] {
            std::optional<pf::Error> error;
            auto image = pf::Image::imageWithData(*data);
            if (image) {
                pf::Error failure;
                if (!pf::PhotoAlbum::saveImage(*image, &failure))
                    error = failure;
            } else {
                // Data that does not decode counts as a failed save, so the toast reports failure.
                error = pf::Error::make(pf::kCocoaErrorDomain, pf::PhotoAlbum::kEncodingFailedError,
                                        "The data is no picture.");
            }
            // The browser is held weakly, so one closed during the save shows no toast.
            pf::RunLoop::main().perform([weak, image, error] {
                if (auto browser = weak.lock())
                    browser->_image_didFinishSavingWithError_contextInfo(image, error);
            });
        });
    }
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::_operationAction(pf::Control&)
{
    if (!targetURL_.empty())
        openTargetURLInWebView(targetURL_);
    // Hiding is cancelled, not restarted, so the controls stay up while the web view is open.
    cancelControlHiding();
}

void LMLPhotoBrowserView::openTargetURLInWebView(const std::string& link)
{
    auto url = pf::URL::URLWithString(link);
    if (!url)
        return;
    auto browser = LMLWebView::init();
    browser->loadRequest(pf::URLRequest(*url));
    browser->show(true);
}

void LMLPhotoBrowserView::_closeAction(pf::Control&)
{
    hideWithAnimation(transition());
    hideControlsAfterDelay();
}

void LMLPhotoBrowserView::_image_didFinishSavingWithError_contextInfo(const std::shared_ptr<pf::Image>&,
                                                                      const std::optional<pf::Error>& error)
{
    bool pad = LMLDeviceInfo::isPadUI();
    double width = pad ? 120 : 90;
    double height = pad ? 80 : 50;
    double fontSize = pad ? 16 : 12;
    pf::Rect b = bounds();
    // The toast is centred; on a phone 320 points wide, x is (320 − 90) / 2 = 115.
    auto toast = std::make_shared<pf::View>(pf::Rect((b.width() - width) * 0.5, (b.height() - height) * 0.5, width, height));
    toast->setAutoresizingMask(kFlexibleMargins);
    toast->setBackgroundColor(pf::Color::black());
    toast->layer()->setCornerRadius(height * 0.15);
    toast->setAlpha(0.8);
    auto label = std::make_shared<pf::Label>(toast->bounds());
    label->setBackgroundColor(pf::Color::clear());
    label->setTextColor(pf::Color::white());
    label->setFont(pf::Font::boldSystemFontOfSize(fontSize));
    label->setTextAlignment(pf::TextAlignment::Center);
    label->setText(error ? kSaveFailedText : kSaveSucceededText);
    toast->addSubview(label);
    addSubview(toast);

    // The toast starts at 3× scale and shrinks to normal size over 0.3 s while the label fades in.
    // It is then faded out over 0.2 s after a 2 s wait and removed. The closures hold it strongly
    // until it is removed.
    toast->setTransform(pf::AffineTransform::makeScale(3.0, 3.0));
    label->setAlpha(0);
    pf::View::animateWithDuration(
        0.3,
        [toast, label] {
            toast->setTransform(pf::AffineTransform::identity());
            label->setAlpha(1.0);
        },
        [toast](bool) {
            // Posting to the main queue starts the fade-out after the first animation's completion
            // handler has returned.
            pf::DispatchQueue::main()->async([toast] {
                pf::View::animateWithDuration(
                    0.2, 2.0, pf::AnimationOptionNone, [toast] { toast->setAlpha(0); },
                    [toast](bool) { toast->removeFromSuperview(); });
            });
        });
}

// ---- Photos

void LMLPhotoBrowserView::photoDidFinishLoading(LMLPhoto& photo)
{
    // Photos are matched by object identity; a photo that is no longer in the browser is ignored.
    auto found = std::find_if(photos_.begin(), photos_.end(), [&](const auto& p) { return p.get() == &photo; });
    if (found == photos_.end())
        return;
    auto index = std::uint32_t(found - photos_.begin());
    // Only a page that is currently tiled is refreshed; others pick up the data when they are
    // configured.
    if (auto page = _pageDisplayedAtIndex(index))
        page->displayImage();
    if (auto thumb = _thumbViewForIndex(index)) {
        auto data = photo.imageData();
        // The data is set and the strip laid out again only when it has actually changed.
        if (thumb->imageData() != data) {
            thumb->setImageData(data);
            _layoutThumbViews();
        }
    }
}

void LMLPhotoBrowserView::photoDidFailToLoad(LMLPhoto& photo)
{
    auto found = std::find_if(photos_.begin(), photos_.end(), [&](const auto& p) { return p.get() == &photo; });
    if (found == photos_.end())
        return;
    auto index = std::uint32_t(found - photos_.begin());
    if (auto page = _pageDisplayedAtIndex(index))
        page->displayImageFailure();
    if (auto thumb = _thumbViewForIndex(index)) {
        // On failure the thumbnail still takes the photo's current data, which may be none, and
        // the strip is laid out again.
        thumb->setImageData(photo.imageData());
        _layoutThumbViews();
    }
}
