/*
 * Shows a Web Mercator map: a labelled degree grid, tiles from a MapTileLoader when a template is
 * set, and annotation views with one callout in a layer above. target_ holds where the camera is
 * or is going. During an animated move from_ and animation_ let shownCamera interpolate, and
 * layoutSubviews reruns every frame to place views, the callout and tile requests for the shown
 * camera. Region and centre setters and the gestures all end in moveTo, which settles the camera
 * and tells the delegate. setUp needs the map already owned by a shared_ptr.
 */
#include "platform/map/MapView.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Animator.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace pf {

namespace {

constexpr const char* kCameraKey = "mapCamera";
constexpr const char* kPinIdentifier = "pf.pin";

// Any type not listed, Standard included, maps to "standard"; this name goes into tile URLs, and a
// change of it clears the loader's tiles.
const char* typeName(MapType type)
{
    switch (type) {
    case MapType::Satellite: return "satellite";
    case MapType::Hybrid: return "hybrid";
    default: return "standard";
    }
}

// The grid's spacing in degrees: the smallest of these that keeps lines 64 points apart.
double gridStep(double degreesPerPoint)
{
    // Example: at zoom 3 the world is 2048 points, about 0.176 degrees a point, so 64 points span
    // 11.25 degrees and the step is 20; at zoom 0 it is 90.
    static const double steps[] = { 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 45, 90 };
    for (double s : steps)
        if (s >= 64 * degreesPerPoint)
            return s;
    return 90;
}

// No view shows more grid lines than this of either kind (a screen shows a few dozen).
constexpr double kMaxGridLines = 512;

// The multiples of a step from one value to another, ascending, at most kMaxGridLines of them:
// counted as whole steps, never by adding a step to a value it no longer changes.
template <typename Line>
void forEachMultiple(double from, double to, double step, const Line& line)
{
    // Example: from -7 to 23 with step 10 gives first 0 and last 2, so lines at 0, 10 and 20.
    const double first = std::ceil(from / step), last = std::floor(to / step);
    if (!(last >= first)) // none, or not numbers
        return;
    const double count = std::min(last - first + 1, kMaxGridLines);
    for (double i = 0; i < count; ++i)
        line((first + i) * step);
}

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

std::string degreeLabel(double value, double step, char positive, char negative)
{
    // Decimals enough for the step: 0.05 gives 2, 0.5 gives 1; the small epsilon keeps an exact
    // power of ten such as 0.001 at 3 rather than 4.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    const double magnitude = std::fabs(value);
    // Values within half a step of zero, such as rounding residue, print as 0° with no hemisphere
    // letter; otherwise -30 with step 10 prints as 30°W.
    if (magnitude < step / 2)
        return "0°";
    return format("%.*f°%c", decimals, magnitude, value > 0 ? positive : negative);
}

} // namespace

// Moves the camera along the animator's time: it has no layer property of its own; the map
// reads its progress.
class MapView::CameraAnimation : public Animation {
public:
    // Returns the model value unchanged, so the animation changes nothing drawn; shownCamera reads
    // its progress instead.
    AnimationValue valueAt(double, const AnimationValue& model) const override { return model; }
};

std::shared_ptr<MapView> MapView::initWithFrame(const Rect& frame)
{
    auto map = std::make_shared<MapView>(frame);
    // setUp needs shared_from_this, which works only once make_shared has returned.
    map->setUp();
    return map;
}

MapView::MapView(const Rect& frame) : View(frame)
{
    setClipsToBounds(true);
    setBackgroundColor(Color::rgba(0.93, 0.92, 0.88));
    // An empty setting leaves the map without a loader, drawing only the grid.
    setTileURLTemplate(Bundle::mainBundle()->stringSetting("mapTileURLTemplate"));
}

MapView::~MapView()
{
    if (tiles_)
        tiles_->cancelAll();
}

