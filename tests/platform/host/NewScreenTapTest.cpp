// A tap is the player's answer to what they saw: a screen that comes up over the others takes no
// tap aimed at what was there, whichever way it comes up.
#include "HostTestSupport.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/Keyboard.h"

#include <functional>

using namespace pf;

namespace {

// A button at the same place on the screen under and on the screen that comes up, each recording
// its control events ("under:down", "new:upInside").
class NewScreenTapTest : public test::RootWindowTest {
protected:
    void SetUp() override
    {
        RootWindowTest::SetUp();
        under = button("under");
        root->view()->addSubview(under);
        host->advance(1);
    }
    void TearDown() override
    {
        claim.reset();
        shown.clear();
        window.reset();
        RootWindowTest::TearDown();
    }

    std::shared_ptr<Button> button(const std::string& name)
    {
        auto made = Button::buttonWithType(ButtonType::Custom);
        made->setFrame(kPlace);
        for (auto [event, what] : std::vector<std::pair<unsigned, std::string>> {
                 { ControlEventTouchDown, "down" }, { ControlEventTouchUpInside, "upInside" }, { ControlEventTouchCancel, "cancel" } })
            made->addAction([this, name, what = what](Control&) { events.push_back(name + ":" + what); }, event);
        return made;
    }

    struct Kind {
        const char* what;
        // Puts the view up as a screen, at once or with its appearing animation (`appearing` s).
        std::function<void(NewScreenTapTest&, const std::shared_ptr<View>&, bool animated)> comeUp;
        double appearing;
    };
    static std::vector<Kind> kinds()
    {
        return {
            { "a window over another",
              [](NewScreenTapTest& t, const std::shared_ptr<View>& content, bool animated) {
                  auto over = std::make_shared<Window>();
                  over->addSubview(content);
                  over->makeKeyAndVisible();
                  if (animated)
                      fadeIn(*over, 0.3);
                  t.shown.push_back(over);
              },
              0.3 },
            { "a presented controller's view",
              [](NewScreenTapTest& t, const std::shared_ptr<View>& content, bool animated) {
                  auto presented = std::make_shared<ViewController>();
                  presented->view()->addSubview(content);
                  t.root->presentViewController_animated_completion(presented, animated);
                  t.shown.push_back(presented->view());
              },
              ViewController::kModalTransitionDuration },
            { "a view shown under a full-screen claim",
              [](NewScreenTapTest& t, const std::shared_ptr<View>& content, bool animated) {
                  auto dialog = std::make_shared<View>(t.window->bounds());
                  dialog->addSubview(content);
                  t.claim = FullScreenClaim::claim("kit", dialog);
                  t.window->addSubview(dialog);
                  if (animated)
                      fadeIn(*dialog, 0.25);
                  t.shown.push_back(dialog);
              },
              0.25 },
        };
    }
    static void fadeIn(View& view, double duration)
    {
        view.setAlpha(0.02);
        auto faded = view.shared_from_this();
        View::animateWithDuration(duration, [faded] { faded->setAlpha(1); });
    }
    // The kind's screen taken down again.
    void takeDown()
    {
        if (root->presentedViewController())
            root->dismissViewControllerAnimated_completion(false);
        for (const auto& view : shown)
            view->removeFromSuperview();
        for (const auto& view : shown)
            if (auto over = std::dynamic_pointer_cast<Window>(view))
                over->setHidden(true);
        shown.clear();
        claim.reset();
        host->advance(1);
    }

