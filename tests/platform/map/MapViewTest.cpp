/*
 * Tests the map view against a virtual clock and a local image server. A recording delegate logs
 * region changes, finished loading and added pin views. Each test drives the map by setting its
 * region, laying it out, rendering it and ticking the shared animator. Tests that fetch tiles
 * switch back to real time so network work on the main run loop can finish. Tile URL templates,
 * the loader's limits on concurrent loads and tile size, fitting and animating regions, clamping
 * of any numbers a caller passes, and pin drop and callout timing are each checked in turn.
 */
#include "platform/foundation/Clock.h"
#include "platform/map/MapView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Renderer.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/ImageServer.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pf {
namespace {

// Builds the bytes of a 256 by 256 PNG filled with one colour, for the image server to serve as a
// tile; cairo streams the encoded PNG through the callback, which appends each chunk to the string
// passed as its closure.
std::string pngOf(Color color)
{
    ImageContext context({ 256, 256 }, true, 1);
    context.context().setFillColor(color);
    context.context().fillRect({ 0, 0, 256, 256 });
    std::string out;
    cairo_surface_write_to_png_stream(
        context.image()->surface(),
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
}

// Delegate that appends one log line per callback, so tests can compare the order of events, such
// as moved then loaded.
class Recorder : public MapViewDelegate {
public:
    void mapViewDidFinishLoadingMap(MapView&) override { log.push_back("loaded"); }
    void mapView_didAddAnnotationViews(MapView& map, const std::vector<std::shared_ptr<AnnotationView>>& views) override
    {
        log.push_back("added " + std::to_string(views.size()));
        // As the offer-wall map does: select its pin as soon as it is on the map.
        if (selectOnAdd)
            for (const auto& v : views)
                map.selectAnnotation_animated(v->annotation(), true);
    }
    void mapView_regionDidChangeAnimated(MapView&, bool animated) override { log.push_back(animated ? "moved animated" : "moved"); }
    // When set, every added pin view's annotation is selected with animation from inside the add
    // callback.
    bool selectOnAdd = false;
    std::vector<std::string> log;
};

class MapViewTest : public ::testing::Test {
protected:
    // Virtual time makes animations advance only on Clock::advance, so halfway states can be
    // checked exactly.
    void SetUp() override { Clock::useVirtualTime(); }
    void TearDown() override
    {
        // Ticks the shared animator once more while virtual time is still in use, before the clock
        // goes back to real time for the next test.
        Animator::shared().tick();
        Clock::useRealTime();
    }

    // Every map a test makes reports to the fixture's recorder.
    std::shared_ptr<MapView> makeMap(Rect frame)
    {
        auto map = MapView::initWithFrame(frame);
        map->setDelegate(recorder);
        return map;
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(MapViewTest, WithoutATemplateTheGridIsDrawnAndNothingIsFetched)
{
    tk::test::ImageServer server;
    auto map = makeMap({ 0, 0, 320, 460 });
    EXPECT_EQ(map->tileURLTemplate(), ""); // the setting's default
    EXPECT_FALSE(map->tileLoader());
    // With no template the map has no loader, so setting a region and rendering produce only the
    // moved and loaded events, and the server sees no connection.
    map->setRegion_animated({ { 30, 120 }, { 20, 20 } }, false);
    auto image = Renderer::renderView(*map, 2);
    Animator::shared().tick();
    EXPECT_EQ(recorder->log, (std::vector<std::string> { "moved", "loaded" }));
    EXPECT_EQ(server.connectionCount(), 0);
    // Lines and labels on the plain background.
    int background = 0, other = 0;
    // Samples every third pixel in each direction and counts those whose red level is within 0.01
    // of 0.93 as background; the grid must leave background in most samples but still mark more
    // than 100 of them.
    for (int y = 0; y < image->pixelHeight(); y += 3)
        for (int x = 0; x < image->pixelWidth(); x += 3)
            (std::fabs(image->pixelAt(x, y).r - 0.93) < 0.01 ? background : other)++;
    EXPECT_GT(background, other * 5);
    EXPECT_GT(other, 100);
}

TEST_F(MapViewTest, ATemplateFetchesTheVisibleTilesFromItsHostOnly)
{
    // Real time, because tile fetches complete on the main run loop from a real local server.
    Clock::useRealTime();
    tk::test::ImageServer server;
    const Color colors[] = { Color::red(), Color::green(), Color::blue(), Color::white() };
    // Tile paths are z/x/y; these four are the middle square of the 4 by 4 level-2 grid.
    const char* paths[] = { "/tiles/2/1/1.png", "/tiles/2/2/1.png", "/tiles/2/1/2.png", "/tiles/2/2/2.png" };
    for (int i = 0; i < 4; ++i)
        server.setBody(paths[i], "image/png", pngOf(colors[i]));
    auto map = makeMap({ 0, 0, 250, 250 });
    map->setTileURLTemplate(server.url("/tiles/{z}/{x}/{y}.png"));
    ASSERT_TRUE(map->tileLoader());
    // Zoom 1 at the centre of the world: the four middle tiles of level 2 (tiles at the density
    // of a scale-2 screen are one level deeper).
    map->setRegion_animated({ { 0, 0 }, { 0, 360 * 250 / 512.0 } }, false);
    // A span of 360 * 250 / 512 degrees over a 250-point view puts the whole world in 512 points,
    // which the test expects to be zoom 1; at render scale 2 the view's 500 pixels, centred on
    // pixel 512 of a 1024-pixel level-2 world, cover pixels 262 to 762, so tiles 1 and 2 in each
    // direction.
    EXPECT_NEAR(map->zoomLevel(), 1, 1e-9);
    map->layoutIfNeeded();
    // Waits until at least two events are logged and the last is loaded, meaning the wanted tiles
    // have arrived.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return recorder->log.size() >= 2 && recorder->log.back() == "loaded"; }));
    for (const char* path : paths)
        EXPECT_EQ(server.hits(path), 1) << path;
    auto image = Renderer::renderView(*map, 2);
    // Top-left quarter shows tile (1, 1), bottom-right tile (2, 2).
    EXPECT_EQ(image->pixelAt(100, 100), Color::red());
    // Pixel 400 lands on world pixel 662, inside tile 2 (512 to 767); pixel 100 lands on 362,
    // inside tile 1.
    EXPECT_EQ(image->pixelAt(400, 400), Color::white());
    EXPECT_EQ(image->pixelAt(400, 100), Color::green());

    // Templates it refuses leave the grid.
    const char* refused[] = { "ftp://127.0.0.1/{z}/{x}/{y}", "http://{z}.example.org/{x}/{y}.png", "http://127.0.0.1:{z}/t.png", "not a url" };
    // Each refused template, whether its scheme is not http, a placeholder sits in the host or
    // port, or it is no URL at all, clears both the loader and the stored template.
    for (const char* t : refused) {
        map->setTileURLTemplate(t);
        EXPECT_FALSE(map->tileLoader()) << t;
        EXPECT_EQ(map->tileURLTemplate(), "") << t;
    }
    // The {t} placeholder takes the map type passed to urlForTile, here hybrid, alongside z, x and
    // y.
    EXPECT_EQ(MapTileLoader::loaderWithTemplate("https://tiles.example.org/{t}/{z}/{x}/{y}.png")->urlForTile({ 3, 4, 5 }, "hybrid")->absoluteString(),
              "https://tiles.example.org/hybrid/3/4/5.png");
}

TEST_F(MapViewTest, TileLoadsAreBoundedInNumberAndSize)
{
    Clock::useRealTime();
    tk::test::ImageServer server;
    // Level 3 tiles of a 320 x 460 view at zoom 2: more than four are in view; all are held.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            const std::string path = "/t/3/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
            server.setBody(path, "image/png", pngOf(Color::gray()));
            // Held paths are accepted but not answered until released, so the number waiting
            // equals the number of loads in flight.
            server.hold(path);
        }
    auto map = makeMap({ 0, 0, 320, 460 });
    map->setTileURLTemplate(server.url("/t/{z}/{x}/{y}.png"));
    // 360 * 320 / 1024 degrees across 320 points is zoom 2; at scale 2 that asks for level-3
    // tiles, an 8 by 8 grid.
    map->setRegion_animated({ { 0, 0 }, { 0, 360 * 320 / 1024.0 } }, false);
    map->layoutIfNeeded();
    // The loader starts exactly kMaxLoads requests and then waits for answers.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.waiting() == int(MapTileLoader::kMaxLoads); }));
    // Gives the loader 0.3 seconds to exceed its limit; the result is ignored because the check
    // that follows is what matters.
    test::runMainLoopUntil([&] { return server.waiting() > int(MapTileLoader::kMaxLoads); }, 0.3);
    EXPECT_EQ(server.waiting(), int(MapTileLoader::kMaxLoads));
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            server.release("/t/3/" + std::to_string(x) + "/" + std::to_string(y) + ".png");
    // Once released, every held tile is answered and the map reports loaded.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return recorder->log.back() == "loaded"; }));
    // Pixel (320, 460) at scale 2 is the view's centre; a green level near 0.5 means the gray tile
    // is drawn there.
    EXPECT_NEAR(Renderer::renderView(*map, 2)->pixelAt(320, 460).g, 0.5, 0.01); // a tile, not the grid

    // A tile larger than allowed is dropped and the grid shows there.
    std::string huge = pngOf(Color::red());
    // Padding the PNG with zero bytes to one past kMaxTileBytes makes the body too large while its
    // start is still a PNG.
    huge.resize(MapTileLoader::kMaxTileBytes + 1, '\0');
    auto loader = MapTileLoader::loaderWithTemplate(server.url("/big/{z}/{x}/{y}.png"));
    server.setBody("/big/0/0/0.png", "image/png", huge);
    bool changed = false;
    // The change handler fires when the request ends, although no tile is kept.
    loader->setChangeHandler([&] { changed = true; });
    loader->want({ { 0, 0, 0 } }, "standard");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return changed; }));
    // The oversized tile is discarded and the loader is idle again.
    EXPECT_FALSE(loader->tile({ 0, 0, 0 }));
    EXPECT_FALSE(loader->isLoading());
}

