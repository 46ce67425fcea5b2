/*
 * Tests ScrollView driven through the headless host's touches and virtual time: flicks and
 * deceleration, edge stretching, paging, insets, zooming, and a plain offset stopping motion. The
 * fixture launches an application, puts a 320 x 400 scroll view over 320 x 2000 points of content
 * in a key window, and attaches a RecordingDelegate, which appends one string per delegate call so
 * tests compare exact order. drag feeds touchDown, one touchMove per frame interval, an optional
 * pause, then touchUp; with no pause the last moves' speed carries into deceleration. TearDown
 * detaches the delegate before the base teardown, since the scroll view was given the address of a
 * fixture member.
 */
#include "HostTestSupport.h"

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"

#include <cmath>
#include <functional>

using namespace pf;

namespace {

// Records the delegate calls, in order.
struct RecordingDelegate : ScrollViewDelegate {
    std::vector<std::string> calls;
    std::shared_ptr<View> zooming;
    bool recordScrolls = false;
    void scrollViewDidScroll(ScrollView&) override
    {
        // didScroll fires many times in one motion, so it is recorded only when asked for and
        // consecutive ones collapse into one entry, keeping expected lists short.
        if (recordScrolls && (calls.empty() || calls.back() != "didScroll"))
            calls.push_back("didScroll");
    }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool decelerate) override
    {
        calls.push_back(std::string("didEndDragging ") + (decelerate ? "YES" : "NO"));
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
    // Null by default, meaning no view to zoom; the zoom tests set it.
    std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zooming; }
    void scrollViewWillBeginZooming_withView(ScrollView&, View*) override { calls.push_back("willBeginZooming"); }
    void scrollViewDidEndZooming_withView_atScale(ScrollView&, View*, double scale) override
    {
        // Logs the scale as a rounded percentage, e.g. 3.0 gives "didEndZooming 300", so lists
        // compare without floating error.
        calls.push_back("didEndZooming " + std::to_string(int(std::lround(scale * 100))));
    }
};

// A 320 x 400 scroll view at the top of the screen over 320 x 2000 points of content.
class ScrollViewTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 400));
        scroll->setContentSize({ 320, 2000 });
        scroll->setDelegate(&delegate);
        window->addSubview(scroll);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        scroll->setDelegate(nullptr);
        HostTest::TearDown();
    }

    // A drag of a frame per step; lifts at once at the end (a flick) or after a pause.
    void drag(Point from, Point to, int steps, double pauseBeforeLift = 0)
    {
        host->touchDown(from);
        for (int i = 1; i <= steps; ++i) {
            // Advancing before each move spaces moves a frame apart, which sets the speed the
            // scroll view measures.
            host->advance(HeadlessHost::kFrameInterval);
            host->touchMove({ from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps });
        }
        host->advance(pauseBeforeLift);
        host->touchUp(to);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ScrollView> scroll;
    RecordingDelegate delegate;
};

} // namespace

TEST_F(ScrollViewTest, AFlickDeceleratesWithTheDelegateCallsInOrder)
{
    delegate.recordScrolls = true;
    drag({ 160, 300 }, { 160, 200 }, 5);
    EXPECT_TRUE(scroll->isDecelerating());
    double afterDrag = scroll->contentOffset().y;
    // A 100 point drag moves the content exactly 100 points.
    EXPECT_NEAR(afterDrag, 100, 1e-9);
    host->advance(0.5);
    double half = scroll->contentOffset().y;
    host->advance(10);
    double rest = scroll->contentOffset().y;
    // Each move covered 20 points a frame; at the 60 frames a second the message assumes, that is
    // 1200 points a second.
    EXPECT_GT(half, afterDrag + 200) << "it goes on at the flick's speed, 1200 points a second";
    EXPECT_GT(rest, half);
    // 1600 is the largest offset: 2000 of content less the 400 shown.
    EXPECT_LE(rest, 1600);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "willBeginDragging", "didScroll", "didEndDragging YES",
                                                          "willBeginDecelerating", "didScroll", "didEndDecelerating" }));

    // A drag that stops before lifting does not decelerate.
    delegate.calls.clear();
    delegate.recordScrolls = false;
    // The half second pause before lifting leaves no speed, so no deceleration, and didScroll is
    // off so only the drag's own calls remain.
    drag({ 160, 300 }, { 160, 250 }, 5, 0.5);
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "willBeginDragging", "didEndDragging NO" }));
}

