/*
 * Drives layer animations in virtual time: key-frame transform turns, groups with offset children,
 * transactions with completion blocks, and the begin/commit animation calls on View. The fixture
 * switches the clock to virtual time and creates a 100-point view before each test, and ticks the
 * animator once and restores real time after. Tests add animations, tick once, then move the clock
 * with Clock::advance and read the layer's presentation values or a shared log. The log records
 * stop handlers and completion blocks in the order they ran, so tests check both which callbacks
 * fired and their sequence.
 */
#include "platform/foundation/Clock.h"
#include "platform/ui/AnimationGroup.h"
#include "platform/ui/Animator.h"
#include "platform/ui/BasicAnimation.h"
#include "platform/ui/KeyframeAnimation.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pf {
namespace {

class Transform3DAnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::useVirtualTime();
        view = std::make_shared<View>(Rect { 0, 0, 100, 100 });
    }
    void TearDown() override
    {
        Animator::shared().tick();
        Clock::useRealTime();
    }

    // The in-flight transform from the presentation layer, not the model value.
    Transform3D shown() const { return view->layer()->presentation().fullTransform(); }

    // A quarter turn about x in `steps` linear key frames, as the cube rotations build it.
    static std::shared_ptr<KeyframeAnimation> turn(int steps, double duration)
    {
        auto a = KeyframeAnimation::animationWithKeyPath("transform");
        std::vector<AnimationValue> values;
        std::vector<TimingFunction> timings;
        for (int i = 0; i < steps; ++i) {
            // Evenly spaced angles from 0 to a quarter turn: with 3 steps, 0, 45 and 90 degrees;
            // steps must be at least 2.
            values.push_back(Transform3D::makeRotation(i * (M_PI / 2) / (steps - 1), 1, 0, 0));
            // One timing function per interval between frames, so steps minus one in all.
            if (i > 0)
                timings.push_back(TimingFunction::linear());
        }
        a->setValues(values);
        a->setTimingFunctions(timings);
        a->setDuration(duration);
        return a;
    }

    // Compares all sixteen matrix entries with a rotation about x, to within 1e-6.
    static void expectTurn(const Transform3D& t, double radians)
    {
        const Transform3D want = Transform3D::makeRotation(radians, 1, 0, 0);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_NEAR(t.m[i][j], want.m[i][j], 1e-6) << i << "," << j;
    }

    std::shared_ptr<View> view;
    // Callback messages in the order they fired.
    std::vector<std::string> log;
};

TEST_F(Transform3DAnimationTest, KeyFramesTurnThroughIntermediateTimes)
{
    // Three key frames: 0, 45 and 90 degrees; times between them turn by the decomposition, so
    // a quarter of the way is 22.5 degrees (a component-wise mix would shrink the face).
    view->layer()->addAnimation(turn(3, 1.0), "turn");
    Animator::shared().tick();
    for (double t : { 0.25, 0.4, 0.75 }) {
        // Advances by the gap between the wanted time and the time elapsed since the animation
        // began, so each probe lands exactly at t: going from 0.25 to 0.4 advances 0.15.
        Clock::advance(t - (Clock::monotonic() - view->layer()->animationForKey("turn")->startTime()));
        expectTurn(shown(), t * M_PI / 2);
    }
}

TEST_F(Transform3DAnimationTest, GroupRunsItsAnimationsOnItsTimeAndStopsOnce)
{
    auto spin = turn(20, 1.0);
    auto fade = BasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(AnimationValue(1.0));
    fade->setToValue(AnimationValue(0.0));
    // Relative to the group's start, so the fade runs from 0.5 to 1.0 and is half done at 0.75.
    fade->setBeginTime(0.5); // from the group's start
    fade->setDuration(0.5);
    auto group = AnimationGroup::animation();
    group->setAnimations({ spin, fade });
    group->setDuration(1.0);
    group->setRemovedOnCompletion(false);
    group->setStopHandler([this](bool finished) { log.push_back(finished ? "stop" : "cut"); });
    view->layer()->addAnimation(group, "cube");
    Animator::shared().tick();

    Clock::advance(0.25);
    // A quarter of the way through a linear quarter turn is pi/8.
    expectTurn(shown(), M_PI / 8);
    EXPECT_DOUBLE_EQ(view->layer()->presentation().opacity, 1); // the fade has not begun
    Clock::advance(0.5);
    expectTurn(shown(), 3 * M_PI / 8);
    EXPECT_NEAR(view->layer()->presentation().opacity, 0.5, 1e-9);
    EXPECT_TRUE(log.empty());
    // Now 1.25 past the start, beyond the group's end, and the handler has run exactly once, with
    // finished true.
    Clock::advance(0.5);
    EXPECT_EQ(log, std::vector<std::string> { "stop" });
    // Kept at its end: the quarter turn and the faded-out face.
    expectTurn(shown(), M_PI / 2);
    EXPECT_NEAR(view->layer()->presentation().opacity, 0, 1e-9);
    // Because removal on completion is off, the group stays under its key and holds its final
    // values.
    EXPECT_EQ(view->layer()->animationKeys(), std::vector<std::string> { "cube" });
}