void MapView::setUp()
{
    // pan_ is made only here, so the repeated calls from initWithFrame, didMoveToWindow and every
    // layout do nothing after the first.
    if (pan_)
        return;
    // Made here, not in the constructor: a subview added there would not know its superview
    // (the map is not owned yet), and touches on it would not reach the map's recognisers.
    annotationLayer_ = std::make_shared<View>(bounds());
    annotationLayer_->setBackgroundColor(Color::clear());
    annotationLayer_->setOpaque(false);
    annotationLayer_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(annotationLayer_);
    // Handlers hold the map weakly: the map owns the recognisers, which own these actions, so a
    // strong capture would keep the map alive.
    std::weak_ptr<MapView> weak = std::static_pointer_cast<MapView>(shared_from_this());
    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setMaximumNumberOfTouches(1);
    pan_->addAction([weak](GestureRecognizer&) {
        if (auto self = weak.lock())
            self->handlePan();
    });
    pinch_ = std::make_shared<PinchGestureRecognizer>();
    pinch_->addAction([weak](GestureRecognizer&) {
        if (auto self = weak.lock())
            self->handlePinch();
    });
    tap_ = std::make_shared<TapGestureRecognizer>();
    doubleTap_ = std::make_shared<TapGestureRecognizer>();
    doubleTap_->setNumberOfTapsRequired(2);
    twoFingerTap_ = std::make_shared<TapGestureRecognizer>();
    twoFingerTap_->setNumberOfTouchesRequired(2);
    // A single tap waits for the double tap to fail, so a double tap does not also select or
    // deselect.
    tap_->requireGestureRecognizerToFail(doubleTap_);
    for (const auto& tap : { tap_, doubleTap_, twoFingerTap_ })
        tap->addAction([weak, raw = tap.get()](GestureRecognizer&) {
            if (auto self = weak.lock())
                self->handleTap(*raw);
        });
    for (const std::shared_ptr<GestureRecognizer>& r : std::initializer_list<std::shared_ptr<GestureRecognizer>> { pan_, pinch_, tap_, doubleTap_, twoFingerTap_ }) {
        r->setDelegate(this);
        // Recognising a gesture does not cancel the touches in the map's subviews.
        r->setCancelsTouchesInView(false);
        addGestureRecognizer(r);
    }
}

void MapView::didMoveToWindow()
{
    setUp();
}

// ---- Tiles

void MapView::setTileURLTemplate(const std::string& urlTemplate)
{
    if (tiles_)
        tiles_->cancelAll();
    // A template the loader refuses also leaves no loader, and tileTemplate_ is then empty, so
    // only the grid is drawn.
    tiles_ = urlTemplate.empty() ? nullptr : MapTileLoader::loaderWithTemplate(urlTemplate);
    tileTemplate_ = tiles_ ? urlTemplate : std::string();
    if (tiles_) {
        std::weak_ptr<View> weak = weak_from_this();
        // Weak capture, since the map owns the loader that owns this handler.
        tiles_->setChangeHandler([weak] {
            if (auto self = std::static_pointer_cast<MapView>(weak.lock()))
                self->tilesChanged();
        });
    }
    setNeedsLayout();
    setNeedsDisplay();
}

std::vector<MapView::VisibleTile> MapView::visibleTiles(const Camera& camera) const
{
    // Tiles at the density of a scale-2 screen: one level deeper than the zoom.
    const int tz = int(std::clamp(std::round(camera.zoom + 1), Mercator::kMinZoom, Mercator::kMaxZoom));
    const int n = 1 << tz;
    const double world = Mercator::worldSize(camera.zoom), tile = world / n;
    const Point c = Mercator::project(camera.center);
    const double left = c.x * world - bounds().width() / 2, top = c.y * world - bounds().height() / 2;
    std::vector<VisibleTile> out;
    // Rows stop at the projection's top and bottom; columns are not bounded, so the world repeats
    // sideways.
    for (int ty = std::max(0, int(std::floor(top / tile))); ty <= std::min(n - 1, int(std::floor((top + bounds().height()) / tile))); ++ty)
        for (int tx = int(std::floor(left / tile)); tx <= int(std::floor((left + bounds().width()) / tile)); ++tx) {
            const double dx = (tx + 0.5) * tile - c.x * world, dy = (ty + 0.5) * tile - c.y * world;
            // The column wraps into 0..n-1, so tx -1 with n 8 loads tile 7; the last field is the
            // squared distance in points from the tile's centre to the view's centre.
            out.push_back({ TileKey { tz, ((tx % n) + n) % n, ty }, { tx * tile - left, ty * tile - top, tile, tile }, dx * dx + dy * dy });
        }
    return out;
}