TEST_F(ScrollViewTest, PastTheEdgeItStretchesAtHalfSpeedAndSpringsBack)
{
    struct Case {
        const char* what;
        bool bounces;
        double pulled;
    };
    // Pulling down 100 points from offset 0: with bounce the offset follows at half speed to -50,
    // without it stays clamped at 0; either way it rests at 0 a second after lifting.
    for (const Case& c : { Case { "bounces", true, -50 }, Case { "no bounce", false, 0 } }) {
        scroll->setBounces(c.bounces);
        scroll->setContentOffset({ 0, 0 });
        host->touchDown({ 160, 100 });
        for (int i = 1; i <= 5; ++i) {
            host->advance(HeadlessHost::kFrameInterval);
            host->touchMove({ 160, 100.0 + 20 * i });
        }
        EXPECT_NEAR(scroll->contentOffset().y, c.pulled, 1e-9) << c.what;
        host->advance(0.5);
        host->touchUp({ 160, 200 });
        host->advance(1);
        EXPECT_EQ(scroll->contentOffset().y, 0) << c.what;
        EXPECT_FALSE(scroll->isDecelerating()) << c.what;
    }
}

TEST_F(ScrollViewTest, PagingComesToRestOnAPage)
{
    scroll->setContentSize({ 320 * 4, 400 });
    scroll->setPagingEnabled(true);
    struct Case {
        const char* what;
        double dragBy;
        double pause;
        double expected;
    };
    // The cases run in order from where the previous left off: from 0, a slow 100 point drag is
    // under half of 320 and stays; a slow 200 point drag passes half and settles on 320; a 60
    // point flick from 320 turns to 640; a flick back returns to 320.
    const Case cases[] = {
        { "a short slow drag stays", -100, 0.5, 0 },
        { "past half way turns", -200, 0.5, 320 },
        { "a short flick turns", -60, 0, 640 },
        { "a flick back turns back", 60, 0, 320 },
    };
    for (const Case& c : cases) {
        delegate.calls.clear();
        drag({ 200, 200 }, { 200 + c.dragBy, 200 }, 3, c.pause);
        host->advance(1);
        EXPECT_EQ(scroll->contentOffset().x, c.expected) << c.what;
        // Settling on a page ends with didEndDecelerating even when it stays on its page.
        EXPECT_EQ(delegate.calls.back(), "didEndDecelerating") << c.what;
    }
}

TEST_F(ScrollViewTest, ADragCancelsTheContentsTouches)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 100, 320, 100));
    scroll->addSubview(button);
    std::vector<std::string> events;
    button->addAction([&](Control&) { events.push_back("down"); }, ControlEventTouchDown);
    button->addAction([&](Control&) { events.push_back("cancel"); }, ControlEventTouchCancel);
    button->addAction([&](Control&) { events.push_back("up"); }, ControlEventTouchUpInside);
    // The touch first reaches the button as a down, then the 40 point drag cancels it; the pause
    // stops any deceleration, so the offset stays where the drag left it.
    drag({ 160, 150 }, { 160, 110 }, 4, 0.5);
    EXPECT_EQ(events, (std::vector<std::string> { "down", "cancel" }));
    events.clear();
    // Converts the button's content point to the screen by subtracting the scroll offset, so the
    // tap lands on the button and gives down and up.
    host->tapAtPoint({ 160, 150 - scroll->contentOffset().y });
    EXPECT_EQ(events, (std::vector<std::string> { "down", "up" }));
}

TEST_F(ScrollViewTest, InsetsWidenTheRangeAndAnimatedOffsetsEndWithTheirCall)
{
    // Insets of 20 above and 216 below widen the offset range to -20 through 2000 + 216 - 400 =
    // 1816.
    scroll->setContentInset({ 20, 0, 216, 0 });
    scroll->setContentOffset({ 0, -20 });
    scroll->setContentOffset_animated({ 0, 1816 }, true);
    host->advance(ScrollView::kAnimationDuration / 2);
    // Half the duration covers more than half of the 1836 point travel from -20, whose midpoint is
    // 898.
    EXPECT_GT(scroll->contentOffset().y, 900) << "eased out";
    host->advance(ScrollView::kAnimationDuration);
    EXPECT_EQ(scroll->contentOffset().y, 1816) << "2000 + 216 below - 400";
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "didEndScrollingAnimation" }));
    // A flick at the bottom springs back to the inset edge.
    drag({ 160, 300 }, { 160, 200 }, 3);
    host->advance(3);
    EXPECT_EQ(scroll->contentOffset().y, 1816);
    // The indicator stays within its insets.
    scroll->setScrollIndicatorInsets({ 0, 0, 216, 0 });
    // The indicator's frame is in the scroll view's coordinates, offset by 1816, so its bottom
    // must stay above 400 visible points less the 216 inset.
    EXPECT_LE(scroll->verticalIndicator()->frame().maxY(), 400 + 1816 - 216);
}

