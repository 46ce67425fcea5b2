#pragma once

#include "offerwall/SharedLibrary/LMAdAnnotation.h"
#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "platform/foundation/URL.h"
#include "platform/map/MapView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"

#include <memory>
#include <optional>
#include <string>

namespace pf {
class ActivityIndicatorView;
class Control;
class Image;
class ImageView;
class Timer;
}

class LMLSidebar;

// A full-screen dialog that shows either a map centred on one place with a pin and its callout
// (map mode, 2), or one still picture the user can zoom from its fitted size up to 4x and pan
// (image mode, 1), given or downloaded. A bar of five buttons (zoom in, zoom out, map type,
// back to the place, close) slides in from the left edge half a second after the dialog has come,
// and hides again after 5 seconds without use; a tap shows or hides it, a rotation drops it and
// brings a new one, sized for the new orientation, when it was up.
//
// Made through the three init functions. Timers, the download and the gesture targets hold the
// viewer weakly: a closed viewer nobody keeps is freed, and a download ending after that touches
// nothing. Main thread (the download runs on a thread of its own).
class LMLMapView : public LMLDialogView,
                   public pf::MapViewDelegate,
                   public pf::ScrollViewDelegate,
                   public pf::GestureRecognizerDelegate {
public:
    static constexpr int kModeImage = 1;
    static constexpr int kModeMap = 2;
    static constexpr double kControlsHideDelay = 5.0;
    static constexpr double kControlsShowDelay = 0.5;
    static constexpr double kControlsShowAfterRotationDelay = 0.1;
    static constexpr double kSidebarSlideDuration = 0.3;
    static constexpr double kImageFadeDuration = 0.3;
    static constexpr double kMaximumZoomScale = 4.0;
    static constexpr const char* kAnnotationIdentifier = "__LumoAnnotationIdentifier_";

    static std::shared_ptr<LMLMapView> initWithCoordinate_title_subtitle(pf::Coordinate2D center, const std::string& title,
                                                                         const std::string& subtitle);
    static std::shared_ptr<LMLMapView> initWithImage(std::shared_ptr<pf::Image> image);
    static std::shared_ptr<LMLMapView> initWithImageURL(const pf::URL& url);

    // Use the init functions.
    explicit LMLMapView(const pf::Rect& frame) : LMLDialogView(frame) { }
    ~LMLMapView() override;

    int model() const { return model_; }
    const std::shared_ptr<pf::MapView>& mapView() const { return mapView_; }
    const std::shared_ptr<pf::Image>& mapImage() const { return image_; }
    // Nothing for null.
    void setMapImage(std::shared_ptr<pf::Image> image);
    void gotoCenterLocation(pf::Coordinate2D center);
    // Whether the side bar is up (or on its way up).
    bool isControlsShowing() const { return !controlsHidden_; }

    // The parts, for tests and pictures.
    const std::shared_ptr<pf::ScrollView>& imageScrollView() const { return imageScrollView_; }
    const std::shared_ptr<pf::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<pf::ActivityIndicatorView>& spinner() const { return spinner_; }
    const std::shared_ptr<LMLSidebar>& sidebar() const { return sidebar_; }
    const std::shared_ptr<LMAdAnnotation>& annotation() const { return annotation_; }
    // When the pending auto-hide fires (none without one), in pf::Clock::monotonic() seconds.
    std::optional<double> controlsHideTime() const;

    // ---- Dialog operations: a show always fades in; a show sizes the picture again.
    void show(bool animated) override;
    void showWithAnimation(int code) override;
    void showInView_withAnimation(const std::shared_ptr<pf::View>& view, int code) override;
    void _didShowInView(const std::shared_ptr<pf::View>& view) override;
    void _deviceOrientationDidChange(const pf::Notification& notification) override;

    void layoutSubviews() override;

    // ---- The side bar's actions (each but close restarts the 5 seconds).
    void _zoomInAction(pf::Control& sender);
    void _zoomOutAction(pf::Control& sender);
    void _switchAction(pf::Control& sender);
    void _operationAction(pf::Control& sender);
    void _closeAction(pf::Control& sender);

    // ---- Control visibility
    void _setControlsHidden(bool hidden);
    void _cancelControlHiding();
    void _hideControlsAfterDelay();
    void _showControls() { _setControlsHidden(false); }
    void _hideControls() { _setControlsHidden(true); }
    void _toggleControls() { _setControlsHidden(!controlsHidden_); }
    void _showControlsAfterOrientationChangeIfNecessary();
    pf::Rect _frameForSidebar() const;
    void _createSidebarIfNecessary();
    void _removeSidebar();
    void _setSidebarHidden(bool hidden);

    // ---- Gestures
    void _handleSingleTap(pf::GestureRecognizer& recognizer);
    void _handleDoubleTap(pf::GestureRecognizer& recognizer);
    void _handleTwoFingerTap(pf::GestureRecognizer& recognizer);
    pf::Rect _zoomRectForScale_withCenter(double scale, pf::Point center) const;
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(pf::GestureRecognizer&,
                                                                               pf::GestureRecognizer&) override
    {
        return true;
    }

    // ---- Map delegate
    void mapViewDidFinishLoadingMap(pf::MapView& map) override;
    void mapView_didAddAnnotationViews(pf::MapView& map, const std::vector<std::shared_ptr<pf::AnnotationView>>& views) override;
    std::shared_ptr<pf::AnnotationView> mapView_viewForAnnotation(pf::MapView& map,
                                                                  const std::shared_ptr<pf::Annotation>& annotation) override;

    // ---- Scroll delegate
    std::shared_ptr<pf::View> viewForZoomingInScrollView(pf::ScrollView& scrollView) override;
    void scrollViewDidEndZooming_withView_atScale(pf::ScrollView& scrollView, pf::View* view, double scale) override;

private:
    std::shared_ptr<LMLMapView> self();
    void _setupByMapView();
    void _addGestures();
    void _adjustImageSize();
    void _showImage();
    // Fetches the picture on a thread of its own and hands it to the main thread.
    void _downloadImageFromURL(const pf::URL& url);
    void selectOwnAnnotation(pf::MapView& map);
    // The map's region with both span deltas multiplied, set animated.
    void scaleMapSpan(double factor);

    int model_ = 0;
    std::shared_ptr<pf::MapView> mapView_;
    std::shared_ptr<pf::ScrollView> imageScrollView_;
    std::shared_ptr<pf::ImageView> imageView_;
    std::shared_ptr<pf::ActivityIndicatorView> spinner_;
    std::shared_ptr<LMLSidebar> sidebar_;
    std::shared_ptr<pf::Image> image_;
    std::optional<pf::URL> imageURL_;
    bool needToAdjustImageSize_ = false;
    std::shared_ptr<LMAdAnnotation> annotation_;
    pf::Coordinate2D center_;
    std::string annotationTitle_, annotationSubtitle_;
    bool controlsHidden_ = true;
    bool controlsHiddenBeforeRotation_ = true;
    std::shared_ptr<pf::Timer> controlVisibilityTimer_;
    // The one-shot timers of the delayed shows of the controls.
    std::shared_ptr<pf::Timer> showControlsTimer_;
    std::vector<std::shared_ptr<pf::GestureRecognizer>> recognizers_;
};
