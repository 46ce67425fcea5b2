/*
 * Builds a full-screen dialog that shows either a map with one pinned place or a zoomable picture,
 * picked by model_ when one of the three init functions runs. Each init function sets the mode and
 * its data, then _setupByMapView builds both the map and the picture's scroll view, image view and
 * spinner, and attaches the tap recognisers to the view of that mode; layoutSubviews later adds
 * only that view. Taps, the side bar's buttons and timers drive the controls through
 * _setControlsHidden, which slides the bar and restarts the auto-hide timer. Timer, animation and
 * download blocks capture the viewer weakly and do nothing once it is gone.
 */
#include "offerwall/SharedLibrary/LMLMapView.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/LMLSidebar.h"
#include "offerwall/SharedLibrary/LMLViewerIcons.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>
#include <utility>

namespace {

// The 36-pixel icons are drawn for a screen of two pixels a point: 18 points, within the buttons
// of the phone's bar (20 points) and the pad's (30).
std::shared_ptr<pf::Image> iconImage(LMLViewerIcon icon)
{
    // No data gives a null image instead of a decode attempt.
    auto data = LMLViewerIcons::pngData(icon);
    return data ? pf::Image::imageWithData(*data, 2) : nullptr;
}

} // namespace

// ---- Making

std::shared_ptr<LMLMapView> LMLMapView::initWithCoordinate_title_subtitle(pf::Coordinate2D center, const std::string& title,
                                                                          const std::string& subtitle)
{
    // model_ must be set before _setupByMapView, because _addGestures picks the map or the scroll
    // view by it; the setup runs here and not in the constructor because self() calls
    // shared_from_this, which needs a shared_ptr that already owns the viewer.
    auto viewer = LMLDialogView::initWithFrame<LMLMapView>(lml_application_frame_bounds());
    viewer->model_ = kModeMap;
    viewer->center_ = center;
    viewer->annotationTitle_ = title;
    viewer->annotationSubtitle_ = subtitle;
    viewer->_setupByMapView();
    // gotoCenterLocation reads center_ and the title fields for its pin, so those are assigned
    // first.
    viewer->gotoCenterLocation(center);
    return viewer;
}

std::shared_ptr<LMLMapView> LMLMapView::initWithImage(std::shared_ptr<pf::Image> image)
{
    auto viewer = LMLDialogView::initWithFrame<LMLMapView>(lml_application_frame_bounds());
    viewer->model_ = kModeImage;
    viewer->image_ = std::move(image);
    viewer->_setupByMapView();
    // A given picture is sized at once; layoutSubviews sizes it again after the next show.
    viewer->_adjustImageSize();
    return viewer;
}

std::shared_ptr<LMLMapView> LMLMapView::initWithImageURL(const pf::URL& url)
{
    auto viewer = LMLDialogView::initWithFrame<LMLMapView>(lml_application_frame_bounds());
    viewer->model_ = kModeImage;
    viewer->imageURL_ = url;
    viewer->_setupByMapView();
    // The spinner turns until _showImage stops it, once the download has come back.
    viewer->_downloadImageFromURL(url);
    viewer->spinner_->startAnimating();
    return viewer;
}

LMLMapView::~LMLMapView()
{
    // Invalidating the auto-hide and delayed-show timers keeps them from firing for a viewer being
    // destroyed.
    for (auto* timer : { &controlVisibilityTimer_, &showControlsTimer_ })
        if (*timer)
            (*timer)->invalidate();
    // The scroll view and the recognisers hold their delegate by plain pointer.
    if (imageScrollView_)
        imageScrollView_->setDelegate(nullptr);
    for (const auto& recognizer : recognizers_)
        recognizer->setDelegate(nullptr);
}

std::shared_ptr<LMLMapView> LMLMapView::self()
{
    // Valid only once a shared_ptr owns the viewer, which each init function ensures before any
    // setup runs.
    return std::static_pointer_cast<LMLMapView>(shared_from_this());
}

