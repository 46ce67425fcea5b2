/*
 * Tests the headless host's gesture recognisers and touch delivery, with time moved only by
 * host->advance, so every interval is virtual and exact. The fixture builds a window with one
 * area, add<R> puts a recogniser on it whose action appends "name:state" to log, and tap and drag
 * feed touches through the host. Each test then compares log, or values read inside extra actions,
 * with the sequence it expects. Delegate lets a case switch whether a recogniser may begin,
 * receives touches, or recognises alongside another.
 */
#include "HostTestSupport.h"

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

using namespace pf;

namespace {

// A window holding one 300 x 300 area at (10, 10) that the recognisers go on, and a log of
// what their targets were told.
class GestureRecognizerTest : public test::HostTest {
protected:
    // The base set-up runs first, because it provides host, which is used below.
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        area = std::make_shared<View>(Rect(10, 10, 300, 300));
        window->addSubview(area);
        window->makeKeyAndVisible();
    }

    // Each action of R appends its name and current state, such as "pan:changed", to the fixture's
    // log.
    template <class R>
    std::shared_ptr<R> add(const std::string& name)
    {
        auto recognizer = std::make_shared<R>();
        recognizer->addAction([this, name](GestureRecognizer& r) { log.push_back(name + ":" + stateName(r.state())); });
        area->addGestureRecognizer(recognizer);
        return recognizer;
    }

    // Each of the six states has a name; "?" appears only for a value outside them.
    static std::string stateName(GestureRecognizerState s)
    {
        switch (s) {
        case GestureRecognizerState::Possible: return "possible";
        case GestureRecognizerState::Began: return "began";
        case GestureRecognizerState::Changed: return "changed";
        case GestureRecognizerState::Ended: return "ended";
        case GestureRecognizerState::Cancelled: return "cancelled";
        case GestureRecognizerState::Failed: return "failed";
        }
        return "?";
    }

    // 0.05 s between finger down and up is short enough for these tests to count as a tap.
    void tap(Point p)
    {
        host->touchDown(p);
        host->advance(0.05);
        host->touchUp(p);
    }

    // A one-finger drag in steps of a frame.
    void drag(Point from, Point to, int steps, bool lift = true)
    {
        host->touchDown(from);
        for (int i = 1; i <= steps; ++i) {
            host->advance(HeadlessHost::kFrameInterval);
            // Step i lies i/steps of the way, so (100, 100) to (100, 160) in 6 steps moves through
            // y = 110, 120, up to 160.
            host->touchMove({ from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps });
        }
        // With lift false the finger stays down, so a test can move it further or pause before
        // lifting.
        if (lift)
            host->touchUp(to);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> area;
    std::vector<std::string> log;
};

// The defaults let a recogniser begin and receive touches but not recognise alongside another;
// tests flip single fields.
struct Delegate : GestureRecognizerDelegate {
    bool begin = true, receive = true, together = false;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, Touch&) override { return receive; }
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) override
    {
        return together;
    }
};

} // namespace

TEST_F(GestureRecognizerTest, ASingleTapWaitsForTheDoubleTapToFail)
{
    auto single = add<TapGestureRecognizer>("single");
    auto twice = add<TapGestureRecognizer>("double");
    twice->setNumberOfTapsRequired(2);
    // single cannot end while twice might still succeed, so a lone tap is held until twice fails.
    single->requireGestureRecognizerToFail(twice);

    tap({ 100, 100 });
    EXPECT_TRUE(log.empty()) << "held while a second tap may come";
    // Waiting past the longest tap interval makes twice fail and releases single.
    host->advance(TapGestureRecognizer::kMaximumTapInterval + 0.02);
    EXPECT_EQ(log, (std::vector<std::string> { "single:ended" }));

    log.clear();
    tap({ 100, 100 });
    host->advance(0.1);
    // 0.1 s later and a couple of points off, this still counts as the second tap.
    tap({ 102, 101 });
    host->advance(1);
    EXPECT_EQ(log, (std::vector<std::string> { "double:ended" }));

    // Too slow a second tap: two single taps.
    log.clear();
    tap({ 100, 100 });
    // The test expects two single taps here, so 0.5 s exceeds the longest tap interval.
    host->advance(0.5);
    tap({ 100, 100 });
    host->advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string> { "single:ended", "single:ended" }));
}