TEST_F(MapViewTest, RegionsFitTheViewAndAnimateOnTheClock)
{
    auto map = makeMap({ 0, 0, 320, 460 });
    const CoordinateRegion asked { { 31.2, 121.5 }, { 0.04, 0.02 } };
    // The view is 320 by 460, so fitting keeps the centre and widens one span to the view's shape;
    // the checks accept either span as the one kept.
    const CoordinateRegion fits = map->regionThatFits(asked);
    EXPECT_EQ(fits.center, asked.center);
    // Widened to the view's shape: one span as asked, the other larger.
    EXPECT_GE(fits.span.latitudeDelta, 0.04 - 1e-9);
    EXPECT_GE(fits.span.longitudeDelta, 0.02 - 1e-9);
    EXPECT_TRUE(std::fabs(fits.span.latitudeDelta - 0.04) < 1e-6 || std::fabs(fits.span.longitudeDelta - 0.02) < 1e-6);

    // Starts from a 90-degree longitude span at the origin so the animation has far to go in both
    // centre and zoom.
    map->setRegion_animated({ { 0, 0 }, { 0, 90 } }, false);
    const double startZoom = map->zoomLevel();
    map->setRegion_animated(fits, true);
    // Recentring while the region animation runs keeps the target zoom; region() already holds the
    // new centre before any tick.
    map->setCenterCoordinate_animated({ 31.2, 121.5 }, true); // keeps the new zoom
    EXPECT_EQ(map->region().center.latitude, 31.2);           // the model at once
    // The first tick starts the animation at the current virtual time; half the duration later
    // displayedRegion() lies between start and target, while zoomLevel() is already above the
    // start.
    Animator::shared().tick();
    Clock::advance(MapView::kRegionAnimationDuration / 2);
    const CoordinateRegion halfway = map->displayedRegion();
    EXPECT_GT(halfway.center.longitude, 1);
    EXPECT_LT(halfway.center.longitude, 121);
    EXPECT_GT(halfway.span.longitudeDelta, fits.span.longitudeDelta);
    EXPECT_LT(halfway.span.longitudeDelta, 90);
    EXPECT_GT(map->zoomLevel(), startZoom);
    // Advancing a further full duration runs past the end, so the displayed span equals the fitted
    // span.
    Clock::advance(MapView::kRegionAnimationDuration);
    EXPECT_NEAR(map->displayedRegion().span.longitudeDelta, fits.span.longitudeDelta, 1e-9);
    EXPECT_EQ(recorder->log.back(), "moved animated");
}