    const Rect kPlace { 100, 200, 120, 60 };
    const Point middle { kPlace.midX(), kPlace.midY() };
    std::shared_ptr<Button> under;
    std::vector<std::shared_ptr<View>> shown;
    std::shared_ptr<FullScreenClaim> claim;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

} // namespace

// A finger down before the screen came keeps its view, but once the screen lies over that view the
// rest of its touch is a cancel: the covered button makes no tap of it, and the new screen gets
// none of it, wherever the finger moves and lifts.
TEST_F(NewScreenTapTest, AScreenThatComesUpWhileAFingerIsDownTakesNoPartOfItsTouch)
{
    for (const Kind& kind : kinds()) {
        for (bool moves : { false, true }) {
            SCOPED_TRACE(std::string(kind.what) + (moves ? ", the finger moving" : ""));
            events.clear();
            host->touchDown(middle);
            kind.comeUp(*this, button("new"), false);
            host->advance(1);
            if (moves)
                host->touchMove({ middle.x + 3, middle.y + 2 });
            host->touchUp(middle);
            EXPECT_EQ(events, (Events { "under:down", "under:cancel" }));
            takeDown();
        }
    }
}

// A finger that goes down on a new screen in its first half second is ignored until it lifts, also
// when it stays down past the half second; from then on the screen takes taps. Where the player sees
// the frames the host draws, the half second starts with the first frame drawn with the screen: one
// drawn a second late (the main thread held) shows it late. The screen under it gets none of the
// taps.
TEST_F(NewScreenTapTest, ANewScreenTakesNoTapInItsFirstHalfSecond)
{
    host->application().setScreensAppearWithFrames(true);
    for (const Kind& kind : kinds()) {
        for (double drawnAfter : { 0.0, 1.0 }) {
            SCOPED_TRACE(testing::Message() << kind.what << ", drawn " << drawnAfter << " s after it came");
            events.clear();
            kind.comeUp(*this, button("new"), false);
            host->advance(drawnAfter);
            host->renderFrame();
            host->tapAtPoint(middle);
            host->advance(0.2);
            host->tapAtPoint(middle);
            host->advance(0.25);
            host->touchDown(middle);
            host->advance(0.3);
            host->touchUp(middle);
            EXPECT_EQ(events, Events {});
            host->tapAtPoint(middle);
            EXPECT_EQ(events, (Events { "new:down", "new:upInside" }));
            takeDown();
        }
    }
    events.clear();
    host->tapAtPoint(middle);
    EXPECT_EQ(events, (Events { "under:down", "under:upInside" })) << "revealed again, the screen under takes taps at once";
}

// A screen the player's tap brings up was asked for: the player waits for it and taps what it shows
// once it is in place, as on a phone. It takes taps as soon as its appearing animation (its fade,
// its slide) has ended, not half a second after it came; while it appears neither it nor what it
// covers takes one. Where the player sees the frames the host draws, it takes taps from the frame
// that shows it in place. The same screen raised by other run-loop work (a timer, a server's
// answer) came by itself: it keeps its half second.
TEST_F(NewScreenTapTest, AScreenThePlayersTapBringsUpTakesTapsOnceItHasAppeared)
{
    const Rect openerPlace { 20, 40, 60, 40 };
    const Point opener { openerPlace.midX(), openerPlace.midY() };
    const Kind* bringing = nullptr;
    auto open = button("opener");
    open->setFrame(openerPlace);
    open->addAction([&](Control&) { bringing->comeUp(*this, button("new"), true); }, ControlEventTouchUpInside);
    root->view()->addSubview(open);
    for (bool byTap : { true, false }) {
        for (bool withFrames : { false, true }) {
            host->application().setScreensAppearWithFrames(withFrames);
            for (const Kind& kind : kinds()) {
                SCOPED_TRACE(testing::Message() << kind.what << (byTap ? ", the player's tap" : ", run-loop work")
                                                << (withFrames ? ", the frames drawn" : ""));
                bringing = &kind;
                if (byTap) {
                    host->tapAtPoint(opener);
                } else {
                    RunLoop::main().perform([&] { kind.comeUp(*this, button("new"), true); });
                    host->runPending();
                }
                ASSERT_EQ(shown.size(), 1u);
                events.clear();
                if (withFrames) {
                    host->advance(kind.appearing + 0.02);
                    host->tapAtPoint(middle);
                    EXPECT_EQ(events, Events {}) << "no frame has shown it";
                    host->renderFrame();
                } else {
                    host->advance(0.1);
                    host->tapAtPoint(middle);
                    EXPECT_EQ(events, Events {}) << "appearing";
                    host->advance(kind.appearing - 0.1 + 0.02);
                }
                host->tapAtPoint(middle);
                if (byTap) {
                    EXPECT_EQ(events, (Events { "new:down", "new:upInside" })) << "in place";
                } else {
                    EXPECT_EQ(events, Events {}) << "in its first half second";
                    host->advance(Application::kNewScreenTapDelay);
                    host->tapAtPoint(middle);
                    EXPECT_EQ(events, (Events { "new:down", "new:upInside" })) << "past its half second";
                }
                takeDown();
            }
        }
    }
}

// Where the player sees only the frames the host draws (the desktop host), a screen no frame has
// shown yet is not there for the player: a tap handled before its first frame (the host keeps taps
// while the main thread is held) takes nothing, however long ago it came up.
TEST_F(NewScreenTapTest, OnAHostThatDrawsFramesAScreenNoFrameShowedTakesNoTap)
{
    host->application().setScreensAppearWithFrames(true);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.what);
        events.clear();
        kind.comeUp(*this, button("new"), false);
        host->advance(2);
        host->tapAtPoint(middle);
        host->renderFrame();
        host->advance(0.4);
        host->tapAtPoint(middle);
        EXPECT_EQ(events, Events {});
        host->advance(0.1);
        host->tapAtPoint(middle);
        EXPECT_EQ(events, (Events { "new:down", "new:upInside" }));
        takeDown();
    }
}