std::vector<TileKey> MapView::tileKeysFor(const Camera& camera) const
{
    std::vector<VisibleTile> wanted = visibleTiles(camera);
    // Nearest tiles first, so the loader starts them first; a view wider than the world meets a
    // wrapped key more than once, and only its first copy is kept.
    std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
    std::vector<TileKey> keys;
    for (const auto& w : wanted)
        if (std::find(keys.begin(), keys.end(), w.key) == keys.end())
            keys.push_back(w.key);
    return keys;
}

std::vector<TileKey> MapView::visibleTileKeys() const
{
    return tileKeysFor(shownCamera());
}

void MapView::requestTiles(const Camera& camera)
{
    // Without a loader, or with empty bounds, there is nothing to request.
    if (!tiles_ || bounds().isEmpty())
        return;
    const std::vector<TileKey> keys = tileKeysFor(camera);
    const bool wasLoading = loading_;
    tiles_->want(keys, typeName(mapType_));
    loading_ = tiles_->isLoading();
    // The delegate hears of a start only when loading goes from idle to busy, not on each request.
    if (loading_ && !wasLoading)
        if (auto d = delegate())
            d->mapViewWillStartLoadingMap(*this);
    if (!loading_ && wasLoading)
        tilesChanged();
}

void MapView::tilesChanged()
{
    setNeedsDisplay();
    // The finish is told once, when the last wanted tile has arrived or failed after a start was
    // reported.
    if (loading_ && tiles_ && !tiles_->isLoading()) {
        loading_ = false;
        if (auto d = delegate())
            d->mapViewDidFinishLoadingMap(*this);
    }
}

// ---- Region

void MapView::setMapType(MapType type)
{
    if (type == mapType_)
        return;
    mapType_ = type;
    // Indexed by the type's integer value; both non-standard types share the dark colour. The
    // layout that follows requests tiles under the new type name.
    static const Color backgrounds[] = { Color::rgba(0.93, 0.92, 0.88), Color::rgba(0.11, 0.18, 0.24), Color::rgba(0.11, 0.18, 0.24) };
    setBackgroundColor(backgrounds[int(type)]);
    setNeedsLayout();
    setNeedsDisplay();
}

CoordinateRegion MapView::regionOf(const Camera& camera) const
{
    const double world = Mercator::worldSize(camera.zoom);
    const Point c = Mercator::project(camera.center);
    // Half the view's height in world units; the edges are clamped to the projection, so near a
    // pole the latitude span is cut short.
    const double h = bounds().height() / 2 / world;
    const double north = Mercator::unproject({ c.x, std::max(0.0, c.y - h) }).latitude;
    const double south = Mercator::unproject({ c.x, std::min(1.0, c.y + h) }).latitude;
    // Longitude span: at zoom 0 a 256-point-wide view shows 360 degrees.
    return { camera.center, { north - south, 360 * bounds().width() / world } };
}

MapView::Camera MapView::settled(Camera camera) const
{
    if (!std::isfinite(camera.center.latitude) || !std::isfinite(camera.center.longitude))
        camera.center = target_.center; // no place: the map stays where it is
    camera.center.latitude = std::clamp(camera.center.latitude, -Mercator::kMaxLatitude, Mercator::kMaxLatitude);
    // remainder brings longitude into -180..180, so 190 becomes -170. A NaN zoom keeps the
    // target's, and an infinite one clamps to a limit.
    camera.center.longitude = std::remainder(camera.center.longitude, 360.0);
    camera.zoom = std::isnan(camera.zoom) ? target_.zoom : std::clamp(camera.zoom, Mercator::kMinZoom, Mercator::kMaxZoom);
    return camera;
}

