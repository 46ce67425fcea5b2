#include "platform/map/MapView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/platform/host/HostTestSupport.h"

#include <cmath>

namespace pf {
namespace {

// A map filling a window, with a tap recogniser of the caller's own on it.
class MapViewGestureTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        map = MapView::initWithFrame({ 0, 0, 320, 460 });
        map->setRegion_animated(map->regionThatFits({ { 31.2, 121.5 }, { 0.04, 0.02 } }), false);
        window->addSubview(map);
        window->makeKeyAndVisible();
        auto callers = std::make_shared<TapGestureRecognizer>();
        callers->addAction([this](GestureRecognizer& r) {
            if (r.state() == GestureRecognizerState::Ended)
                callerTaps++;
        });
        map->addGestureRecognizer(callers);
        host->advance(0.1);
    }

    void tap(Point p)
    {
        host->touchDown(p);
        host->advance(0.05);
        host->touchUp(p);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<MapView> map;
    int callerTaps = 0;
};

TEST_F(MapViewGestureTest, ADragMovesTheMapByTheFingersWay)
{
    const double zoom = map->zoomLevel();
    const Coordinate2D before = map->centerCoordinate();
    host->touchDown({ 200, 230 });
    for (int i = 1; i <= 10; ++i) {
        host->advance(HeadlessHost::kFrameInterval);
        host->touchMove({ 200 - 10.0 * i, 230 });
    }
    host->touchUp({ 100, 230 });
    host->advance(0.5);
    // 100 points to the left: the place 100 points east of the old centre is in the middle.
    EXPECT_NEAR(map->centerCoordinate().longitude - before.longitude, 100 * 360 / Mercator::worldSize(zoom), 1e-6);
    EXPECT_NEAR(map->centerCoordinate().latitude, before.latitude, 1e-9);
    EXPECT_EQ(callerTaps, 0);
}

TEST_F(MapViewGestureTest, TapsReachTheCallerBesideTheMapsOwn)
{
    auto place = std::make_shared<PointAnnotation>();
    place->setCoordinate(map->centerCoordinate());
    place->setTitle("here");
    map->addAnnotation(place);
    host->advance(0.1);
    // A tap on the pin selects it; a tap elsewhere takes the selection away; the caller hears both.
    tap({ 160, 215 });
    host->advance(0.5);
    EXPECT_EQ(map->selectedAnnotations().size(), 1u);
    ASSERT_TRUE(map->calloutView());
    tap({ 40, 400 });
    host->advance(0.5);
    EXPECT_TRUE(map->selectedAnnotations().empty());
    EXPECT_EQ(callerTaps, 2);

    // A double tap zooms in by one about the tapped place.
    const double zoom = map->zoomLevel();
    const Coordinate2D under = map->convertPoint_toCoordinateFromView({ 100, 300 }, map.get());
    tap({ 100, 300 });
    host->advance(0.1);
    tap({ 100, 300 });
    host->advance(1.0);
    EXPECT_NEAR(map->zoomLevel(), zoom + 1, 1e-9);
    const Coordinate2D still = map->convertPoint_toCoordinateFromView({ 100, 300 }, map.get());
    EXPECT_NEAR(still.latitude, under.latitude, 1e-7);
    EXPECT_NEAR(still.longitude, under.longitude, 1e-7);
}

} // namespace
} // namespace pf