// Whatever numbers come (an ad's target, a caller's arithmetic), the map shows a place on the
// earth at a zoom it has, its tiles are tiles of the world and a drawing of it ends: a longitude
// is taken modulo the world, a latitude held to the projection, and a centre that is no place
// leaves the map where it was.
TEST_F(MapViewTest, AnyNumbersGiveAPlaceOnTheEarthAndADrawingThatEnds)
{
    auto map = makeMap({ 0, 0, 320, 460 });
    const Coordinate2D start { 31.2, 121.5 };
    map->setRegion_animated({ start, { 0.04, 0.02 } }, false);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        CoordinateRegion region;
        Coordinate2D centre;
    };
    // Each case gives the centre expected afterwards: latitudes held to the projection's limit,
    // longitudes reduced by remainder with 360, so -200 becomes 160; an infinite or NaN centre
    // leaves the start in place.
    const Case cases[] = {
        { "huge", { { -1e308, 1e308 }, { 0.04, 0.02 } }, { -Mercator::kMaxLatitude, std::remainder(1e308, 360.0) } },
        { "far longitude", { { 39.9, 1e15 }, { 0.04, 0.02 } }, { 39.9, -80 } },
        { "infinite", { { inf, inf }, { 0.04, 0.02 } }, start },
        { "not a number", { { nan, 116.4 }, { nan, nan } }, start },
        { "spans of any size", { { 10, 20 }, { 1e300, 1e-300 } }, { 10, 20 } },
        { "infinite and negative spans", { { -10, -200 }, { inf, -5 } }, { -10, 160 } },
    };
    for (const Case& c : cases) {
        for (bool animated : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (animated ? ", animated" : ""));
            // Resets to the start before each case so a rejected centre compares equal to start.
            map->setRegion_animated({ start, { 0.04, 0.02 } }, false);
            map->setRegion_animated(c.region, animated);
            const Coordinate2D centre = map->centerCoordinate();
            ASSERT_TRUE(std::isfinite(centre.latitude) && std::isfinite(centre.longitude));
            ASSERT_LE(std::fabs(centre.longitude), 180);
            EXPECT_NEAR(centre.latitude, c.centre.latitude, 1e-9);
            EXPECT_NEAR(centre.longitude, c.centre.longitude, 1e-9);
            // Whatever the spans, the zoom stays within the projection's range.
            ASSERT_GE(map->zoomLevel(), Mercator::kMinZoom);
            ASSERT_LE(map->zoomLevel(), Mercator::kMaxZoom);
            const CoordinateRegion fits = map->regionThatFits(c.region);
            ASSERT_LE(std::fabs(fits.center.longitude), 180);
            // Renders both halfway through and after the animation, so drawing is checked at an
            // interpolated region too.
            Animator::shared().tick();
            Clock::advance(MapView::kRegionAnimationDuration / 2);
            ASSERT_LE(std::fabs(map->displayedRegion().center.longitude), 180);
            Renderer::renderView(*map, 1);
            Clock::advance(MapView::kRegionAnimationDuration);
            map->layoutIfNeeded();
            Renderer::renderView(*map, 1);
            // Every visible tile key must lie inside the 2^z by 2^z grid of its level.
            for (const TileKey& key : map->visibleTileKeys()) {
                EXPECT_TRUE(key.x >= 0 && key.x < (1 << key.z)) << key.x;
                EXPECT_TRUE(key.y >= 0 && key.y < (1 << key.z)) << key.y;
            }
        }
    }

    // A pin a world of worlds away stands on its copy in view; a pin at no place has no view.
    map->setRegion_animated({ { 39.9, -80 }, { 0.04, 0.02 } }, false);
    // 1e15 degrees reduces to -80, the map's centre longitude here, so the pin's point lands on
    // the view's middle, x 160.
    auto far = std::make_shared<PointAnnotation>();
    far->setCoordinate({ 39.9, 1e15 });
    auto nowhere = std::make_shared<PointAnnotation>();
    // A NaN latitude is no place: the pin still gets a view, but it is hidden.
    nowhere->setCoordinate({ nan, 0 });
    map->addAnnotations({ far, nowhere });
    map->layoutIfNeeded();
    ASSERT_TRUE(map->viewForAnnotation(far));
    // center minus centerOffset is the point the pin stands on.
    EXPECT_NEAR(map->viewForAnnotation(far)->center().x - map->viewForAnnotation(far)->centerOffset().x, 160, 1e-6);
    ASSERT_TRUE(map->viewForAnnotation(nowhere));
    EXPECT_TRUE(map->viewForAnnotation(nowhere)->isHidden());
    Renderer::renderView(*map, 1);
}