MapView::Camera MapView::cameraFor(const CoordinateRegion& region) const
{
    Camera camera = settled({ region.center, target_.zoom });
    double zoom = Mercator::kMaxZoom;
    const Size size = bounds().size;
    if (region.span.longitudeDelta > 0 && size.width > 0)
        zoom = std::min(zoom, std::log2(360 * size.width / (Mercator::kTilePoints * region.span.longitudeDelta)));
    if (region.span.latitudeDelta > 0 && size.height > 0) {
        const double lat = camera.center.latitude, half = region.span.latitudeDelta / 2;
        // Latitude span is measured in projection units around the centre, since Mercator
        // stretches towards the poles.
        const double dy = Mercator::project({ lat - half, 0 }).y - Mercator::project({ lat + half, 0 }).y;
        if (dy > 0)
            zoom = std::min(zoom, std::log2(size.height / (Mercator::kTilePoints * dy)));
    }
    // The smaller zoom wins, so both spans fit; with both spans zero the current zoom stays.
    if (region.span.longitudeDelta > 0 || region.span.latitudeDelta > 0)
        camera.zoom = zoom;
    return settled(camera);
}

CoordinateRegion MapView::region() const { return regionOf(target_); }
CoordinateRegion MapView::displayedRegion() const { return regionOf(shownCamera()); }
CoordinateRegion MapView::regionThatFits(const CoordinateRegion& region) const { return regionOf(cameraFor(region)); }

void MapView::setRegion_animated(const CoordinateRegion& region, bool animated)
{
    moveTo(cameraFor(region), animated);
}

void MapView::setCenterCoordinate_animated(Coordinate2D center, bool animated)
{
    moveTo({ center, target_.zoom }, animated);
}

MapView::Camera MapView::shownCamera() const
{
    if (!animation_)
        return target_;
    std::optional<double> p = animation_->progressAt(Animator::shared().currentTime());
    // With no progress, the camera shows from_ before the animation starts and target_ after it
    // stops.
    if (!p)
        return animation_->state() == Animation::State::Stopped ? target_ : from_;
    // Through the projection, so the centre moves straight across the screen.
    const Point a = Mercator::project(from_.center), b = Mercator::project(target_.center);
    double bx = b.x;
    // Longitude goes the short way: from x 0.95 to 0.05 the target becomes 1.05, crossing the date
    // line by 0.1 instead of going back 0.9.
    if (bx - a.x > 0.5)
        bx -= 1;
    else if (a.x - bx > 0.5)
        bx += 1;
    const Point mid { a.x + (bx - a.x) * *p, a.y + (b.y - a.y) * *p };
    Coordinate2D center = Mercator::unproject(mid);
    center.longitude = std::remainder(center.longitude, 360.0); // across the date line
    return { center, from_.zoom + (target_.zoom - from_.zoom) * *p };
}

void MapView::moveTo(const Camera& wanted, bool animated)
{
    const Camera camera = settled(wanted);
    // Taken before target_ changes, so an animation that interrupts another starts from where the
    // camera appears.
    const Camera shown = shownCamera();
    if (auto d = delegate())
        d->mapView_regionWillChangeAnimated(*this, animated);
    if (animation_) {
        // animation_ is cleared before removal, so the old stop handler, finding another animation
        // or none, reports nothing; old keeps it alive meanwhile.
        auto old = std::exchange(animation_, nullptr);
        layer()->removeAnimationForKey(kCameraKey);
    }
    target_ = camera;
    setNeedsLayout();
    setNeedsDisplay();
    if (!animated || !View::areAnimationsEnabled()) {
        // Without animation the move is done at once, and the delegate hears of it now.
        cameraDidSettle(false);
        return;
    }
    from_ = shown;
    animation_ = std::make_shared<CameraAnimation>();
    animation_->setDuration(kRegionAnimationDuration);
    animation_->setTimingFunction(TimingFunction::easeInEaseOut());
    std::weak_ptr<View> weak = weak_from_this();
    auto mine = animation_;
    // The handler acts only if its animation is still current; a replaced one ends silently.
    animation_->setStopHandler([weak, mine](bool) {
        auto self = std::static_pointer_cast<MapView>(weak.lock());
        if (!self || self->animation_ != mine)
            return;
        self->animation_.reset();
        self->setNeedsLayout();
        self->setNeedsDisplay();
        self->cameraDidSettle(true);
    });
    layer()->addAnimation(animation_, kCameraKey);
}

void MapView::cameraDidSettle(bool animated)
{
    if (auto d = delegate())
        d->mapView_regionDidChangeAnimated(*this, animated);
}