TEST_F(GestureRecognizerTest, ATapFailsWhenTheFingerMovesOrTheFingerCountIsWrong)
{
    auto one = add<TapGestureRecognizer>("one");
    auto two = add<TapGestureRecognizer>("two");
    two->setNumberOfTouchesRequired(2);
    Delegate together;
    // With together set, one may recognise alongside two, so only the finger count decides which
    // ends.
    together.together = true;
    one->setDelegate(&together);

    // 30 points of movement in 3 frames.
    drag({ 100, 100 }, { 130, 100 }, 3);
    host->advance(1);
    EXPECT_TRUE(log.empty()) << "a drag is no tap";

    host->touchDown({ 100, 100 }, 1);
    host->touchDown({ 150, 100 }, 2);
    host->touchUp({ 100, 100 }, 1);
    host->touchUp({ 150, 100 }, 2);
    host->advance(1);
    EXPECT_EQ(log, (std::vector<std::string> { "two:ended" }));
    EXPECT_EQ(two->numberOfTouches(), 0u);
    // The fingers' centroid is (125, 100) in the window; the area starts at (10, 10), giving (115,
    // 90).
    EXPECT_EQ(two->locationInView(area.get()), (Point { 115, 90 })) << "the centroid, in the area";
}

TEST_F(GestureRecognizerTest, ThePanFollowsTheFingerAtVirtualTimes)
{
    auto pan = add<PanGestureRecognizer>("pan");
    std::vector<Point> translations;
    pan->addAction([&](GestureRecognizer&) { translations.push_back(pan->translationInView(area.get())); });
    // 60 points in 6 steps without lifting: one began and five changes make the 6 log entries.
    drag({ 100, 100 }, { 100, 160 }, 6, false);
    // Began after 10 points of movement (the first step), then a change per step.
    EXPECT_EQ(log.front(), "pan:began");
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(translations.back(), (Point { 0, 60 }));
    // Each step moves 10 points in one frame interval.
    EXPECT_NEAR(pan->velocityInView(area.get()).y, 10 / HeadlessHost::kFrameInterval, 1);
    // Zeroing the translation measures the next move from y = 160, so moving to 170 gives 10.
    pan->setTranslation_inView({ 0, 0 }, area.get());
    host->touchMove({ 100, 170 });
    EXPECT_EQ(translations.back(), (Point { 0, 10 }));
    host->touchUp({ 100, 170 });
    EXPECT_EQ(log.back(), "pan:ended");

    // A pause before lifting leaves no speed.
    log.clear();
    drag({ 100, 100 }, { 160, 100 }, 3, false);
    // Lifting after a 0.5 s pause leaves no recent movement to measure.
    host->advance(0.5);
    host->touchUp({ 160, 100 });
    EXPECT_EQ(pan->velocityInView(area.get()).x, 0);
}

TEST_F(GestureRecognizerTest, APinchScalesWithTheDistanceOfTwoFingers)
{
    auto pinch = add<PinchGestureRecognizer>("pinch");
    std::vector<double> scales, velocities;
    pinch->addAction([&](GestureRecognizer&) {
        scales.push_back(pinch->scale());
        velocities.push_back(pinch->velocity());
    });
    // The fingers start 80 apart; each step moves both 10 outward, ending at 70 and 230, 160
    // apart: scale 2.
    host->touchDown({ 110, 150 }, 1);
    host->touchDown({ 190, 150 }, 2);
    for (int i = 1; i <= 4; ++i) {
        host->advance(HeadlessHost::kFrameInterval);
        host->touchMove({ 110.0 - 10 * i, 150 }, 1);
        host->touchMove({ 190.0 + 10 * i, 150 }, 2);
    }
    host->touchUp({ 70, 150 }, 1);
    host->touchUp({ 230, 150 }, 2);
    ASSERT_FALSE(scales.empty());
    EXPECT_EQ(log.front(), "pinch:began");
    EXPECT_EQ(log.back(), "pinch:ended");
    EXPECT_NEAR(scales.back(), 160.0 / 80, 1e-9);
    EXPECT_GT(velocities.back(), 0);
    EXPECT_EQ(pinch->scale(), 1) << "reset once the fingers lifted";
}