void LMLMapView::_setupByMapView()
{
    // The side bar starts hidden off the left edge; its first appearance comes from the timer set
    // in _didShowInView.
    controlsHidden_ = true;
    controlsHiddenBeforeRotation_ = true;
    const pf::Rect r = lml_application_frame_bounds();
    const unsigned flexibleSize = pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight;

    // The map and the picture's views are built in either mode; only the one for model_ is added,
    // in layoutSubviews.
    mapView_ = pf::MapView::initWithFrame(r);
    mapView_->setAutoresizingMask(flexibleSize);
    // The map holds its delegate weakly, so unlike the scroll view and the recognisers it needs no
    // clearing in the destructor.
    mapView_->setDelegate(std::weak_ptr<pf::MapViewDelegate>(self()));
    mapView_->setMapType(pf::MapType::Standard);

    imageScrollView_ = std::make_shared<pf::ScrollView>(r);
    imageScrollView_->setAutoresizingMask(flexibleSize);
    imageScrollView_->setBackgroundColor(pf::Color::black());
    imageScrollView_->setDelegate(this);
    imageScrollView_->setScrollsToTop(true);
    imageScrollView_->setScrollEnabled(true);
    imageScrollView_->setBouncesZoom(true);
    imageScrollView_->setCanCancelContentTouches(true);

    imageView_ = std::make_shared<pf::ImageView>(r);
    imageView_->setAutoresizingMask(flexibleSize);
    // image_ is still null here in URL mode; the download sets it later.
    imageView_->setImage(image_);
    imageScrollView_->addSubview(imageView_);

    spinner_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::White);
    spinner_->setAutoresizingMask(pf::AutoresizingFlexibleLeftMargin | pf::AutoresizingFlexibleRightMargin |
                                  pf::AutoresizingFlexibleTopMargin | pf::AutoresizingFlexibleBottomMargin);
    spinner_->setCenter(lml_rect_half_size(imageScrollView_->frame()));
    spinner_->setHidesWhenStopped(true);
    imageScrollView_->addSubview(spinner_);

    _addGestures();
}

// ---- The picture

void LMLMapView::setMapImage(std::shared_ptr<pf::Image> image)
{
    if (!image)
        return;
    image_ = std::move(image);
    imageView_->setImage(image_);
}

void LMLMapView::_adjustImageSize()
{
    if (!image_)
        return;
    const pf::Size frame = imageScrollView_->frame().size;
    const pf::Size picture = image_->size();
    const double W = frame.width, H = frame.height, w = picture.width, h = picture.height;
    // A picture or a view without area fits to nothing (no ratio of zeros is taken).
    pf::Size size;
    // Fits the picture inside the view at its own ratio: a 1000×500 picture in a 320×480 view has
    // ratio 2 against 0.67, so it gets the full width of 320 and a height of 320·500/1000 = 160.
    if (W > 0 && H > 0 && w > 0 && h > 0)
        size = w / h > W / H ? pf::Size { W, W * h / w } : pf::Size { H * w / h, H };

    // The zoom is first brought back to 1, so the frame and content size below are set with no
    // zoom in force.
    imageScrollView_->setMaximumZoomScale(1.0);
    imageScrollView_->setMinimumZoomScale(1.0);
    imageScrollView_->setZoomScale(1.0);
    imageView_->setFrame({ 0, 0, size.width, size.height });
    imageView_->setCenter({ W / 2, H / 2 });
    imageScrollView_->setContentSize(size);
    imageScrollView_->setContentInset({});

    imageScrollView_->setMaximumZoomScale(kMaximumZoomScale);
    // With the fitted size one side equals the view's, so in the example this is min(320/320,
    // 480/160) = 1; an empty size falls back to 1.
    const double fitted = size.width > 0 && size.height > 0 ? std::min(W / size.width, H / size.height) : 1.0;
    imageScrollView_->setMinimumZoomScale(fitted);
    imageScrollView_->setZoomScale(fitted);
}