Point MapView::pointFor(Coordinate2D coordinate, const Camera& camera) const
{
    const double world = Mercator::worldSize(camera.zoom);
    const Point c = Mercator::project(camera.center), p = Mercator::project(coordinate);
    // The nearest of the place's copies, one world apart (a longitude of any size).
    const double dx = std::remainder(p.x - c.x, 1.0);
    return { bounds().x() + bounds().width() / 2 + dx * world, bounds().y() + bounds().height() / 2 + (p.y - c.y) * world };
}

Point MapView::convertCoordinate_toPointToView(Coordinate2D coordinate, const View* view) const
{
    return convertPoint_toView(pointFor(coordinate, shownCamera()), view);
}

Coordinate2D MapView::convertPoint_toCoordinateFromView(Point point, const View* view) const
{
    const Point p = convertPoint_fromView(point, view);
    const Camera camera = shownCamera();
    const double world = Mercator::worldSize(camera.zoom);
    const Point c = Mercator::project(camera.center);
    Coordinate2D out = Mercator::unproject({ c.x + (p.x - bounds().x() - bounds().width() / 2) / world, c.y + (p.y - bounds().y() - bounds().height() / 2) / world });
    // The world repeats sideways, so the longitude is wrapped back into -180..180.
    out.longitude = std::remainder(out.longitude, 360.0);
    return out;
}

// ---- Annotations

void MapView::addAnnotation(const std::shared_ptr<Annotation>& annotation)
{
    // A null or already added annotation is ignored; its view is made at the next layout.
    if (!annotation || std::find(annotations_.begin(), annotations_.end(), annotation) != annotations_.end())
        return;
    annotations_.push_back(annotation);
    setNeedsLayout();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations)
{
    for (const auto& a : annotations)
        addAnnotation(a);
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation>& annotation)
{
    std::erase(annotations_, annotation);
    // Deselection comes before the view leaves views_, so the delegate is still told with that
    // view.
    if (selected_ == annotation)
        deselectAnnotation_animated(annotation, false);
    for (auto it = views_.begin(); it != views_.end(); ++it) {
        if (it->first != annotation)
            continue;
        auto view = it->second;
        views_.erase(it);
        view->removeFromSuperview();
        // Animations such as a pin's drop stop, so a reused view starts still.
        view->layer()->removeAllAnimations();
        view->setAnnotation(nullptr);
        // Views without an identifier, such as the user-location dot, are never reused; the pool
        // holds at most 16.
        if (!view->reuseIdentifier().empty() && reusable_.size() < 16)
            reusable_.push_back(view);
        break;
    }
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations)
{
    // Iterates a copy, since removeAnnotation erases from annotations_, which the argument may be.
    for (const auto& a : std::vector<std::shared_ptr<Annotation>>(annotations))
        removeAnnotation(a);
}

std::shared_ptr<AnnotationView> MapView::viewForAnnotation(const std::shared_ptr<Annotation>& annotation) const
{
    for (const auto& [a, v] : views_)
        if (a == annotation)
            return v;
    return nullptr;
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier)
{
    for (auto it = reusable_.begin(); it != reusable_.end(); ++it)
        if ((*it)->reuseIdentifier() == identifier) {
            auto view = *it;
            reusable_.erase(it);
            return view;
        }
    return nullptr;
}

std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<Annotation>& annotation)
{
    std::shared_ptr<AnnotationView> view;
    // The delegate's view comes first; otherwise the user location gets a round blue dot and any
    // other annotation gets a pin that can show a callout.
    if (auto d = delegate())
        view = d->mapView_viewForAnnotation(*this, annotation);
    if (view)
        return view;
    if (annotation == userLocation_) {
        view = std::make_shared<AnnotationView>(annotation, "");
        view->setBackgroundColor(Color::rgba(0.1, 0.45, 0.95));
        view->layer()->setCornerRadius(8);
        view->layer()->setBorderWidth(2);
        view->layer()->setBorderColor(Color::white());
        return view;
    }
    auto pin = std::make_shared<PinAnnotationView>(annotation, kPinIdentifier);
    pin->setCanShowCallout(true);
    return pin;
}

std::vector<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const
{
    // At most one annotation is ever selected.
    return selected_ ? std::vector<std::shared_ptr<Annotation>> { selected_ } : std::vector<std::shared_ptr<Annotation>> {};
}