// A new screen covers what was there: in its first half second a tap reaches nothing under it
// either, also while the screen itself takes none (fading in).
TEST_F(NewScreenTapTest, WhatANewScreenCoversTakesNoTapEither)
{
    auto dialog = std::make_shared<View>(window->bounds());
    dialog->addSubview(button("new"));
    claim = FullScreenClaim::claim("kit", dialog);
    window->addSubview(dialog);
    dialog->setAlpha(0);
    View::animateWithDuration(0.4, [dialog] { dialog->setAlpha(1); });
    host->renderFrame();
    host->advance(0.1);
    EXPECT_NE(host->application().hitTest(middle), dialog->subviews().front()) << "fading in, it takes no touch";
    host->tapAtPoint(middle);
    host->advance(0.3);
    host->tapAtPoint(middle);
    EXPECT_EQ(events, Events {});
    host->advance(0.2);
    host->tapAtPoint(middle);
    EXPECT_EQ(events, (Events { "new:down", "new:upInside" }));
    dialog->removeFromSuperview();
}

// Only what comes up over something is new. A window made visible beneath another (a lower level)
// or over none, and the keyboard's panel, which belongs to the screen whose field has the focus,
// take taps at once; a finger on a window above a new screen keeps its touch.
TEST_F(NewScreenTapTest, WhatComesUpOverNothingTakesTapsAtOnce)
{
    // A window coming up beneath the one on screen.
    auto beneath = std::make_shared<Window>();
    beneath->setWindowLevel(kWindowLevelNormal - 1);
    beneath->addSubview(button("beneath"));
    beneath->makeKeyAndVisible();
    window->setHidden(true);
    host->tapAtPoint(middle);
    EXPECT_EQ(events, (Events { "beneath:down", "beneath:upInside" }));
    beneath->setHidden(true);

    // A window that is no screen of its own, as the keyboard's.
    EXPECT_FALSE(std::make_shared<KeyboardPanel>(Rect(0, 0, 320, Keyboard::kHeight))->isScreenOfItsOwn());
    window->makeKeyAndVisible();
    host->advance(1);
    auto part = std::make_shared<Window>();
    part->setScreenOfItsOwn(false);
    part->addSubview(button("part"));
    part->makeVisible();
    events.clear();
    host->tapAtPoint(middle);
    EXPECT_EQ(events, (Events { "part:down", "part:upInside" }));

    // A finger on a window above a screen that comes up beneath it.
    part->setWindowLevel(kWindowLevelAlert);
    events.clear();
    host->touchDown(middle);
    auto dialog = std::make_shared<View>(window->bounds());
    auto dialogClaim = FullScreenClaim::claim("kit", dialog);
    window->addSubview(dialog);
    host->touchUp(middle);
    EXPECT_EQ(events, (Events { "part:down", "part:upInside" }));
    part->setHidden(true);
}

// Something the program shows by itself waits for the screens of the parts over it: a block runs at
// once while no part holds the screen, else once the last claim has ended, in the order given; a
// block that claims the screen makes the next wait for that claim too.
TEST_F(NewScreenTapTest, WhatWaitsForAFreeScreenRunsWhenTheLastClaimHasEnded)
{
    Events ran;
    FullScreenClaim::performWhenScreenIsFree([&] { ran.push_back("free"); });
    EXPECT_EQ(ran, (Events { "free" }));

    auto first = std::make_shared<View>(window->bounds());
    auto firstClaim = FullScreenClaim::claim("kit A", first);
    window->addSubview(first);
    std::shared_ptr<FullScreenClaim> secondClaim;
    auto second = std::make_shared<View>(window->bounds());
    FullScreenClaim::performWhenScreenIsFree([&] {
        ran.push_back("1");
        secondClaim = FullScreenClaim::claim("kit B", second);
        window->addSubview(second);
    });
    FullScreenClaim::performWhenScreenIsFree([&] { ran.push_back("2"); });
    host->advance(1);
    EXPECT_EQ(ran, (Events { "free" }));
    first->removeFromSuperview(); // the claim ends with its view out of the window
    host->advance(FullScreenClaim::kFreeCheckInterval + 0.01);
    EXPECT_EQ(ran, (Events { "free", "1" }));
    host->advance(1);
    EXPECT_EQ(ran, (Events { "free", "1" })) << "the second waits for what the first put up";
    secondClaim.reset();
    host->advance(FullScreenClaim::kFreeCheckInterval + 0.01);
    EXPECT_EQ(ran, (Events { "free", "1", "2" }));
    second->removeFromSuperview();
}
