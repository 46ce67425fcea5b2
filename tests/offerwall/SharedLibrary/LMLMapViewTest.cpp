/*
 * Tests the map and picture viewer dialog on a headless host whose clock moves only when a test
 * advances it, so each timing check advances time by the viewer's own delay constants. Each test
 * builds the viewer into the fixture's `viewer` field, shows it, and drives taps, two-finger
 * touches and rotations through the host. TearDown hides and drops the viewer and restores the
 * phone idiom, so no case leaks its settings into the next. The bar's buttons are found by
 * scanning the sidebar's subviews in order, and taps land at a button's middle in screen
 * coordinates. A derived fixture serves PNG bytes from a local image host and keeps one path
 * unanswered, so a download can be held pending.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLMapView.h"
#include "offerwall/SharedLibrary/LMLSidebar.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "tests/support/RunUntil.h"
#include "tests/support/StaticImageHost.h"

namespace {

// Only the size of this blank picture matters to the tests. For example, 1000x500 has a 2:1 ratio,
// so a 320-wide dialog fits it as 320x160.
std::shared_ptr<pf::Image> picture(double width, double height)
{
    return pf::ImageContext(tk::test::sizeOf(width, height), false, 1).image();
}

// The map tests compare the map's centre latitude against this coordinate, so it must stay a valid
// latitude and longitude.
const pf::Coordinate2D kPlace { 39.9087, 116.3975 };

// The slide-in of the bar: half a second after the show, then its 0.3 s slide.
constexpr double kBarUp = LMLMapView::kControlsShowDelay + LMLMapView::kSidebarSlideDuration + 0.05;

// The fixture owns the viewer under test and adds helpers that find the bar's buttons and the
// dialog's centre in screen coordinates.
class LMLMapViewTest : public tk::test::ViewsFixture {
protected:
    void TearDown() override
    {
        // The viewer may already be null here, because the freeing test resets it itself.
        if (viewer)
            viewer->hide(false);
        viewer.reset();
        pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
        ViewsFixture::TearDown();
    }

    // The bar's buttons, in order: zoom in, zoom out, switch, operation, close.
    std::vector<std::shared_ptr<pf::Button>> buttons()
    {
        // Queued work is flushed first, so the sidebar and its buttons reflect every earlier tap
        // before the list is read.
        host->runPending();
        std::vector<std::shared_ptr<pf::Button>> out;
        // With no bar up, the list is empty, so a later index check fails the test instead of
        // reading past the end.
        if (viewer->sidebar())
            for (const auto& sub : viewer->sidebar()->subviews())
                if (auto button = std::dynamic_pointer_cast<pf::Button>(sub))
                    out.push_back(button);
        return out;
    }
    void tapButton(size_t index)
    {
        auto all = buttons();
        // ASSERT_LT inside a void helper returns only from this helper, so the calling test
        // carries on without a tap.
        ASSERT_LT(index, all.size());
        const pf::Rect b = all[index]->bounds();
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*all[index], { b.midX(), b.midY() }));
    }
    // Used for taps on the content, away from the bar at the dialog's left edge.
    pf::Point screenCenter() const { return pf::HeadlessHost::screenPoint(*viewer, { viewer->bounds().midX(), viewer->bounds().midY() }); }

    std::shared_ptr<LMLMapView> viewer;
};

// The bar's start frame is placed off-screen to the left at minus its width, and it slides in by
// exactly that width. Its y is half the dialog's height minus the bar's height, floored at 20. For
// example, on a phone 480/2 - 180 = 60. With a height of 300, 150 - 180 = -30, which becomes 20.
// On a pad, 1024/2 - 300 = 212.
TEST_F(LMLMapViewTest, TheBarStandsAtTheDialogsMiddleOrTwentyPointsDownAndSlidesIn)
{
    struct Case {
        const char* name;
        bool pad;
        pf::Size area; // a view to show in; empty: the front window, in landscape
        pf::Rect start;
    };
    for (const Case& c : { Case { "phone, 480 high", false, { 320, 480 }, { -40, 60, 40, 180 } },
                           Case { "phone, 300 high", false, {}, { -40, 20, 40, 180 } },
                           Case { "pad, 1024 high", true, { 768, 1024 }, { -60, 212, 60, 300 } },
                           Case { "pad, 480 high", true, { 320, 480 }, { -60, 20, 60, 300 } } }) {
        SCOPED_TRACE(c.name);
        // The idiom picks the bar's size: 40x180 on a phone and 60x300 on a pad.
        pf::Device::currentDevice().setUserInterfaceIdiom(c.pad ? pf::UserInterfaceIdiom::Pad : pf::UserInterfaceIdiom::Phone);
        viewer = LMLMapView::initWithCoordinate_title_subtitle(kPlace, "", "");
        auto area = std::make_shared<pf::View>(pf::Rect(0, 0, c.area.width, c.area.height));
        // A zero width selects the front-window case. The zero-sized area view is made there too,
        // but it is never added.
        if (c.area.width > 0) {
            window->addSubview(area);
            viewer->showInView_withAnimation(area, 0);
        } else {
            turnTo(pf::InterfaceOrientation::LandscapeRight);
            viewer->showWithAnimation(0);
            EXPECT_EQ(viewer->bounds().size, tk::test::sizeOf(480, 300));
        }
        // Before the show delay the bar does not exist yet, although its start frame can already
        // be computed.
        EXPECT_FALSE(viewer->sidebar());
        EXPECT_EQ(viewer->_frameForSidebar(), c.start);
        // This waits just past the show delay, so the bar exists but its slide has only begun.
        host->advance(LMLMapView::kControlsShowDelay + 0.01);
        ASSERT_TRUE(viewer->sidebar());
        // On its way in from the start.
        EXPECT_LT(viewer->sidebar()->layer()->presentation().position.x, c.start.width() * 0.5);
        EXPECT_EQ(viewer->sidebar()->superview().get(), viewer.get());
        EXPECT_TRUE(viewer->isControlsShowing());
        host->advance(LMLMapView::kSidebarSlideDuration);
        // After the slide, the bar has moved right by its own width, ending with x at 0.
        EXPECT_EQ(viewer->sidebar()->frame(), c.start.offsetBy(c.start.width(), 0));
        EXPECT_EQ(viewer->sidebar()->style(), 1);
        EXPECT_EQ(buttons().size(), 5u);
        // Hiding, removing the area and turning back make the next case start from a bare portrait
        // window.
        viewer->hide(false);
        area->removeFromSuperview();
        turnTo(pf::InterfaceOrientation::Portrait);
    }
}

TEST_F(LMLMapViewTest, TheBarHidesAfterFiveSecondsWithoutUseAndEachActionRestartsThem)
{
    viewer = LMLMapView::initWithCoordinate_title_subtitle(kPlace, "", "");
    viewer->showWithAnimation(0);
    host->advance(kBarUp);
    ASSERT_TRUE(viewer->isControlsShowing());
    // Subtracting kBarUp from now and adding the show delay gives the moment the bar came up. The
    // auto-hide is due five seconds after that.
    const double shownAt = pf::Clock::monotonic() - kBarUp + LMLMapView::kControlsShowDelay;
    ASSERT_TRUE(viewer->controlsHideTime());
    EXPECT_NEAR(*viewer->controlsHideTime(), shownAt + 5.0, 0.02);

    // Zoom in, zoom out, switch and back to the place each give the bar five more seconds.
    for (size_t button : { 0u, 1u, 2u, 3u }) {
        SCOPED_TRACE(button);
        // Four seconds is under the five-second limit, so the bar is still up when each button is
        // tapped.
        host->advance(4.0);
        EXPECT_TRUE(viewer->isControlsShowing());
        tapButton(button);
        ASSERT_TRUE(viewer->controlsHideTime());
        EXPECT_NEAR(*viewer->controlsHideTime(), pf::Clock::monotonic() + 5.0, 0.02);
    }
    // The last tap set the hide time to now + 5. At 4.9 s the bar stays, and at 5.1 s it goes and
    // the pending time is cleared.
    host->advance(4.9);
    EXPECT_TRUE(viewer->isControlsShowing());
    host->advance(0.2);
    EXPECT_FALSE(viewer->isControlsShowing());
    EXPECT_FALSE(viewer->controlsHideTime());
    host->advance(LMLMapView::kSidebarSlideDuration);
    // Once the bar has slid out, it is back at its off-screen start of x = -40.
    EXPECT_EQ(viewer->sidebar()->frame().x(), -40);

    // Close: the dialog goes with the code of its show.
    host->advance(0.1);
    // This brings the bar back directly, so the close button can be tapped without waiting on the
    // show delay.
    viewer->_showControls();
    host->advance(LMLMapView::kSidebarSlideDuration + 0.05);
    tapButton(4);
    EXPECT_FALSE(viewer->isShowing());
    EXPECT_FALSE(viewer->superview());
}

TEST_F(LMLMapViewTest, ARotationDropsTheBarAndBringsANewOneOnlyWhenItWasUp)
{
    viewer = LMLMapView::initWithImage(picture(1000, 500));
    viewer->showWithAnimation(0);
    host->advance(kBarUp);
    auto before = viewer->sidebar();
    ASSERT_TRUE(before);
    // In portrait, the 320x460 dialog fits the 1000x500 picture as 320x160, centred at y = (460 -
    // 160) / 2 = 150.
    EXPECT_EQ(viewer->imageView()->frame(), pf::Rect(0, 150, 320, 160));

    // A rotation removes the bar at once, even while it is up.
    turnTo(pf::InterfaceOrientation::LandscapeRight);
    EXPECT_FALSE(viewer->sidebar());
    EXPECT_FALSE(before->superview());
    EXPECT_FALSE(viewer->isControlsShowing());
    // The turned dialog is 300 high, so the bar's y is floored at 20.
    EXPECT_EQ(viewer->_frameForSidebar(), pf::Rect(-40, 20, 40, 180));
    // The new bar waits for the status bar's rotation animation plus the after-rotation delay.
    host->advance(app->statusBarOrientationAnimationDuration() + LMLMapView::kControlsShowAfterRotationDelay + 0.05);
    ASSERT_TRUE(viewer->sidebar());
    EXPECT_NE(viewer->sidebar(), before);
    host->advance(LMLMapView::kSidebarSlideDuration);
    EXPECT_EQ(viewer->sidebar()->frame(), pf::Rect(0, 20, 40, 180));
    EXPECT_TRUE(viewer->isControlsShowing());
    // The picture is fitted to the turned dialog.
    EXPECT_EQ(viewer->bounds().size, tk::test::sizeOf(480, 300));
    // At 480x300, the 2:1 picture fits as 480x240, centred at y = (300 - 240) / 2 = 30.
    EXPECT_EQ(viewer->imageView()->frame(), pf::Rect(0, 30, 480, 240));

    // With the bar hidden, a turn brings none.
    host->advance(LMLMapView::kControlsHideDelay + LMLMapView::kSidebarSlideDuration);
    // By now the hide delay and the slide-out have both passed, so the bar counts as hidden before
    // the turn.
    ASSERT_FALSE(viewer->isControlsShowing());
    turnTo(pf::InterfaceOrientation::Portrait);
    host->advance(1.0);
    EXPECT_FALSE(viewer->sidebar());
    EXPECT_FALSE(viewer->isControlsShowing());
}

TEST_F(LMLMapViewTest, TheMapShowsThePlaceWithItsPinAndTheSwitchCyclesTheMapType)
{
    viewer = LMLMapView::initWithCoordinate_title_subtitle(kPlace, "", "");
    EXPECT_EQ(viewer->model(), LMLMapView::kModeMap);
    // Whatever flag is passed here, the test still waits for a fade before checking the map.
    viewer->show(false); // fades in all the same
    EXPECT_EQ(viewer->transition(), 3);
    host->advance(1.5);
    auto map = viewer->mapView();
    EXPECT_EQ(map->superview().get(), viewer.get());
    EXPECT_NEAR(map->centerCoordinate().latitude, kPlace.latitude, 1e-9);
    ASSERT_EQ(map->annotations().size(), 1u);
    // The single pin is selected on show, which is why a callout view exists.
    EXPECT_EQ(map->selectedAnnotations(), map->annotations());
    auto pin = std::dynamic_pointer_cast<pf::PinAnnotationView>(map->viewForAnnotation(viewer->annotation()));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->reuseIdentifier(), LMLMapView::kAnnotationIdentifier);
    EXPECT_EQ(pin->pinColor(), pf::PinAnnotationView::PinColor::Red);
    EXPECT_TRUE(pin->canShowCallout());
    ASSERT_TRUE(map->calloutView());
    // Empty title and subtitle were passed to the constructor, so the callout shows these fixed
    // texts instead.
    EXPECT_EQ(map->calloutView()->title(), "路摩广告，点亮应用价值！");
    EXPECT_EQ(map->calloutView()->subtitle(), "路摩提供的广告");

    // The map starts as Standard. Each tap of the switch steps through Satellite, Hybrid, Standard
    // and back to Satellite.
    for (auto expected : { pf::MapType::Satellite, pf::MapType::Hybrid, pf::MapType::Standard, pf::MapType::Satellite }) {
        tapButton(2);
        EXPECT_EQ(map->mapType(), expected);
    }
    // Zooming halves and doubles the span; back to the place puts one new pin there.
    const double span = map->region().span.longitudeDelta;
    tapButton(0);
    EXPECT_NEAR(map->region().span.longitudeDelta, span / 2, span * 1e-6);
    // The first zoom-out undoes the zoom-in, and the second doubles the original span.
    tapButton(1);
    tapButton(1);
    EXPECT_NEAR(map->region().span.longitudeDelta, span * 2, span * 1e-6);
    auto oldPin = viewer->annotation();
    // Back-to-place swaps the annotation for a new one, so the map keeps exactly one pin.
    tapButton(3);
    ASSERT_EQ(map->annotations().size(), 1u);
    EXPECT_NE(map->annotations().front(), oldPin);
    EXPECT_EQ(map->annotations().front(), viewer->annotation());
}

TEST_F(LMLMapViewTest, CalloutTextsAreKeptWhenGiven)
{
    // Unlike the empty texts above, non-empty texts passed here are kept as given.
    LMAdAnnotation given(kPlace, "咖啡店", "王府井");
    EXPECT_EQ(given.title(), "咖啡店");
    EXPECT_EQ(given.subtitle(), "王府井");
    EXPECT_EQ(given.coordinate(), kPlace);
}

TEST_F(LMLMapViewTest, APictureFitsTheDialogAndZoomsFromOneToFour)
{
    viewer = LMLMapView::initWithImage(picture(1000, 500));
    EXPECT_EQ(viewer->model(), LMLMapView::kModeImage);
    viewer->showWithAnimation(0);
    host->advance(kBarUp);
    auto scroll = viewer->imageScrollView();
    EXPECT_EQ(scroll->superview().get(), viewer.get());
    // The scroll view fills the 320x460 portrait dialog. Its content size is only the fitted
    // picture's size, 320x160.
    EXPECT_EQ(scroll->frame().size, tk::test::sizeOf(320, 460));
    EXPECT_EQ(viewer->imageView()->frame(), pf::Rect(0, 150, 320, 160));
    EXPECT_EQ(scroll->contentSize(), tk::test::sizeOf(320, 160));
    EXPECT_EQ(scroll->minimumZoomScale(), 1.0);
    EXPECT_EQ(scroll->maximumZoomScale(), 4.0);
    EXPECT_EQ(scroll->zoomScale(), 1.0);

    // The buttons: 1.5 times up to 4, half down to 1; switch and back-to-place are off.
    auto all = buttons();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_FALSE(all[2]->isEnabled());
    EXPECT_FALSE(all[3]->isEnabled());
    // Each zoom-in multiplies the scale by 1.5 and clamps it at 4. The fourth step is 3.375 × 1.5
    // = 5.0625, which clamps to 4, and the fifth stays at 4.
    for (double expected : { 1.5, 2.25, 3.375, 4.0, 4.0 }) {
        tapButton(0);
        host->advance(0.5);
        EXPECT_NEAR(scroll->zoomScale(), expected, 1e-9);
    }
    // Each zoom-out halves the scale and clamps it at 1: 4 becomes 2, then 1, then stays 1.
    for (double expected : { 2.0, 1.0, 1.0 }) {
        tapButton(1);
        host->advance(0.5);
        EXPECT_NEAR(scroll->zoomScale(), expected, 1e-9);
    }

    // A new picture is shown as it comes; none keeps the one there.
    auto square = picture(200, 200);
    viewer->setMapImage(square);
    // Passing null is ignored, so the square picture stays both as mapImage and in the image view.
    viewer->setMapImage(nullptr);
    EXPECT_EQ(viewer->mapImage(), square);
    EXPECT_EQ(viewer->imageView()->image(), square);
}

TEST_F(LMLMapViewTest, NothingToFitGivesAnEmptyPicture)
{
    // A dialog without area and a picture without area: no ratio of zeros.
    struct Case {
        pf::Size area, picture;
    };
    // One side of zero area is enough. The fit then yields a 0x0 image view, keeps the zoom at 1,
    // and returns an empty zoom rect for scale 0.
    for (const Case& c : { Case { { 0, 0 }, { 1000, 500 } }, Case { { 320, 0 }, { 1000, 500 } } }) {
        SCOPED_TRACE(testing::Message() << c.area.width << "x" << c.area.height << ", " << c.picture.width);
        viewer = LMLMapView::initWithImage(picture(c.picture.width, c.picture.height));
        auto area = std::make_shared<pf::View>(pf::Rect(0, 0, c.area.width, c.area.height));
        window->addSubview(area);
        viewer->showInView_withAnimation(area, 0);
        host->advance(0.1);
        EXPECT_EQ(viewer->imageView()->frame().size, tk::test::sizeOf(0, 0));
        EXPECT_EQ(viewer->imageScrollView()->minimumZoomScale(), 1.0);
        EXPECT_EQ(viewer->imageScrollView()->zoomScale(), 1.0);
        EXPECT_EQ(viewer->_zoomRectForScale_withCenter(0, { 1, 1 }), pf::Rect());
        viewer->hide(false);
        area->removeFromSuperview();
    }
}

TEST_F(LMLMapViewTest, TapsToggleTheBarAndZoomThePicture)
{
    viewer = LMLMapView::initWithImage(picture(1000, 500));
    viewer->showWithAnimation(0);
    host->advance(kBarUp);
    auto scroll = viewer->imageScrollView();
    ASSERT_TRUE(viewer->isControlsShowing());

    // One tap hides the bar once the second tap has not come, another shows it.
    host->tapAtPoint(screenCenter());
    // Right after one tap, the bar is still up, because a single tap waits in case a second tap
    // turns it into a double tap.
    EXPECT_TRUE(viewer->isControlsShowing());
    host->advance(0.5);
    EXPECT_FALSE(viewer->isControlsShowing());
    host->tapAtPoint(screenCenter());
    host->advance(0.5);
    EXPECT_TRUE(viewer->isControlsShowing());

    // A double tap zooms in twice about its point (the bar stays); another goes back to the fitted size.
    pf::Point right { 240, 230 };
    // Two taps at one point with no time between them count as a double tap.
    host->tapAtPoint(right);
    host->tapAtPoint(right);
    host->advance(0.5);
    EXPECT_TRUE(viewer->isControlsShowing());
    // At 2x the content is 640 wide. Putting the tapped x of 240, which becomes 480, at the 160
    // middle needs a content offset of 320.
    EXPECT_NEAR(scroll->zoomScale(), 2.0, 1e-9);
    // The picture's point under the tap (x 240) is at the middle now.
    EXPECT_NEAR(scroll->contentOffset().x + 160, 240 * 2, 1);
    // The double tap also restarted the auto-hide, half a second before this check.
    ASSERT_TRUE(viewer->controlsHideTime());
    EXPECT_NEAR(*viewer->controlsHideTime(), pf::Clock::monotonic() - 0.5 + 5.0, 0.1);

    // Two fingers halve the zoom, down to the fitted size and no further.
    for (double expected : { 1.0, 1.0 }) {
        // Both fingers go down and up with no movement, so this is a two-finger tap and not a
        // pinch.
        host->touchDown({ 150, 230 }, 1);
        host->touchDown({ 170, 230 }, 2);
        host->touchUp({ 150, 230 }, 1);
        host->touchUp({ 170, 230 }, 2);
        host->advance(0.5);
        EXPECT_NEAR(scroll->zoomScale(), expected, 1e-9);
    }
    host->tapAtPoint(right);
    host->tapAtPoint(right);
    host->advance(0.5);
    // The first double tap zooms from 1 to 2. The second, made at 2, returns to the fitted scale
    // of 1.
    ASSERT_NEAR(scroll->zoomScale(), 2.0, 1e-9);
    host->tapAtPoint(right);
    host->tapAtPoint(right);
    host->advance(0.5);
    EXPECT_NEAR(scroll->zoomScale(), 1.0, 1e-9);

    // Zoomed in 4x, two fingers at the middle zoom out about the picture's point under them: the
    // point is read in the picture's own coordinates, whatever the zoom and the offset.
    for (int i = 0; i < 4; ++i) {
        // Four zoom-ins reach 1.5, 2.25 and 3.375, and the fourth is clamped to 4.
        tapButton(0);
        host->advance(0.5);
    }
    ASSERT_NEAR(scroll->zoomScale(), 4.0, 1e-9);
    // This maps the middle of the visible area into the image view's own coordinates, so the
    // result does not depend on the zoom or the offset.
    auto pictureXAtMiddle = [&] {
        pf::Point middle { scroll->contentOffset().x + scroll->bounds().width() / 2, scroll->contentOffset().y + 10 };
        return viewer->imageView()->convertPoint_fromView(middle, scroll.get()).x;
    };
    const double before = pictureXAtMiddle();
    // The two fingers straddle x = 160, the middle of the 320-wide scroll view.
    host->touchDown({ 150, 250 }, 1);
    host->touchDown({ 170, 250 }, 2);
    host->touchUp({ 150, 250 }, 1);
    host->touchUp({ 170, 250 }, 2);
    host->advance(0.5);
    EXPECT_NEAR(scroll->zoomScale(), 2.0, 1e-9);
    EXPECT_NEAR(pictureXAtMiddle(), before, 1);
}

TEST_F(LMLMapViewTest, ATapOnTheMapTogglesTheBar)
{
    viewer = LMLMapView::initWithCoordinate_title_subtitle(kPlace, "", "");
    viewer->showWithAnimation(0);
    host->advance(kBarUp);
    // The point (160, 400) is on the map and clear of the bar at the left edge.
    host->tapAtPoint({ 160, 400 });
    host->advance(0.5);
    EXPECT_FALSE(viewer->isControlsShowing());
    host->tapAtPoint({ 160, 400 });
    host->advance(0.5);
    EXPECT_TRUE(viewer->isControlsShowing());
}

// Serves the test pictures over the local image host and tracks the app's network activity
// indicator as the sign that a download has ended.
class LMLMapViewDownloadTest : public LMLMapViewTest {
protected:
    void SetUp() override
    {
        LMLMapViewTest::SetUp();
        images = std::make_unique<tk::test::StaticImageHost>();
        auto png = picture(1000, 500)->PNGRepresentation();
        images->put("/wide.png", std::string(png.begin(), png.end()), "");
        // The slow path is held, so requests for it stay unanswered until releaseAll. The same
        // bytes as the wide picture then arrive.
        images->hold("/slow.png");
        images->put("/slow.png", std::string(png.begin(), png.end()), "");
    }
    void TearDown() override
    {
        // Held responses are released before the host is dropped, so no request is left waiting.
        images->releaseAll();
        images.reset();
        LMLMapViewTest::TearDown();
    }
    // This pumps queued work until the activity indicator goes off, and returns whether that
    // happened in time.
    bool waitForIndicatorOff()
    {
        return tk::test::runUntil([this] { host->runPending(); },
                                  [this] { return !app->isNetworkActivityIndicatorVisible(); });
    }

    std::unique_ptr<tk::test::StaticImageHost> images;
};

TEST_F(LMLMapViewDownloadTest, ASlowPictureSpinsUntilItComesThenFadesInFitted)
{
    viewer = LMLMapView::initWithImageURL(*pf::URL::URLWithString(images->url("/slow.png")));
    viewer->showWithAnimation(0);
    // The check waits for the request to reach the host, so the held download is known to be in
    // flight.
    ASSERT_TRUE(images->waitForRequests(1));
    host->advance(1.0);
    EXPECT_TRUE(viewer->spinner()->isAnimating());
    EXPECT_FALSE(viewer->spinner()->isHidden());
    EXPECT_TRUE(app->isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(viewer->imageView()->image());

    // Releasing the held response lets the picture arrive. The indicator going off marks the end
    // of the download.
    images->releaseAll();
    ASSERT_TRUE(waitForIndicatorOff());
    EXPECT_FALSE(viewer->spinner()->isAnimating());
    EXPECT_TRUE(viewer->spinner()->isHidden());
    ASSERT_TRUE(viewer->mapImage());
    EXPECT_EQ(viewer->imageView()->image(), viewer->mapImage());
    // The downloaded picture is fitted the same way as a local 1000x500 picture would be.
    EXPECT_EQ(viewer->imageView()->frame(), pf::Rect(0, 150, 320, 160));
    EXPECT_EQ(viewer->imageView()->alpha(), 1.0);
}

TEST_F(LMLMapViewDownloadTest, AMissingPictureLeavesTheViewEmptyAndStopsTheSpinner)
{
    // Nothing is served at this path, so the download fails after one request and no retry is
    // made.
    viewer = LMLMapView::initWithImageURL(*pf::URL::URLWithString(images->url("/missing.png")));
    viewer->showWithAnimation(0);
    ASSERT_TRUE(waitForIndicatorOff());
    host->advance(0.5);
    EXPECT_FALSE(viewer->spinner()->isAnimating());
    EXPECT_FALSE(viewer->mapImage());
    EXPECT_FALSE(viewer->imageView()->image());
    EXPECT_EQ(images->requestCount("/missing.png"), 1u);
}

TEST_F(LMLMapViewDownloadTest, APictureArrivingAfterTheViewerIsGoneTouchesNothing)
{
    std::weak_ptr<LMLMapView> weak;
    {
        // The viewer is dropped right away, so the download in flight does not keep it alive.
        auto gone = LMLMapView::initWithImageURL(*pf::URL::URLWithString(images->url("/slow.png")));
        weak = gone;
    }
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(images->waitForRequests(1));
    images->releaseAll();
    // The late response still switches off the activity indicator, although its viewer is gone.
    EXPECT_TRUE(waitForIndicatorOff());
}

TEST_F(LMLMapViewTest, AClosedViewerIsFreedWithItsTimersPending)
{
    for (int mode : { LMLMapView::kModeMap, LMLMapView::kModeImage }) {
        SCOPED_TRACE(mode);
        // Both modes are checked, because each one creates the bar and its auto-hide timer.
        viewer = mode == LMLMapView::kModeMap ? LMLMapView::initWithCoordinate_title_subtitle(kPlace, "", "")
                                              : LMLMapView::initWithImage(picture(100, 100));
        viewer->showWithAnimation(0);
        host->advance(kBarUp);
        ASSERT_TRUE(viewer->controlsHideTime()); // the auto-hide is pending
        // Closing while the auto-hide timer is pending must still let the viewer be freed.
        tapButton(4);
        host->advance(0.1);
        std::weak_ptr<LMLMapView> weak = viewer;
        viewer.reset();
        EXPECT_TRUE(weak.expired());
        // Running past the hide delay lets any leftover timer fire after the viewer is gone.
        host->advance(LMLMapView::kControlsHideDelay + 1);

        // Closed before the bar came up: its pending show is dropped with it.
        viewer = LMLMapView::initWithImage(picture(100, 100));
        // Hiding at once means the delayed bar show is still pending when the viewer is dropped.
        viewer->showWithAnimation(0);
        viewer->hide(false);
        weak = viewer;
        viewer.reset();
        EXPECT_TRUE(weak.expired());
        host->advance(1.0);
    }
}

} // namespace