void MapView::selectAnnotation_animated(const std::shared_ptr<Annotation>& annotation, bool animated)
{
    // Only annotations the map holds can be selected.
    if (!annotation || std::find(annotations_.begin(), annotations_.end(), annotation) == annotations_.end())
        return;
    if (selected_ && selected_ != annotation)
        deselectAnnotation_animated(selected_, false);
    // Reselecting the selection whose callout is already shown does nothing.
    if (selected_ == annotation && callout_)
        return;
    selected_ = annotation;
    auto view = viewForAnnotation(annotation);
    if (!view)
        return; // the callout comes with the view at the next layout
    view->setSelected(true);
    if (callout_)
        callout_->removeFromSuperview();
    callout_.reset();
    if (view->canShowCallout()) {
        // The callout may be at most 20 points narrower than the map.
        callout_ = std::make_shared<CalloutView>(annotation->title(), annotation->subtitle(), bounds().width() - 20);
        annotationLayer_->addSubview(callout_);
        placeCallout();
        if (animated) {
            // After a pin's drop, when it is still falling.
            double delay = 0;
            // Example: a drop that started at 10.0 lasting 0.3, checked at 10.1, delays the fade
            // by 0.2; a drop already over gives 0.
            if (auto drop = view->layer()->animationForKey("position"))
                delay = std::max(0.0, drop->startTime() + drop->activeDuration() - Animator::shared().currentTime());
            callout_->setAlpha(0);
            auto callout = callout_;
            View::animateWithDuration(kCalloutFadeDuration, delay, AnimationOptionNone, [callout] { callout->setAlpha(1); }, nullptr);
        }
    }
    if (auto d = delegate())
        d->mapView_didSelectAnnotationView(*this, *view);
}

void MapView::deselectAnnotation_animated(const std::shared_ptr<Annotation>& annotation, bool)
{
    // Only the current selection can be deselected; anything else is ignored.
    if (!annotation || annotation != selected_)
        return;
    selected_.reset();
    if (callout_)
        callout_->removeFromSuperview();
    callout_.reset();
    if (auto view = viewForAnnotation(annotation)) {
        view->setSelected(false);
        if (auto d = delegate())
            d->mapView_didDeselectAnnotationView(*this, *view);
    }
}

void MapView::setShowsUserLocation(bool on)
{
    showsUserLocation_ = on;
    if (on)
        addAnnotation(userLocation_);
    else
        removeAnnotation(userLocation_);
}

void MapView::placeAnnotationViews(const Camera& camera)
{
    std::vector<std::shared_ptr<AnnotationView>> added;
    for (const auto& annotation : annotations_) {
        auto view = viewForAnnotation(annotation);
        // Views follow the given camera, which during an animation is the shown one.
        const Point at = pointFor(annotation->coordinate(), camera);
        // A place that is not on the earth (not a number) has no view on the map.
        const bool placed = isFinite(at);
        // An existing view is only moved, or hidden when its place is not a number; its centre
        // offset shifts it off the point.
        if (view) {
            view->setHidden(!placed);
            if (placed)
                view->setCenter({ at.x + view->centerOffset().x, at.y + view->centerOffset().y });
            continue;
        }
        view = makeView(annotation);
        // Set again, since a view taken from the pool carries a null annotation.
        view->setAnnotation(annotation);
        views_.push_back({ annotation, view });
        annotationLayer_->addSubview(view);
        view->setHidden(!placed);
        if (placed)
            view->setCenter({ at.x + view->centerOffset().x, at.y + view->centerOffset().y });
        // Run once, as the view is first added; a pin may start its drop here.
        view->willAppearOnMap();
        added.push_back(view);
    }
    if (!added.empty()) {
        if (auto d = delegate())
            d->mapView_didAddAnnotationViews(*this, added);
        // A selection made before its view existed is completed now, with its callout and fade.
        if (selected_ && !callout_)
            selectAnnotation_animated(std::exchange(selected_, nullptr), true);
    }
}

