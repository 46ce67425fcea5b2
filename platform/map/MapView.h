#pragma once

#include "platform/map/Annotation.h"
#include "platform/map/AnnotationView.h"
#include "platform/map/CalloutView.h"
#include "platform/map/MapGeometry.h"
#include "platform/map/MapTileLoader.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace pf {

class MapView;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class TapGestureRecognizer;

enum class MapType { Standard = 0, Satellite = 1, Hybrid = 2 };

// Told about the map's loading, its annotation views and its region. Not retained.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual void mapViewWillStartLoadingMap(MapView&) { }
    // The map shows all it needs for its region (at once for the grid).
    virtual void mapViewDidFinishLoadingMap(MapView&) { }
    // The view for an annotation; null for the default (a red pin with a callout, or the blue
    // dot of the user's location).
    virtual std::shared_ptr<AnnotationView> mapView_viewForAnnotation(MapView&, const std::shared_ptr<Annotation>&) { return nullptr; }
    virtual void mapView_didAddAnnotationViews(MapView&, const std::vector<std::shared_ptr<AnnotationView>>&) { }
    virtual void mapView_didSelectAnnotationView(MapView&, AnnotationView&) { }
    virtual void mapView_didDeselectAnnotationView(MapView&, AnnotationView&) { }
    virtual void mapView_regionWillChangeAnimated(MapView&, bool /*animated*/) { }
    virtual void mapView_regionDidChangeAnimated(MapView&, bool /*animated*/) { }
};

// A Web Mercator map of the world. With no tile URL template (the "mapTileURLTemplate" setting,
// empty by default) it draws an offline grid of meridians and parallels with their degree labels
// and uses no network; with one it shows that host's tiles (see MapTileLoader) over the grid.
// Annotations stand on it as annotation views (pins that can drop), a selected one with its
// callout. One finger drags the map, two pinch it, a double tap zooms in and a two-finger tap
// out; the map's recognisers run beside any the caller adds to it. Region changes can animate;
// they run on pf::Clock through the animator.
class MapView : public View, public GestureRecognizerDelegate {
public:
    static constexpr double kRegionAnimationDuration = 0.35;
    static constexpr double kCalloutFadeDuration = 0.2;

    // Builds a map and sets up its gestures (a map made with make_shared gets them on first layout).
    static std::shared_ptr<MapView> initWithFrame(const Rect& frame);
    explicit MapView(const Rect& frame);
    ~MapView() override;

    void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }

    // ---- Tiles
    // The template in use; set from the setting when the map is made. An unusable template
    // leaves the grid.
    const std::string& tileURLTemplate() const { return tileTemplate_; }
    void setTileURLTemplate(const std::string& urlTemplate);
    const std::shared_ptr<MapTileLoader>& tileLoader() const { return tiles_; }
    // The tiles of what is on screen now, nearest the centre first, each once: what the map asks
    // its loader for.
    std::vector<TileKey> visibleTileKeys() const;

    // ---- Region
    // Any numbers are taken: a longitude is brought into -180 ... 180 (a place and its copies a
    // world apart are one), a latitude and a zoom held to what the map shows; a centre that is not
    // a place (not a finite number) leaves the map where it is, spans that are not numbers leave
    // the zoom. Annotations at no place (not a number) have their views hidden.
    MapType mapType() const { return mapType_; }
    void setMapType(MapType type);
    // The region asked for last (an animated change shows it once the animation ends).
    CoordinateRegion region() const;
    void setRegion_animated(const CoordinateRegion& region, bool animated);
    // The region the map would show for one: the same centre, the span widened to the view's shape.
    CoordinateRegion regionThatFits(const CoordinateRegion& region) const;
    Coordinate2D centerCoordinate() const { return target_.center; }
    void setCenterCoordinate_animated(Coordinate2D center, bool animated);
    // The zoom level in use (the world is 256 × 2^zoom points wide).
    double zoomLevel() const { return target_.zoom; }
    // What is on screen now (moving during an animation).
    CoordinateRegion displayedRegion() const;

    Point convertCoordinate_toPointToView(Coordinate2D coordinate, const View* view) const;
    Coordinate2D convertPoint_toCoordinateFromView(Point point, const View* view) const;

    // ---- Annotations
    const std::vector<std::shared_ptr<Annotation>>& annotations() const { return annotations_; }
    void addAnnotation(const std::shared_ptr<Annotation>& annotation);
    void addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    void removeAnnotation(const std::shared_ptr<Annotation>& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    // The view showing an annotation (null before the map has laid it out).
    std::shared_ptr<AnnotationView> viewForAnnotation(const std::shared_ptr<Annotation>& annotation) const;
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);
    std::vector<std::shared_ptr<Annotation>> selectedAnnotations() const;
    // Selecting shows the callout of a view that can show one (fading in when animated, after a
    // pin's drop).
    void selectAnnotation_animated(const std::shared_ptr<Annotation>& annotation, bool animated);
    void deselectAnnotation_animated(const std::shared_ptr<Annotation>& annotation, bool animated);
    const std::shared_ptr<CalloutView>& calloutView() const { return callout_; }

    bool showsUserLocation() const { return showsUserLocation_; }
    void setShowsUserLocation(bool on);
    const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }

    // ---- View
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void didMoveToWindow() override;
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) override { return true; }

    // Internal: the gestures' handlers.
    void handlePan();
    void handlePinch();
    void handleTap(TapGestureRecognizer& tap);

private:
    struct Camera {
        Coordinate2D center;
        double zoom = 2;
    };
    class CameraAnimation;

    void setUp();
    // The camera brought into the map's range (see Region).
    Camera settled(Camera camera) const;
    Camera shownCamera() const;
    CoordinateRegion regionOf(const Camera& camera) const;
    Camera cameraFor(const CoordinateRegion& region) const;
    void moveTo(const Camera& camera, bool animated);
    void cameraDidSettle(bool animated);
    Point pointFor(Coordinate2D c, const Camera& camera) const;
    void placeAnnotationViews(const Camera& camera);
    void placeCallout();
    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<Annotation>& annotation);
    struct VisibleTile {
        TileKey key;
        Rect rect;       // in the bounds
        double distance; // squared, from the centre
    };
    std::vector<VisibleTile> visibleTiles(const Camera& camera) const;
    std::vector<TileKey> tileKeysFor(const Camera& camera) const;
    void requestTiles(const Camera& camera);
    void tilesChanged();
    void drawGrid(GraphicsContext& g, const Camera& camera);
    void drawTiles(GraphicsContext& g, const Camera& camera);

    std::weak_ptr<MapViewDelegate> delegate_;
    std::string tileTemplate_;
    std::shared_ptr<MapTileLoader> tiles_;
    MapType mapType_ = MapType::Standard;
    Camera target_, from_;
    std::shared_ptr<CameraAnimation> animation_;
    bool loading_ = false, loadedOnce_ = false;

    std::vector<std::shared_ptr<Annotation>> annotations_;
    std::vector<std::pair<std::shared_ptr<Annotation>, std::shared_ptr<AnnotationView>>> views_;
    std::vector<std::shared_ptr<AnnotationView>> reusable_;
    std::shared_ptr<Annotation> selected_;
    std::shared_ptr<CalloutView> callout_;
    std::shared_ptr<View> annotationLayer_;
    std::shared_ptr<UserLocation> userLocation_ = std::make_shared<UserLocation>();
    bool showsUserLocation_ = false;

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<TapGestureRecognizer> tap_, doubleTap_, twoFingerTap_;
    Point panStart_;
    double pinchStartZoom_ = 0;
};

} // namespace pf
