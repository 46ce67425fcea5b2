/*
 * Tests view and layer animation on a virtual clock. A view's model value changes at once, while
 * its layer's presentation state is interpolated by the shared Animator as Clock::advance moves
 * time and ticks it. The fixture builds a 320 x 480 root that holds the small key view and, on top
 * of it, a full-size cover. The tap helper chains a grow and a shrink through a completion
 * handler. Other tests check timing curves, interruption, begin-from-current-state, delays and
 * nesting, hit-testing during an animation, keyframe animations with delegates, fill modes, and
 * driving the Animator from a run-loop timer.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/KeyframeAnimation.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pf;

namespace {

class AnimationTest : public ::testing::Test {
protected:
    // Virtual time lets each test move the clock by exact steps, so interpolated values can be
    // checked against exact numbers.
    void SetUp() override
    {
        Clock::useVirtualTime();
        root = std::make_shared<View>(Rect { 0, 0, 320, 480 });
        key = std::make_shared<View>(Rect { 3, 355, 33, 33 });
        root->addSubview(key);
        // The cover is added last, so it starts above key; the hit-test test depends on this
        // order.
        root->addSubview(std::make_shared<View>(Rect { 0, 0, 320, 480 }));
    }
    void TearDown() override
    {
        // Ticks once more while the virtual clock is still in use, then puts real time back for
        // whatever runs next.
        Animator::shared().tick();
        Clock::useRealTime();
    }

    // Reads the x scale of the presentation transform, which is what is on screen rather than the
    // model value.
    static double shownScale(const View& v) { return v.layer()->presentation().transform.decompose().scaleX; }

    // A key tap: to the front, grow to 1.5 in 0.2 s; once grown, shrink back in 0.2 s, sending
    // the key to the back and checking the row inside the shrink's animation block.
    void tap(const std::string& name)
    {
        // Key is brought to the front before the grow so that it is drawn above the cover; the
        // shrink's block later sends it to the back.
        root->bringSubviewToFront(key);
        auto k = key;
        View::animateWithDuration(
            0.2, [k] { k->setTransform(AffineTransform::makeScale(1.5, 1.5)); },
            [this, k, name](bool finished) {
                // A cut grow only logs, so an interrupted tap never queues its shrink.
                if (!finished) {
                    log.push_back(name + ":grow cut");
                    return;
                }
                log.push_back(name + ":grown");
                View::animateWithDuration(0.2, [this, k, name] {
                    k->setTransform(AffineTransform::identity());
                    root->sendSubviewToBack(k);
                    log.push_back(name + ":check");
                });
            });
    }

    std::shared_ptr<View> root, key;
    std::vector<std::string> log;
};

TEST_F(AnimationTest, GrowThenShrinkRunsTheSecondStepWhenTheFirstEnds)
{
    tap("a");
    EXPECT_EQ(root->subviews().back(), key);
    // transform().a is the model's x scale, already 1.5 while the screen still shows 1.
    EXPECT_DOUBLE_EQ(key->transform().a, 1.5); // the model changes at once
    Clock::advance(0.1);
    // Ease-in-out gives 0.5 at half time, so the scale is 1 + 0.5 * 0.5 = 1.25.
    EXPECT_NEAR(shownScale(*key), 1.25, 1e-9); // half way on the ease-in-out curve
    EXPECT_TRUE(log.empty());
    Clock::advance(0.1);
    // The grow's completion runs at 0.2 s and starts the shrink at once, so the shrink's animation
    // block logs check within the same advance.
    EXPECT_EQ(log, (std::vector<std::string> { "a:grown", "a:check" }));
    EXPECT_EQ(root->subviews().front(), key);
    // The shrink has only just begun, so the screen still shows 1.5 although the model is back at
    // identity.
    EXPECT_NEAR(shownScale(*key), 1.5, 1e-9);
    Clock::advance(0.1);
    EXPECT_NEAR(shownScale(*key), 1.25, 1e-9);
    Clock::advance(0.1);
    EXPECT_NEAR(shownScale(*key), 1.0, 1e-9);
    EXPECT_FALSE(Animator::shared().hasActiveAnimations());
}

TEST_F(AnimationTest, OneLongTickRunsTheChainAsIfTimeHadPassedStepByStep)
{
    tap("a");
    Clock::advance(0.35); // the shrink starts at 0.2, where the grow ended
    EXPECT_EQ(log, (std::vector<std::string> { "a:grown", "a:check" }));
    // 0.15 s into the 0.2 s shrink is 0.75 of its time, where ease-in-out gives 0.8708, so the
    // scale is 1 + 0.5 * 0.1292, about 1.065.
    EXPECT_NEAR(shownScale(*key), 1.0 + 0.5 * (1 - 0.8708), 1e-3);
}

TEST_F(AnimationTest, InterruptedGrowReportsNotFinishedAndSkipsItsFollowUp)
{
    tap("a");
    Clock::advance(0.1);
    tap("b"); // the same property of the same view: replaces the running grow
    Animator::shared().tick();
    // After one tick only a's cut has been logged, and a's shrink is never started.
    EXPECT_EQ(log, (std::vector<std::string> { "a:grow cut" }));
    Clock::advance(0.2);
    // b's chain runs on its own 0.2 s steps from the moment b was tapped.
    EXPECT_EQ(log, (std::vector<std::string> { "a:grow cut", "b:grown", "b:check" }));
    Clock::advance(0.2);
    EXPECT_NEAR(shownScale(*key), 1.0, 1e-9);
}

TEST_F(AnimationTest, BeginFromCurrentStateStartsWhereTheScreenIs)
{
    // A linear fade of alpha from 1 to 0 over 1 s, so at 0.5 s the screen shows 0.5.
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] { key->setAlpha(0); }, nullptr);
    Clock::advance(0.5);
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear | AnimationOptionBeginFromCurrentState,
                              [&] { key->setAlpha(1); }, nullptr);
    // With the option, the new fade starts from the shown 0.5, not from the model's 0.
    EXPECT_NEAR(key->layer()->presentation().opacity, 0.5, 1e-9);
    Clock::advance(0.5);
    // Half of the way from 0.5 to 1 on a linear curve gives 0.75.
    EXPECT_NEAR(key->layer()->presentation().opacity, 0.75, 1e-9);
    // Without the option the new animation starts from the model value.
    View::animateWithDuration(1.0, 0, AnimationOptionCurveLinear, [&] { key->setAlpha(0.5); }, nullptr);
    // The model alpha is 1 from the block before, so the screen jumps to 1 even though it last
    // showed 0.75.
    EXPECT_NEAR(key->layer()->presentation().opacity, 1.0, 1e-9);
}

TEST_F(AnimationTest, CurvesGiveTheirValuesAtIntermediateTimes)
{
    // Each case gives, for one curve, the fraction of the way travelled at a quarter, a half and
    // three quarters of the duration.
    struct Case {
        unsigned option;
        double at25, at50, at75;
    } cases[] = {
        { AnimationOptionCurveLinear, 0.25, 0.5, 0.75 },
        { AnimationOptionCurveEaseIn, 0.0935, 0.3154, 0.6219 },
        { AnimationOptionCurveEaseOut, 0.3781, 0.6846, 0.9065 },
        { AnimationOptionCurveEaseInOut, 0.1292, 0.5, 0.8708 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The test relies on this reset, made outside an animation block, to put each curve's
        // start back at the origin.
        key->setCenter({ 0, 0 });
        View::animateWithDuration(2.0, 0, c.option, [&] { key->setCenter({ 100, 200 }); }, nullptr);
        double expected[] = { c.at25, c.at50, c.at75 };
        for (double e : expected) {
            Clock::advance(0.5);
            Point p = key->layer()->presentation().position;
            // The position is 100 times the fraction in x and 200 times it in y, so y gets twice
            // the tolerance of x.
            EXPECT_NEAR(p.x, 100 * e, 0.02);
            EXPECT_NEAR(p.y, 200 * e, 0.04);
        }
        Clock::advance(0.5);
        // After the full 2 s, every curve lands exactly on the target.
        EXPECT_EQ(key->layer()->presentation().position, (Point { 100, 200 }));
    }
}

TEST_F(AnimationTest, FrameBoundsAndBackgroundColourAnimateTogether)
{
    bool done = false;
    View::animateWithDuration(
        1.0, 0, AnimationOptionCurveLinear,
        [&] {
            key->setFrame({ 0, 0, 100, 50 });
            key->setBackgroundColor(Color::white());
        },
        [&](bool finished) { done = finished; });
    Clock::advance(0.5);
    LayerState s = key->layer()->presentation();
    // The bounds width goes from 33 to 100, so halfway it is 66.5.
    EXPECT_NEAR(s.bounds.width(), (33 + 100) / 2.0, 1e-9);
    // Position is the frame's centre: x goes from 3 + 33 / 2 = 19.5 to 100 / 2 = 50, so halfway it
    // is 34.75.
    EXPECT_NEAR(s.position.x, (19.5 + 50) / 2, 1e-9);
    EXPECT_NEAR(s.backgroundColor.a, 0.5, 1e-9);
    EXPECT_FALSE(done);
    Clock::advance(0.5);
    EXPECT_TRUE(done);
    EXPECT_EQ(key->frame(), (Rect { 0, 0, 100, 50 }));
}

TEST_F(AnimationTest, DelayNestingAndEmptyBlocks)
{
    std::vector<std::string> order;
    auto other = std::make_shared<View>(Rect { 0, 0, 10, 10 });
    root->addSubview(other);
    // The outer block fades over 0.4 s after a 0.2 s delay, so it ends at 0.6 s.
    View::animateWithDuration(
        0.4, 0.2, AnimationOptionCurveLinear,
        [&] {
            key->setAlpha(0);
            // A nested block keeps its own duration and completion.
            View::animateWithDuration(0.15, [&] { other->setAlpha(0); }, [&](bool) { order.push_back("inner"); });
        },
        [&](bool finished) { order.push_back(finished ? "outer" : "outer cut"); });
    // An empty block has nothing to animate, yet its completion still runs with finished true on
    // the first tick, not after 0.3 s.
    View::animateWithDuration(0.3, [] { }, [&](bool finished) { order.push_back(finished ? "empty" : "?"); });

    Clock::advance(0.1);
    EXPECT_NEAR(key->layer()->presentation().opacity, 1.0, 1e-9); // still waiting out its delay
    EXPECT_EQ(order, (std::vector<std::string> { "empty" }));
    Clock::advance(0.2);
    // At 0.3 s the fade has run 0.1 s of its 0.4 s, so the linear opacity is 0.75.
    EXPECT_NEAR(key->layer()->presentation().opacity, 0.75, 1e-6);
    // Inner has already finished by 0.3 s, so it did not wait out the outer 0.2 s delay; with the
    // delay it would only end at 0.35 s.
    EXPECT_EQ(order, (std::vector<std::string> { "empty", "inner" }));
    Clock::advance(0.3);
    // The outer block ends at 0.6 s, the total time advanced by this point.
    EXPECT_EQ(order, (std::vector<std::string> { "empty", "inner", "outer" }));
}

TEST_F(AnimationTest, AnimatingViewsRefuseTouchesUnlessAllowed)
{
    root->sendSubviewToBack(root->subviews().back()); // the cover goes behind the key
    // This point lies inside key's frame, which spans x 3 to 36 and y 355 to 388.
    Point inKey { 10, 360 };
    View::animateWithDuration(0.2, [&] { key->setAlpha(0.5); });
    // While key animates without the allow-interaction option, the hit test passes over it.
    EXPECT_NE(root->hitTest(inKey), key);
    Clock::advance(0.2);
    EXPECT_EQ(root->hitTest(inKey), key);
    View::animateWithDuration(0.2, 0, AnimationOptionAllowUserInteraction, [&] { key->setAlpha(1); }, nullptr);
    // With AnimationOptionAllowUserInteraction, key is hit even in the middle of its animation.
    EXPECT_EQ(root->hitTest(inKey), key);
}

// Records start, stop and cut for each key path, and on any stop runs the block stored on the
// animation under "handler", so tests can see when and whether it ran.
class Recorder : public AnimationDelegate {
public:
    void animationDidStart(Animation& a) override { events.push_back("start " + a.keyPath()); }
    void animationDidStop(Animation& a, bool finished) override
    {
        events.push_back(std::string(finished ? "stop " : "cut ") + a.keyPath());
        if (auto handler = a.blockForKey("handler"))
            handler();
    }
    std::vector<std::string> events;
};

TEST_F(AnimationTest, DropDownKeyFramesPassTheirValuesAtTheKeyTimes)
{
    auto card = std::make_shared<View>(Rect { 10, 190, 300, 100 }); // centre y 240
    root->addSubview(card);
    // y is 240 and h is 480, so the card starts one full screen height above its place.
    double y = card->center().y, h = root->bounds().height();
    auto drop = KeyframeAnimation::animationWithKeyPath("position.y");
    drop->setValues({ y - h, y + 20, y - 10, y });
    drop->setKeyTimes({ 0, 0.5, 0.75, 1 });
    // One timing function for each of the three segments between the four values.
    drop->setTimingFunctions({ TimingFunction::easeOut(), TimingFunction::linear(), TimingFunction::easeOut() });
    drop->setDuration(0.4);
    auto recorder = std::make_shared<Recorder>();
    drop->setDelegate(recorder);
    bool handled = false;
    drop->setBlock_forKey([&] { handled = true; }, "handler");
    // A plain value stored on the animation, read back after the animation ends to show that it is
    // still kept.
    drop->setValue_forKey(Value("dropdown"), "name");
    card->layer()->addAnimation(drop, "dropdown");

    auto shownY = [&] { return card->layer()->presentation().position.y; };
    // The first keyframe is shown as soon as the animation is added, before any tick.
    EXPECT_DOUBLE_EQ(shownY(), y - h);
    Animator::shared().tick();
    // The delegate hears start on the first tick, not when addAnimation is called.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "start position.y" }));
    struct Sample {
        double at, expected;
    } samples[] = {
        { 0.1, (y - h) + (h + 20) * 0.6846 }, // half of the first segment, eased out
        { 0.2, y + 20 },
        { 0.25, y + 5 }, // half of the linear segment
        { 0.3, y - 10 },
    };
    // now tracks the elapsed time, so each advance is only the step to the next sample.
    double now = 0;
    for (const Sample& s : samples) {
        Clock::advance(s.at - now);
        now = s.at;
        EXPECT_NEAR(shownY(), s.expected, 0.05) << "at " << s.at;
    }
    // The stop, and with it the handler, comes only once the 0.4 s are over.
    EXPECT_FALSE(handled);
    Clock::advance(0.1);
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "start position.y", "stop position.y" }));
    EXPECT_TRUE(handled);
    EXPECT_EQ(drop->valueForKey("name"), Value("dropdown"));
    // Removed on completion, the animation leaves no key on the layer and puts the model's y back
    // on screen.
    EXPECT_TRUE(card->layer()->animationKeys().empty());
    EXPECT_DOUBLE_EQ(shownY(), y);
}

TEST_F(AnimationTest, ReplacedAndRemovedLayerAnimationsStopUnfinished)
{
    auto recorder = std::make_shared<Recorder>();
    // Builds a 0.5 s bounce on the given key path; all of them share recorder, so the order of
    // events across animations is visible.
    auto bounce = [&](const char* path) {
        auto a = KeyframeAnimation::animationWithKeyPath(path);
        a->setValues({ 0.01, 1.2, 0.9, 1.0 });
        a->setKeyTimes({ 0, 0.4, 0.6, 1 });
        a->setDuration(0.5);
        a->setDelegate(recorder);
        return a;
    };
    key->layer()->addAnimation(bounce("transform.scale"), "bounce");
    key->layer()->addAnimation(bounce("transform.scale.x"), "bounce"); // same key: replaces
    key->layer()->addAnimation(bounce("opacity"), "fade");
    Clock::advance(0.2);
    // The replaced animation is reported as cut before the new ones start, all within the first
    // tick.
    EXPECT_EQ(recorder->events, (std::vector<std::string> { "cut transform.scale", "start transform.scale.x", "start opacity" }));
    // Scale x only: at 0.4 of the time, 1.2.
    LayerState s = key->layer()->presentation();
    // 0.2 s of 0.5 s is key time 0.4, where the value is 1.2; transform.scale.x changes only a, so
    // d stays 1.
    EXPECT_NEAR(s.transform.a, 1.2, 1e-9);
    EXPECT_NEAR(s.transform.d, 1.0, 1e-9);
    key->layer()->removeAllAnimations();
    // The next tick reports each remaining animation as cut, in the order they were added.
    Animator::shared().tick();
    EXPECT_EQ(recorder->events.size(), 5u);
    EXPECT_EQ(recorder->events[3], "cut transform.scale.x");
    EXPECT_EQ(recorder->events[4], "cut opacity");
    // With the animations gone, the screen shows the model opacity of 1 again.
    EXPECT_DOUBLE_EQ(key->layer()->presentation().opacity, 1.0);
}

TEST_F(AnimationTest, KeptAnimationsHoldTheirLastValue)
{
    auto spin = KeyframeAnimation::animationWithKeyPath("transform.rotation");
    spin->setValues({ 0.0, 1.0 });
    spin->setDuration(0.3);
    // Kept and filled forwards, the animation holds its last value long after its 0.3 s have
    // passed.
    spin->setRemovedOnCompletion(false);
    spin->setFillMode(Animation::FillMode::Forwards);
    key->layer()->addAnimation(spin, "spin");
    Clock::advance(1);
    EXPECT_NEAR(key->layer()->presentation().transform.decompose().rotation, 1.0, 1e-9);
    EXPECT_EQ(key->layer()->animationForKey("spin"), spin);
    key->layer()->removeAnimationForKey("spin");
    // Removing it drops the screen back to the model's zero rotation at once.
    EXPECT_NEAR(key->layer()->presentation().transform.decompose().rotation, 0.0, 1e-9);
}

TEST_F(AnimationTest, ARunLoopFrameTimerDrivesTheAnimator)
{
    // From here on the Animator advances only when the main loop's frame timer fires.
    Animator::shared().driveFromRunLoop(&RunLoop::main());
    auto runLoopOnce = [] { RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false); };
    std::vector<bool> done;
    View::animateWithDuration(0.2, [&] { key->setAlpha(0); }, [&](bool finished) { done.push_back(finished); });
    Clock::advance(0.25);
    EXPECT_TRUE(done.empty()); // time alone no longer ticks: the loop's timer does
    runLoopOnce();
    EXPECT_EQ(done, (std::vector<bool> { true }));
    EXPECT_FALSE(Animator::shared().hasActiveAnimations());
    // Idle, the timer stops; the next animation schedules it again.
    View::animateWithDuration(0.1, [&] { key->setAlpha(1); }, [&](bool finished) { done.push_back(finished); });
    Clock::advance(0.1);
    runLoopOnce();
    EXPECT_EQ(done, (std::vector<bool> { true, true }));
    // Detaches the Animator from the run loop again before the fixture's teardown.
    Animator::shared().driveFromRunLoop(nullptr);
}

} // namespace