void MapView::placeCallout()
{
    if (!callout_ || !selected_)
        return;
    auto view = viewForAnnotation(selected_);
    if (!view)
        return;
    const Rect f = view->frame();
    const Point anchor = view->calloutAnchor();
    // The anchor is moved from the view's bounds into the annotation layer by adding the view's
    // frame origin.
    const Point tip { f.x() + anchor.x, f.y() + anchor.y };
    const Size size = callout_->bounds().size;
    // Example: map 320 wide, callout 120, tip at x 20 gives left 4 and the pointer at 16, so the
    // bubble stays on screen; the max keeps the range valid for a callout wider than the map.
    const double left = std::clamp(tip.x - size.width / 2, 4.0, std::max(4.0, bounds().width() - 4 - size.width));
    callout_->setFrame({ left, tip.y - size.height, size.width, size.height });
    callout_->setTipX(tip.x - left);
}

// ---- Layout and drawing

void MapView::layoutSubviews()
{
    setUp();
    // Order matters: the callout is placed from the annotation views' new frames.
    const Camera camera = shownCamera();
    placeAnnotationViews(camera);
    placeCallout();
    requestTiles(camera);
    setNeedsDisplay();
    if (animation_)
        setNeedsLayout(); // every frame until the camera rests
    // Without a loader nothing ever loads, so the delegate still gets one start and finish pair,
    // sent at the next tick rather than during layout.
    if (!loadedOnce_ && !bounds().isEmpty()) {
        loadedOnce_ = true;
        if (!tiles_) {
            std::weak_ptr<View> weak = weak_from_this();
            Animator::shared().runAtNextTick([weak] {
                if (auto self = std::static_pointer_cast<MapView>(weak.lock()))
                    if (auto d = self->delegate()) {
                        d->mapViewWillStartLoadingMap(*self);
                        d->mapViewDidFinishLoadingMap(*self);
                    }
            });
        }
    }
}

void MapView::drawRect(GraphicsContext& g, const Rect&)
{
    const Camera camera = shownCamera();
    // The grid is drawn first, so it shows wherever a tile is missing.
    drawGrid(g, camera);
    if (tiles_)
        drawTiles(g, camera);
}

void MapView::drawGrid(GraphicsContext& g, const Camera& camera)
{
    const Size size = bounds().size;
    const double world = Mercator::worldSize(camera.zoom);
    const Point c = Mercator::project(camera.center);
    const double left = c.x * world - size.width / 2, top = c.y * world - size.height / 2;
    const bool dark = mapType_ != MapType::Standard;
    // Beyond the projection's top and bottom edges.
    g.setFillColor(dark ? Color::rgba(0.05, 0.08, 0.11) : Color::rgba(0.8, 0.84, 0.88));
    // At low zoom the world is shorter than the view; the bands above and below it get their own
    // colour.
    if (top < 0)
        g.fillRect({ 0, 0, size.width, -top });
    if (top + size.height > world)
        g.fillRect({ 0, world - top, size.width, top + size.height - world });

    // Degrees per point at this zoom, measured along longitude.
    const double step = gridStep(360 / world);
    const Color line = dark ? Color::rgba(0.3, 0.42, 0.5) : Color::rgba(0.74, 0.72, 0.66);
    const Color label = dark ? Color::rgba(0.8, 0.86, 0.9) : Color::rgba(0.42, 0.4, 0.36);
    static const TextStyle labelStyle { Font::systemFontOfSize(10), LineBreakMode::Clip, TextAlignment::Left, 1 };
    const bool labels = mapType_ != MapType::Satellite;
    g.setStrokeColor(line);
    g.setLineWidth(1);
    // Meridians.
    const double westLon = left / world * 360 - 180, eastLon = (left + size.width) / world * 360 - 180;
    g.beginPath();
    forEachMultiple(westLon, eastLon, step, [&](double lon) {
        // Rounded and offset by half a point, so a 1-point line covers one row of points rather
        // than two halves.
        const double x = std::round((lon + 180) / 360 * world - left) + 0.5;
        g.moveToPoint(x, std::max(0.0, -top));
        // Meridians stop at the projection's top and bottom edges.
        g.addLineToPoint(x, std::min(size.height, world - top));
    });
    // Parallels.
    const double northLat = Mercator::unproject({ 0, std::max(0.0, top / world) }).latitude;
    const double southLat = Mercator::unproject({ 0, std::min(1.0, (top + size.height) / world) }).latitude;
    // South to north, since forEachMultiple needs the lower bound first.
    forEachMultiple(southLat, northLat, step, [&](double lat) {
        const double y = std::round(Mercator::project({ lat, 0 }).y * world - top) + 0.5;
        g.moveToPoint(0, y);
        g.addLineToPoint(size.width, y);
    });
    g.strokePath();
    if (!labels)
        return;
    forEachMultiple(westLon, eastLon, step, [&](double lon) {
        const double x = std::round((lon + 180) / 360 * world - left);
        TextLayout::drawInRect(g, degreeLabel(std::remainder(lon, 360.0), step, 'E', 'W'), { x + 3, std::max(0.0, -top) + 2, 60, 14 }, labelStyle, label);
    });
    forEachMultiple(southLat, northLat, step, [&](double lat) {
        const double y = std::round(Mercator::project({ lat, 0 }).y * world - top);
        // Above its line, or below it at the top edge.
        TextLayout::drawInRect(g, degreeLabel(lat, step, 'N', 'S'), { 3, y < 30 ? y + 2 : y - 14, 60, 14 }, labelStyle, label);
    });
}