void LMLMapView::_downloadImageFromURL(const pf::URL& url)
{
    // The indicator is turned off again on the main thread, whether or not the viewer still
    // exists.
    pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
    std::weak_ptr<LMLMapView> weak = self();
    pf::Thread thread(
        [weak, url] {
            // Runs off the main thread; the result, which may be null, is handed to the main
            // queue, where all view work happens.
            auto image = LMLCache::sharedAdCache()->getImageFromURL(url, true);
            pf::DispatchQueue::main()->async([weak, image] {
                pf::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
                auto viewer = weak.lock();
                // A viewer freed during the download is left alone.
                if (!viewer)
                    return;
                viewer->image_ = image;
                viewer->imageView_->setImage(image);
                viewer->_showImage();
            });
        },
        "LMLMapView image");
    thread.start();
}

void LMLMapView::_showImage()
{
    // _adjustImageSize returns early for a null picture, so a failed download leaves an empty view
    // with the spinner stopped.
    spinner_->stopAnimating();
    // The picture starts transparent and fades in over kImageFadeDuration, sized inside the same
    // animation.
    imageView_->setAlpha(0);
    std::weak_ptr<LMLMapView> weak = self();
    pf::View::animateWithDuration(kImageFadeDuration, [weak] {
        if (auto viewer = weak.lock()) {
            viewer->spinner_->stopAnimating();
            viewer->_adjustImageSize();
            viewer->imageView_->setAlpha(1.0);
        }
    });
}

// ---- The map

void LMLMapView::gotoCenterLocation(pf::Coordinate2D center)
{
    // A span of 0.04 degrees of latitude by 0.02 of longitude; regionThatFits adjusts it to the
    // map view's shape.
    pf::CoordinateRegion wanted { center, { double(0.04f), double(0.02f) } };
    mapView_->setRegion_animated(mapView_->regionThatFits(wanted), true);
    mapView_->setCenterCoordinate_animated(center_, true);
    // Each call adds a new pin; _operationAction removes all annotations first, so its repeated
    // returns do not stack pins.
    annotation_ = std::make_shared<LMAdAnnotation>(center_, annotationTitle_, annotationSubtitle_);
    mapView_->addAnnotation(annotation_);
}

void LMLMapView::selectOwnAnnotation(pf::MapView& map)
{
    // Annotations compare by pointer, so only the pin made by gotoCenterLocation is selected,
    // which shows its callout; both the load-finished and views-added events call this.
    for (const auto& annotation : map.annotations())
        if (annotation_ && annotation == annotation_)
            map.selectAnnotation_animated(annotation, true);
}

void LMLMapView::mapViewDidFinishLoadingMap(pf::MapView& map)
{
    selectOwnAnnotation(map);
}

void LMLMapView::mapView_didAddAnnotationViews(pf::MapView& map, const std::vector<std::shared_ptr<pf::AnnotationView>>&)
{
    selectOwnAnnotation(map);
}

std::shared_ptr<pf::AnnotationView> LMLMapView::mapView_viewForAnnotation(pf::MapView& map,
                                                                          const std::shared_ptr<pf::Annotation>& annotation)
{
    // The user's location and annotations of other types get no view from here.
    if (annotation == map.userLocation() || !std::dynamic_pointer_cast<LMAdAnnotation>(annotation))
        return nullptr;
    // A reused view is pointed at the new annotation; a new red, dropping pin with a callout is
    // made only when none is free.
    if (auto reused = map.dequeueReusableAnnotationViewWithIdentifier(kAnnotationIdentifier)) {
        reused->setAnnotation(annotation);
        return reused;
    }
    auto pin = std::make_shared<pf::PinAnnotationView>(annotation, kAnnotationIdentifier);
    pin->setPinColor(pf::PinAnnotationView::PinColor::Red);
    pin->setAnimatesDrop(true);
    pin->setCanShowCallout(true);
    return pin;
}