TEST_F(MapViewTest, PinsDropAndTheCalloutFollows)
{
    // Selecting on add makes the callout appear as soon as the pin view is added.
    recorder->selectOnAdd = true;
    auto map = makeMap({ 0, 0, 320, 460 });
    map->setRegion_animated({ { 31.2, 121.5 }, { 0.04, 0.02 } }, false);
    auto place = std::make_shared<PointAnnotation>();
    place->setCoordinate({ 31.2, 121.5 });
    place->setTitle("路摩广告，点亮应用价值！");
    place->setSubtitle("路摩提供的广告");
    map->addAnnotation(place);
    // Annotation views are made at layout, not when the annotation is added.
    EXPECT_FALSE(map->viewForAnnotation(place));
    map->layoutIfNeeded();
    auto pin = std::dynamic_pointer_cast<PinAnnotationView>(map->viewForAnnotation(place));
    ASSERT_TRUE(pin);
    EXPECT_EQ(recorder->log.back(), "added 1");
    EXPECT_FALSE(pin->animatesDrop()); // the default pin stands still
    ASSERT_TRUE(map->calloutView());
    Animator::shared().tick();
    // Callout opacity reaches 1 only after a full fade duration because the selection was
    // animated.
    Clock::advance(MapView::kCalloutFadeDuration); // a selection made animated fades in
    EXPECT_EQ(map->calloutView()->layer()->presentation().opacity, 1);

    // A dropping pin from the delegate's own kind: it falls, then the callout fades in.
    map->removeAnnotation(place);
    // Removing the annotation also removes its callout.
    EXPECT_FALSE(map->calloutView());
    // The removed pin view comes back from the reuse queue under the identifier pf.pin.
    auto reused = map->dequeueReusableAnnotationViewWithIdentifier("pf.pin");
    EXPECT_EQ(reused, pin);
    pin->setAnimatesDrop(true);
    // Delegate that returns the given view for any annotation, so the map uses the reused, now
    // dropping, pin.
    struct Dropper : Recorder {
        std::shared_ptr<AnnotationView> pin;
        std::shared_ptr<AnnotationView> mapView_viewForAnnotation(MapView&, const std::shared_ptr<Annotation>&) override { return pin; }
    };
    auto dropper = std::make_shared<Dropper>();
    dropper->pin = pin;
    dropper->selectOnAdd = true;
    map->setDelegate(dropper);
    map->addAnnotation(place);
    map->layoutIfNeeded();
    ASSERT_EQ(map->viewForAnnotation(place), pin);
    const Point rest = pin->center();
    EXPECT_NEAR(rest.y + pin->centerOffset().y * -1, 230, 1e-6); // the needle's tip on the place: the map's centre
    Animator::shared().tick();
    Clock::advance(PinAnnotationView::kDropDuration / 2);
    // Halfway through the drop the pin is more than 20 points above its rest, and the callout
    // waits at opacity 0 until the drop ends.
    EXPECT_LT(pin->layer()->presentation().position.y, rest.y - 20);
    ASSERT_TRUE(map->calloutView());
    EXPECT_EQ(map->calloutView()->layer()->presentation().opacity, 0);
    // The extra millisecond lets the drop finish; the callout then fades in over
    // kCalloutFadeDuration.
    Clock::advance(PinAnnotationView::kDropDuration / 2 + 0.001);
    EXPECT_NEAR(pin->layer()->presentation().position.y, rest.y, 1e-9);
    Clock::advance(MapView::kCalloutFadeDuration);
    EXPECT_NEAR(map->calloutView()->layer()->presentation().opacity, 1, 1e-9);
    const Rect callout = map->calloutView()->frame();
    EXPECT_EQ(map->calloutView()->title(), "路摩广告，点亮应用价值！");
    // The callout's bottom sits on the pin's callout anchor and it is centred at x 160, over the
    // pin.
    EXPECT_NEAR(callout.maxY(), pin->frame().y() + pin->calloutAnchor().y, 1e-9);
    EXPECT_NEAR(callout.midX(), 160, 1e-9);
    EXPECT_EQ(map->selectedAnnotations(), std::vector<std::shared_ptr<Annotation>> { place });
    // Deselecting without animation removes the callout at once and clears the selection.
    map->deselectAnnotation_animated(place, false);
    EXPECT_FALSE(map->calloutView());
    EXPECT_TRUE(map->selectedAnnotations().empty());
}

} // namespace
} // namespace pf