void MapView::drawTiles(GraphicsContext& g, const Camera& camera)
{
    // tile() also marks each tile as used, so the tiles on screen are evicted last.
    for (const VisibleTile& t : visibleTiles(camera))
        if (auto image = tiles_->tile(t.key))
            image->drawInRect(g, t.rect);
}

// ---- Gestures

void MapView::handlePan()
{
    const Camera camera = shownCamera();
    const double world = Mercator::worldSize(camera.zoom);
    // The start is the projected centre at Began; each later call applies the total translation
    // from it, so errors do not build up across calls.
    if (pan_->state() == GestureRecognizerState::Began)
        panStart_ = Mercator::project(camera.center);
    const Point t = pan_->translationInView(this);
    // Dragging right moves the centre west: 100 points in a 1000-point world shift x by 0.1. y is
    // clamped to the projection, and x wraps into 0..1, so -0.2 becomes 0.8.
    Point p { panStart_.x - t.x / world, std::clamp(panStart_.y - t.y / world, 0.0, 1.0) };
    p.x -= std::floor(p.x);
    moveTo({ Mercator::unproject(p), camera.zoom }, false);
}

void MapView::handlePinch()
{
    if (pinch_->state() == GestureRecognizerState::Began)
        pinchStartZoom_ = shownCamera().zoom;
    // log2 needs a positive scale; a scale of 2 adds one zoom level to the starting zoom.
    if (pinch_->scale() <= 0)
        return;
    Camera camera = shownCamera();
    camera.zoom = std::clamp(pinchStartZoom_ + std::log2(pinch_->scale()), Mercator::kMinZoom, Mercator::kMaxZoom);
    moveTo(camera, false);
}

void MapView::handleTap(TapGestureRecognizer& tap)
{
    if (tap.state() != GestureRecognizerState::Ended)
        return;
    const Point at = tap.locationInView(this);
    if (&tap == tap_.get()) {
        // Views added later lie on top, so the search runs backwards to hit the topmost one.
        for (auto it = views_.rbegin(); it != views_.rend(); ++it)
            if (it->second->frame().containsPoint(at)) {
                selectAnnotation_animated(it->first, true);
                return;
            }
        // A tap on the callout keeps the selection; a tap anywhere else clears it.
        if (callout_ && callout_->frame().containsPoint(at))
            return;
        if (selected_)
            deselectAnnotation_animated(selected_, true);
        return;
    }
    // Zoom in by one about the tap, or out by one.
    const bool in = &tap == doubleTap_.get();
    Camera camera = shownCamera();
    const Coordinate2D under = convertPoint_toCoordinateFromView(at, this);
    const double zoom = std::clamp(camera.zoom + (in ? 1 : -1), Mercator::kMinZoom, Mercator::kMaxZoom);
    // The point under the tap keeps its place: zooming in by one gives factor 0.5 and halves its
    // distance to the centre; at a zoom limit the factor is 1 and the camera stays.
    const double factor = std::exp2(camera.zoom - zoom);
    const Point c = Mercator::project(camera.center), u = Mercator::project(under);
    const Point moved { u.x + (c.x - u.x) * factor, std::clamp(u.y + (c.y - u.y) * factor, 0.0, 1.0) };
    moveTo({ Mercator::unproject(moved), zoom }, true);
}

} // namespace pf