void LMLMapView::scaleMapSpan(double factor)
{
    pf::CoordinateRegion region = mapView_->region();
    // Both deltas scale together: 0.5 halves the visible span to zoom in, and 2.0 doubles it to
    // zoom out.
    region.span.latitudeDelta *= factor;
    region.span.longitudeDelta *= factor;
    mapView_->setRegion_animated(region, true);
}

// ---- Dialog operations

void LMLMapView::show(bool)
{
    // Always shown animated, whatever the argument says.
    LMLDialogView::show(true);
}

void LMLMapView::showWithAnimation(int code)
{
    // The picture is sized again at the next layout, in the view it is shown in.
    needToAdjustImageSize_ = true;
    LMLDialogView::showWithAnimation(code);
}

void LMLMapView::showInView_withAnimation(const std::shared_ptr<pf::View>& view, int code)
{
    needToAdjustImageSize_ = true;
    LMLDialogView::showInView_withAnimation(view, code);
}

void LMLMapView::_didShowInView(const std::shared_ptr<pf::View>& view)
{
    LMLDialogView::_didShowInView(view);
    // A pending delayed show is cancelled first, so at most one is pending; the bar comes
    // kControlsShowDelay (0.5 s) after the dialog appears.
    if (showControlsTimer_)
        showControlsTimer_->invalidate();
    std::weak_ptr<LMLMapView> weak = self();
    showControlsTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kControlsShowDelay, false, [weak](pf::Timer&) {
        if (auto viewer = weak.lock())
            viewer->_showControls();
    });
}

void LMLMapView::_deviceOrientationDidChange(const pf::Notification&)
{
    // Set before the orientation test, so even a rejected rotation sizes the picture again at the
    // next layout.
    needToAdjustImageSize_ = true;
    auto& app = pf::Application::sharedApplication();
    const int o = int(app.statusBarOrientation());
    if (!_shouldRotateToOrientation(o))
        return;
    setOrientation(o);
    // The bar is removed during the rotation, so its state is saved here and controlsHidden_ made
    // true to match; the completion brings a new bar back only if the old one was up.
    controlsHiddenBeforeRotation_ = controlsHidden_;
    controlsHidden_ = true;
    std::weak_ptr<LMLMapView> weak = self();
    pf::View::animateWithDuration(
        double(float(app.statusBarOrientationAnimationDuration())),
        [weak] {
            if (auto viewer = weak.lock()) {
                viewer->_sizeToFitOrientation(true);
                // The old bar was placed for the old bounds; the next _createSidebarIfNecessary
                // builds one from the new bounds.
                viewer->_removeSidebar();
                viewer->setNeedsLayout();
            }
        },
        [weak](bool) {
            if (auto viewer = weak.lock())
                viewer->_showControlsAfterOrientationChangeIfNecessary();
        });
}

void LMLMapView::layoutSubviews()
{
    LMLDialogView::layoutSubviews();
    const pf::Rect b = bounds();
    if (model_ == kModeMap) {
        // The view of the mode is added on the first layout only; the superview check keeps later
        // layouts from adding it again.
        if (!mapView_->superview()) {
            mapView_->setFrame(b);
            addSubview(mapView_);
        }
    } else if (model_ == kModeImage) {
        if (!imageScrollView_->superview()) {
            imageScrollView_->setFrame(b);
            imageView_->setFrame(imageScrollView_->bounds());
            spinner_->setCenter(lml_rect_half_size(imageScrollView_->frame()));
            addSubview(imageScrollView_);
        }
        // The flag makes one resize follow each show or rotation, not every layout.
        if (needToAdjustImageSize_) {
            needToAdjustImageSize_ = false;
            _adjustImageSize();
        }
    }
    // A view of the mode added after the side bar would cover it, so the bar is raised on each
    // layout.
    if (sidebar_)
        if (auto parent = sidebar_->superview())
            parent->bringSubviewToFront(sidebar_);
}

// ---- Side bar actions