TEST_F(ScrollViewTest, PinchAndZoomToRectScaleTheZoomingView)
{
    delegate.zooming = std::make_shared<View>(Rect(0, 0, 320, 400));
    scroll->addSubview(delegate.zooming);
    scroll->setContentSize({ 320, 400 });
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(4);

    // Touch ids 1 and 2 are two fingers 40 points apart; four steps spread each by 10, to 120
    // apart, so the scale is 120 / 40 = 3 and the 320 x 400 content becomes 960 x 1200.
    host->touchDown({ 140, 200 }, 1);
    host->touchDown({ 180, 200 }, 2);
    for (int i = 1; i <= 4; ++i) {
        host->advance(HeadlessHost::kFrameInterval);
        host->touchMove({ 140.0 - 10 * i, 200 }, 1);
        host->touchMove({ 180.0 + 10 * i, 200 }, 2);
    }
    EXPECT_NEAR(scroll->zoomScale(), 3, 1e-9) << "the fingers 120 points apart, from 40";
    EXPECT_EQ(scroll->contentSize(), (Size { 960, 1200 }));
    // The content point between the fingers (x 160) stays about under them (each step moves one
    // finger, then the other).
    EXPECT_NEAR(scroll->contentOffset().x, 3 * 160 - 160, 10);
    host->touchUp({ 100, 200 }, 1);
    host->touchUp({ 220, 200 }, 2);
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "willBeginZooming", "didEndZooming 300" }));

    // Beyond the maximum it springs back.
    delegate.calls.clear();
    // A 20 x 25 rectangle would need scale 16 (320 / 20), above the maximum of 4, so the zoom
    // settles at 4 with the rectangle's origin at 0, 0, logging only didEndZooming.
    scroll->zoomToRect_animated(Rect(0, 0, 20, 25), true);
    host->advance(1);
    EXPECT_EQ(scroll->zoomScale(), 4);
    EXPECT_EQ(scroll->contentOffset(), (Point { 0, 0 }));
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "didEndZooming 400" }));
    scroll->setZoomScale(1);
    // Back at scale 1 the zooming view's frame returns to its original size.
    EXPECT_EQ(delegate.zooming->frame(), Rect(0, 0, 320, 400));
}

// A plain offset set places the content there for good: whatever motion was running stops where
// it is, without its ending call, and nothing carries the content on to the old target.
TEST_F(ScrollViewTest, APlainOffsetStopsWhateverMoves)
{
    struct Case {
        const char* what;
        std::function<void()> start;
    };
    const Case cases[] = {
        { "an animated offset", [&] { scroll->setContentOffset_animated({ 0, 1200 }, true); } },
        { "a deceleration", [&] { drag({ 160, 300 }, { 160, 200 }, 5); } },
        { "a page settling",
          [&] {
              scroll->setContentSize({ 320 * 4, 400 });
              scroll->setPagingEnabled(true);
              drag({ 200, 200 }, { 140, 200 }, 3);
          } },
        { "a zoom to a rectangle",
          [&] {
              delegate.zooming = std::make_shared<View>(Rect(0, 0, 320, 2000));
              scroll->addSubview(delegate.zooming);
              scroll->setMaximumZoomScale(4);
              scroll->zoomToRect_animated(Rect(0, 0, 80, 100), true);
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        // Three frames let each motion get under way before the plain offset interrupts it.
        host->advance(3 * HeadlessHost::kFrameInterval);
        delegate.calls.clear();
        scroll->setContentOffset({ 0, 40 });
        EXPECT_FALSE(scroll->isDecelerating());
        host->advance(2);
        EXPECT_EQ(scroll->contentOffset(), (Point { 0, 40 }));
        EXPECT_TRUE(delegate.calls.empty()) << delegate.calls.front();
        // Back to the plain 320 x 2000 content.
        if (delegate.zooming) {
            scroll->setZoomScale(1);
            delegate.zooming->removeFromSuperview();
            delegate.zooming.reset();
        }
        scroll->setPagingEnabled(false);
        scroll->setContentSize({ 320, 2000 });
        scroll->setContentOffset({ 0, 0 });
    }
}