TEST_F(Transform3DAnimationTest, TransactionGivesItsDurationAndCompletesWhenAllStop)
{
    auto other = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    Transaction::begin();
    Transaction::setAnimationDuration(0.8);
    // Logs the clock in tenths, so the check below matches the end time to a tenth of a second.
    Transaction::setCompletionBlock([this] { log.push_back("done at " + std::to_string(std::lround(Clock::monotonic() * 10))); });
    auto a = turn(20, 0.8);
    auto b = BasicAnimation::animationWithKeyPath("opacity"); // no duration of its own
    b->setToValue(AnimationValue(0.0));
    b->setStopHandler([this](bool) { log.push_back("fade"); });
    a->setStopHandler([this](bool) { log.push_back("turn"); });
    view->layer()->addAnimation(a, "cubeFrom");
    other->layer()->addAnimation(b, "fade");
    Transaction::commit();
    // The opacity animation, having no duration of its own, takes the transaction's 0.8 at commit.
    EXPECT_DOUBLE_EQ(b->duration(), 0.8);
    const double start = Clock::monotonic();
    Animator::shared().tick();
    Clock::advance(0.79);
    EXPECT_TRUE(log.empty());
    // At 0.81 both animations have stopped, and the completion block is the third entry, after
    // both stop handlers.
    Clock::advance(0.02);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2], "done at " + std::to_string(std::lround((start + 0.8) * 10)));

    // Nothing animated: the block runs at the next tick.
    log.clear();
    Transaction::begin();
    Transaction::setCompletionBlock([this] { log.push_back("empty"); });
    Transaction::commit();
    // A transaction with nothing animated does not run its block at commit.
    EXPECT_TRUE(log.empty());
    Animator::shared().tick();
    EXPECT_EQ(log, std::vector<std::string> { "empty" });
}

TEST_F(Transform3DAnimationTest, TransactionWaitsForAReplacedAnimationAndNests)
{
    Transaction::begin();
    Transaction::setCompletionBlock([this] { log.push_back("outer"); });
    Transaction::begin();
    Transaction::setCompletionBlock([this] { log.push_back("inner"); });
    view->layer()->addAnimation(turn(2, 1.0), "t");
    Transaction::commit();
    Transaction::commit();
    Animator::shared().tick();
    Clock::advance(0.3);
    // Replaced half way: both transactions end, inner first.
    view->layer()->addAnimation(turn(2, 0.1), "t");
    Animator::shared().tick();
    EXPECT_EQ(log, (std::vector<std::string> { "inner", "outer" }));
}

struct Stops : std::enable_shared_from_this<Stops> {
    std::vector<std::string> heard;
    // Records callbacks with the animation id and the context string.
    void willStart(const std::string& id, const Value& context) { heard.push_back("start " + id + " " + context.stringValue()); }
    void didStop(const std::string& id, bool finished, const Value& context)
    {
        heard.push_back("stop " + id + (finished ? " finished " : " cut ") + context.stringValue());
    }
};

TEST_F(Transform3DAnimationTest, OlderAnimationsTakeSettingsMadeAfterTheChangesAndReportDidStop)
{
    auto stops = std::make_shared<Stops>();
    View::beginAnimations("slide", Value("ctx"));
    view->setCenter({ 50, 150 });
    view->setAlpha(0.5);
    // Duration, curve and selectors set after the property changes in the same block still apply
    // to them.
    View::setAnimationDuration(0.3);
    View::setAnimationCurve(View::AnimationCurve::Linear);
    View::setAnimationWillStartSelector(View::AnimationWillStartSelector(stops, &Stops::willStart));
    View::setAnimationDidStopSelector(View::AnimationDidStopSelector(stops, &Stops::didStop));
    View::commitAnimations();
    EXPECT_EQ(view->center().y, 150); // the model at once
    Animator::shared().tick();
    Clock::advance(0.15);
    // The center moves from 50 to 150 over 0.3 seconds linearly, so at 0.15 it is at 100; alpha
    // from 1 to 0.5 is likewise at 0.75.
    EXPECT_NEAR(view->layer()->presentation().position.y, 100, 1e-9); // linear, half way
    EXPECT_NEAR(view->layer()->presentation().opacity, 0.75, 1e-9);
    EXPECT_EQ(stops->heard, std::vector<std::string> { "start slide ctx" });
    // Total 0.31, just past the 0.3 end.
    Clock::advance(0.16);
    EXPECT_EQ(stops->heard, (std::vector<std::string> { "start slide ctx", "stop slide finished ctx" }));

    // Cut short by another change of the same property.
    stops->heard.clear();
    View::beginAnimations("again");
    View::setAnimationDidStopSelector(View::AnimationDidStopSelector(stops, &Stops::didStop));
    view->setCenter({ 50, 50 });
    View::commitAnimations();
    Animator::shared().tick();
    // Setting the center again cuts the "again" animation short; its context is empty, so the
    // message ends in a space.
    View::animateWithDuration(0.1, [this] { view->setCenter({ 0, 0 }); });
    Animator::shared().tick();
    EXPECT_EQ(stops->heard, std::vector<std::string> { "stop again cut " });
    // Settings outside a block change nothing, and an empty block reports at the next tick.
    View::setAnimationDuration(5);
    stops->heard.clear();
    View::beginAnimations("none");
    View::setAnimationDidStopSelector(View::AnimationDidStopSelector(stops, &Stops::didStop));
    View::commitAnimations();
    Animator::shared().tick();
    EXPECT_EQ(stops->heard, std::vector<std::string> { "stop none finished " });
}

} // namespace
} // namespace pf