void LMLMapView::_zoomInAction(pf::Control&)
{
    // The image zoom grows by 1.5 up to the maximum: from 1 it goes 1.5, 2.25, 3.375, then 4.
    if (model_ == kModeImage)
        imageScrollView_->setZoomScale_animated(
            std::min(imageScrollView_->maximumZoomScale(), imageScrollView_->zoomScale() * 1.5), true);
    else
        scaleMapSpan(0.5);
    _hideControlsAfterDelay();
}

void LMLMapView::_zoomOutAction(pf::Control&)
{
    // The image zoom halves, down to the fitted minimum; the map span doubles.
    if (model_ == kModeImage)
        imageScrollView_->setZoomScale_animated(
            std::max(imageScrollView_->minimumZoomScale(), imageScrollView_->zoomScale() * 0.5), true);
    else
        scaleMapSpan(2.0);
    _hideControlsAfterDelay();
}

void LMLMapView::_switchAction(pf::Control&)
{
    if (model_ == kModeMap) {
        // Cycles Standard, Satellite, Hybrid, then back to Standard; any other type goes to
        // Standard. In image mode only the timer restarts.
        switch (mapView_->mapType()) {
        case pf::MapType::Standard: mapView_->setMapType(pf::MapType::Satellite); break;
        case pf::MapType::Satellite: mapView_->setMapType(pf::MapType::Hybrid); break;
        default: mapView_->setMapType(pf::MapType::Standard); break;
        }
    }
    _hideControlsAfterDelay();
}

void LMLMapView::_operationAction(pf::Control&)
{
    if (model_ == kModeMap) {
        // All annotations are removed, then gotoCenterLocation recentres on center_ and adds one
        // new pin.
        mapView_->removeAnnotations(std::vector<std::shared_ptr<pf::Annotation>>(mapView_->annotations()));
        gotoCenterLocation(center_);
    }
    _hideControlsAfterDelay();
}

void LMLMapView::_closeAction(pf::Control&)
{
    // Hides with the dialog's own transition code; unlike the other actions, it does not restart
    // the auto-hide timer.
    hideWithAnimation(transition());
}

// ---- Control visibility

void LMLMapView::_setControlsHidden(bool hidden)
{
    // Runs before controlsHidden_ changes, because _setSidebarHidden compares the old state with
    // the new one to pick the slide direction; the auto-hide then starts only when the controls
    // are now showing.
    _setSidebarHidden(hidden);
    controlsHidden_ = hidden;
    _hideControlsAfterDelay();
}

void LMLMapView::_cancelControlHiding()
{
    // Resetting the pointer makes controlsHideTime report none.
    if (controlVisibilityTimer_) {
        controlVisibilityTimer_->invalidate();
        controlVisibilityTimer_.reset();
    }
}

void LMLMapView::_hideControlsAfterDelay()
{
    _cancelControlHiding();
    // Hidden controls need no auto-hide, so a hide leaves no timer behind.
    if (controlsHidden_)
        return;
    std::weak_ptr<LMLMapView> weak = self();
    controlVisibilityTimer_ = pf::Timer::scheduledTimerWithTimeInterval(kControlsHideDelay, false, [weak](pf::Timer&) {
        if (auto viewer = weak.lock())
            viewer->_hideControls();
    });
}

std::optional<double> LMLMapView::controlsHideTime() const
{
    // A timer that is no longer valid reports no time.
    if (!controlVisibilityTimer_ || !controlVisibilityTimer_->isValid())
        return std::nullopt;
    return controlVisibilityTimer_->fireTime();
}

void LMLMapView::_showControlsAfterOrientationChangeIfNecessary()
{
    // Controls hidden before the turn stay hidden; otherwise a new bar comes after
    // kControlsShowAfterRotationDelay.
    if (controlsHiddenBeforeRotation_)
        return;
    if (showControlsTimer_)
        showControlsTimer_->invalidate();
    std::weak_ptr<LMLMapView> weak = self();
    showControlsTimer_ =
        pf::Timer::scheduledTimerWithTimeInterval(kControlsShowAfterRotationDelay, false, [weak](pf::Timer&) {
            if (auto viewer = weak.lock())
                viewer->_showControls();
        });
}