TEST_F(GestureRecognizerTest, TheDelegateDecidesBeginningTouchesAndCompanions)
{
    struct Case {
        const char* what;
        bool begin, receive, together;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "all allowed, exclusive", true, true, false, { "pan:began", "pan:changed", "pan:changed", "pan:ended" } },
        { "should not begin", false, true, false, {} },
        { "receives no touch", true, false, false, {} },
        { "together with the other pan", true, true, true,
          { "pan:began", "other:began", "pan:changed", "other:changed", "pan:changed", "other:changed", "pan:ended", "other:ended" } },
    };
    auto pan = add<PanGestureRecognizer>("pan");
    auto other = add<PanGestureRecognizer>("other");
    // The same two recognisers serve every case; pan's delegate is cleared after each drag because
    // delegate lives only for one iteration.
    for (const Case& c : cases) {
        Delegate delegate;
        delegate.begin = c.begin, delegate.receive = c.receive, delegate.together = c.together;
        pan->setDelegate(&delegate);
        log.clear();
        // Three 20-point steps: began at the first, changed at the other two, ended on lifting.
        drag({ 100, 100 }, { 100, 160 }, 3);
        pan->setDelegate(nullptr);
        std::vector<std::string> expected = c.expected;
        // When pan does not begin or gets no touch, the other pan is the one left to recognise.
        if (expected.empty()) // the other pan takes the drag
            expected = { "other:began", "other:changed", "other:changed", "other:ended" };
        EXPECT_EQ(log, expected) << c.what;
    }
}

TEST_F(GestureRecognizerTest, ARecognisedDragCancelsTheViewsTouchesUnlessTold)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    // In the area's coordinates, so it spans (60, 60) to (260, 260) in the window and holds the
    // touched points.
    button->setFrame(Rect(50, 50, 200, 200)); // in the area
    area->addSubview(button);
    std::vector<std::string> events;
    button->addAction([&](Control&) { events.push_back("cancel"); }, ControlEventTouchCancel);
    button->addAction([&](Control&) { events.push_back("up"); }, ControlEventTouchUpInside);
    auto pan = add<PanGestureRecognizer>("pan");
    auto tapAbove = add<TapGestureRecognizer>("tap");

    // Once pan recognises the drag, the button's touch is cancelled and no touch-up follows.
    drag({ 100, 100 }, { 100, 160 }, 3);
    EXPECT_EQ(events, (std::vector<std::string> { "cancel" }));
    // The tap on the button reaches it as a touch-up inside, and the tap recogniser is expected
    // not to end.
    tap({ 100, 100 });
    host->advance(1);
    EXPECT_EQ(events, (std::vector<std::string> { "cancel", "up" })) << "a control keeps its taps";
    EXPECT_EQ(std::count(log.begin(), log.end(), "tap:ended"), 0);

    // Now the button keeps its touch through the drag and ends with a touch-up inside, without a
    // cancel.
    pan->setCancelsTouchesInView(false);
    events.clear();
    drag({ 100, 100 }, { 100, 160 }, 3);
    EXPECT_EQ(events, (std::vector<std::string> { "up" }));
}

TEST_F(GestureRecognizerTest, ExclusiveAndMultipleTouch)
{
    // Counts every touch that reaches the view's touchesBegan.
    struct Counter : View, Responder {
        using View::View;
        int began = 0;
        void touchesBegan(const TouchSet& touches) override { began += int(touches.size()); }
    };
    // Offset by the area, left covers window x 10 to 160 and right 160 to 310, so x = 200 lands on
    // right.
    auto left = std::make_shared<Counter>(Rect(0, 0, 150, 300));
    auto right = std::make_shared<Counter>(Rect(150, 0, 150, 300));
    area->addSubview(left);
    area->addSubview(right);

    // Multiple touch is expected to be off by default, so only the first finger is delivered.
    host->touchDown({ 50, 50 }, 1);
    host->touchDown({ 60, 60 }, 2);
    EXPECT_EQ(left->began, 1) << "no multiple touch: the second finger is ignored";
    host->touchUp({ 50, 50 }, 1);
    host->touchUp({ 60, 60 }, 2);

    left->setMultipleTouchEnabled(true);
    left->began = 0;
    // Finger 2 lands on right while left holds an exclusive touch and is kept out; finger 3 on
    // left arrives, making 2.
    left->setExclusiveTouch(true);
    host->touchDown({ 50, 50 }, 1);
    host->touchDown({ 200, 50 }, 2);
    host->touchDown({ 60, 60 }, 3);
    EXPECT_EQ(right->began, 0) << "a finger on an exclusive view keeps others out";
    EXPECT_EQ(left->began, 2) << "but takes more of its own";
}