pf::Rect LMLMapView::_frameForSidebar() const
{
    const double h = bounds().height();
    const bool pad = LMLDeviceInfo::isPadUI();
    const double width = pad ? 60 : 40, length = pad ? 300 : 180;
    // The bar ends at the middle of the view, but starts no higher than 20 from the top: on a
    // phone at height 480, 240 − 180 = 60; at height 300, 150 − 180 = −30 becomes 20. x = −width
    // puts it just off the left edge, from where _setSidebarHidden slides it by its width.
    const double y = h * 0.5 - length;
    return { -width, y > 20 ? y : 20, width, length };
}

void LMLMapView::_createSidebarIfNecessary()
{
    if (sidebar_)
        return;
    sidebar_ = std::make_shared<LMLSidebar>(_frameForSidebar());
    sidebar_->setStyle(1);
    // The end spaces take 5% of the bar's length, but at least 10: a phone's 9 becomes 10, and a
    // pad gets 15.
    const double margin = std::max(10.0, sidebar_->frame().height() * 0.05);
    auto space = [margin] {
        auto item = LMLSidebarItem::initWithSystemItem_target_action(LMLSidebarItem::kFixedSpace, {});
        item->setWidth(margin);
        return item;
    };
    auto flexible = [] { return LMLSidebarItem::initWithSystemItem_target_action(LMLSidebarItem::kFlexibleSpace, {}); };
    std::weak_ptr<LMLMapView> weak = self();
    // Each button's action holds the viewer weakly.
    auto button = [&weak](LMLViewerIcon icon, void (LMLMapView::*action)(pf::Control&)) {
        return LMLSidebarItem::initWithImage_target_action(iconImage(icon), LMLSidebarItem::Action(weak, action));
    };
    auto switchItem = button(LMLViewerIcon::Switch, &LMLMapView::_switchAction);
    auto operationItem = button(LMLViewerIcon::Operation, &LMLMapView::_operationAction);
    const bool map = model_ == kModeMap;
    // The map-type and return-to-place actions change nothing in image mode, so their buttons are
    // disabled there.
    switchItem->setEnabled(map);
    operationItem->setEnabled(map);
    // Fixed space, zoom in, zoom out, map type, back to the place, close, fixed space, with
    // flexible spaces spreading the five buttons.
    sidebar_->setItems({ space(), button(LMLViewerIcon::ZoomIn, &LMLMapView::_zoomInAction), flexible(),
                         button(LMLViewerIcon::ZoomOut, &LMLMapView::_zoomOutAction), flexible(), switchItem, flexible(),
                         operationItem, flexible(), button(LMLViewerIcon::Close, &LMLMapView::_closeAction), space() });
    addSubview(sidebar_);
}

void LMLMapView::_removeSidebar()
{
    if (!sidebar_)
        return;
    sidebar_->removeFromSuperview();
    // Dropping the pointer lets _createSidebarIfNecessary build a fresh bar next time.
    sidebar_.reset();
}

void LMLMapView::_setSidebarHidden(bool hidden)
{
    // Built on first use, hidden off the left edge.
    _createSidebarIfNecessary();
    double shift = 0;
    // Moves only when the state changes: showing shifts the bar right by its width (−40 to 0 on a
    // phone) and hiding shifts it back; a call with no change returns once the bar exists.
    if (controlsHidden_ && !hidden)
        shift = sidebar_->frame().width();
    else if (!controlsHidden_ && hidden)
        shift = -sidebar_->frame().width();
    else
        return;
    // The block holds the bar itself, so the slide completes even if _removeSidebar drops the
    // viewer's pointer meanwhile.
    auto bar = sidebar_;
    pf::View::animateWithDuration(kSidebarSlideDuration, [bar, shift] { bar->setFrame(bar->frame().offsetBy(shift, 0)); });
}

// ---- Gestures

void LMLMapView::_addGestures()
{
    auto single = std::make_shared<pf::TapGestureRecognizer>();
    auto twice = std::make_shared<pf::TapGestureRecognizer>();
    auto twoFingers = std::make_shared<pf::TapGestureRecognizer>();
    single->setNumberOfTapsRequired(1);
    single->setNumberOfTouchesRequired(1);
    twice->setNumberOfTapsRequired(2);
    twice->setNumberOfTouchesRequired(1);
    twoFingers->setNumberOfTouchesRequired(2);
    // A single tap waits for a double tap to fail, so a double tap zooms without also toggling the
    // controls.
    single->requireGestureRecognizerToFail(twice);
    auto me = self();
    single->addTarget_action(me, &LMLMapView::_handleSingleTap);
    twice->addTarget_action(me, &LMLMapView::_handleDoubleTap);
    twoFingers->addTarget_action(me, &LMLMapView::_handleTwoFingerTap);
    recognizers_ = { single, twice, twoFingers };
    // Taps go to the view of the mode, so model_ must already be set.
    const std::shared_ptr<pf::View> target =
        model_ == kModeMap ? std::static_pointer_cast<pf::View>(mapView_) : std::static_pointer_cast<pf::View>(imageScrollView_);
    for (const auto& recognizer : recognizers_) {
        // The recognisers hold this as a plain pointer, which the destructor clears; the delegate
        // lets them recognise together with the view's own gestures.
        recognizer->setDelegate(this);
        target->addGestureRecognizer(recognizer);
    }
}

void LMLMapView::_handleSingleTap(pf::GestureRecognizer& recognizer)
{
    if (recognizer.state() == pf::GestureRecognizerState::Ended)
        _toggleControls();
}

void LMLMapView::_handleDoubleTap(pf::GestureRecognizer& recognizer)
{
    if (recognizer.state() != pf::GestureRecognizerState::Ended)
        return;
    // When zoomed in, it returns to the fitted scale; at the fitted scale, it doubles around the
    // tap, measured in the image view's coordinates. In map mode only the timer restarts.
    if (model_ == kModeImage) {
        const double scale = imageScrollView_->zoomScale();
        if (scale > imageScrollView_->minimumZoomScale())
            imageScrollView_->setZoomScale_animated(imageScrollView_->minimumZoomScale(), true);
        else
            imageScrollView_->zoomToRect_animated(
                _zoomRectForScale_withCenter(scale * 2, recognizer.locationInView(imageView_.get())), true);
    }
    _hideControlsAfterDelay();
}

void LMLMapView::_handleTwoFingerTap(pf::GestureRecognizer& recognizer)
{
    const double scale = imageScrollView_->zoomScale();
    // Halves the zoom around the touch point, and does nothing at or below the fitted scale.
    if (scale <= imageScrollView_->minimumZoomScale())
        return;
    imageScrollView_->zoomToRect_animated(_zoomRectForScale_withCenter(scale * 0.5, recognizer.locationInView(imageView_.get())),
                                          true);
    _hideControlsAfterDelay();
}

pf::Rect LMLMapView::_zoomRectForScale_withCenter(double scale, pf::Point center) const
{
    // A zero, negative or NaN scale gives an empty rect.
    if (!(scale > 0))
        return {};
    const pf::Size frame = imageScrollView_->frame().size;
    // The rect is what the view shows at that scale: a 320×480 view at scale 2 shows 160×240
    // centred on the point.
    const double width = frame.width / scale, height = frame.height / scale;
    return { center.x - width * 0.5, center.y - height * 0.5, width, height };
}

// ---- Scroll delegate

std::shared_ptr<pf::View> LMLMapView::viewForZoomingInScrollView(pf::ScrollView&)
{
    // Only the image view zooms inside the scroll view.
    return imageView_;
}

void LMLMapView::scrollViewDidEndZooming_withView_atScale(pf::ScrollView& scrollView, pf::View*, double scale)
{
    // Through a nearby scale and back, so the content is drawn again at the final one.
    scrollView.setZoomScale(scale + 0.01);
    scrollView.setZoomScale(scale);
}
