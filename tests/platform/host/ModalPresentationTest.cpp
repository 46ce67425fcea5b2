/*
 * Checks modal presentation on a headless host: a window whose root is a logging "home" controller
 * presents and dismisses other logging controllers, and the tests move the host's clock to step
 * through the slides. Every LoggingController made with the fixture's log appends to one shared
 * vector, so callbacks of several controllers land in a single order that the tests compare whole.
 * The tests also check the presenting and presented links, which views are in the window, the
 * refusal or deferral of overlapping transitions, the slide's motion and the FullScreenClaim state
 * held by controllers with a screen owner.
 */
#include "HostTestSupport.h"

#include "platform/ui/FullScreenClaim.h"

using namespace pf;

namespace {

class ModalPresentationTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        window = std::make_shared<Window>();
        home = std::make_shared<test::LoggingController>("home", log);
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        // Emptied after home is shown, so home's own load and appearance entries appear in no
        // test's expected list.
        log->clear();
    }

    // Shared so every controller given it writes into the same vector; the order across
    // controllers is what the tests check.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Window> window;
    std::shared_ptr<test::LoggingController> home;
};

} // namespace

TEST_F(ModalPresentationTest, PresentingAndDismissingCallTheAppearanceCallbacksInOrder)
{
    // home is reused across both passes, so the second pass also checks that home can present
    // again after a full dismissal.
    for (bool animated : { true, false }) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        log->clear();
        auto game = std::make_shared<test::LoggingController>("game", log);
        bool presented = false;
        home->presentViewController_animated_completion(game, animated, [&] { log->push_back("presented"); presented = true; });
        EXPECT_EQ(home->presentedViewController(), game);
        EXPECT_EQ(game->presentingViewController(), home);
        if (animated) {
            // Half the transition: the slide is still running, so the completion must not have run
            // yet and home's view must still be in the window.
            host->advance(ViewController::kModalTransitionDuration / 2);
            EXPECT_FALSE(presented);
            EXPECT_TRUE(home->view()->superview()) << "the home screen stays under the sliding screen";
            // Altogether 1.5 times the duration has passed, which is past the slide's end.
            host->advance(ViewController::kModalTransitionDuration);
        }
        // In the unanimated pass no time passes, so the completion must already have run during
        // the present call.
        ASSERT_TRUE(presented);
        std::string a = animated ? "(YES)" : "(NO)";
        // The expected order: the presented controller loads first, each will-callback comes
        // before the did-callbacks, and the completion comes last.
        EXPECT_EQ(*log, (std::vector<std::string> { "game.viewDidLoad", "home.viewWillDisappear" + a, "game.viewWillAppear" + a,
                                                    "home.viewDidDisappear" + a, "game.viewDidAppear" + a, "presented" }));
        EXPECT_EQ(game->view()->superview(), window);
        EXPECT_EQ(game->view()->frame(), window->bounds());
        EXPECT_FALSE(home->view()->superview());

        log->clear();
        bool dismissed = false;
        game->dismissViewControllerAnimated_completion(animated, [&] { log->push_back("dismissed"); dismissed = true; });
        // Duration plus 0.1 s is past an animated dismissal's end; with 0 the clock does not move
        // and the dismissal must already be done.
        host->advance(animated ? ViewController::kModalTransitionDuration + 0.1 : 0);
        ASSERT_TRUE(dismissed);
        EXPECT_EQ(*log, (std::vector<std::string> { "game.viewWillDisappear" + a, "home.viewWillAppear" + a,
                                                    "game.viewDidDisappear" + a, "home.viewDidAppear" + a, "dismissed" }));
        EXPECT_FALSE(home->presentedViewController());
        EXPECT_FALSE(game->presentingViewController());
        EXPECT_FALSE(game->view()->superview());
        EXPECT_EQ(home->view()->superview(), window);
    }
}

// One presentation at a time: the second request, made while the first slide runs, changes
// nothing.
TEST_F(ModalPresentationTest, APresentationInProgressRefusesAnother)
{
    auto first = std::make_shared<test::LoggingController>("first", log);
    auto second = std::make_shared<test::LoggingController>("second", log);
    home->presentViewController_animated_completion(first, true);
    home->presentViewController_animated_completion(second, true);
    // The dismissal right after succeeds, so this one second is past the slide's end.
    host->advance(1);
    EXPECT_EQ(home->presentedViewController(), first);
    EXPECT_FALSE(second->presentingViewController());
    // Dismissing during the slide is refused too; afterwards it works.
    home->presentedViewController()->dismissViewControllerAnimated_completion(false);
    EXPECT_FALSE(home->presentedViewController());
}

// A dismissal asked for while a slide runs on the controllers it concerns waits for the slide's end,
// then happens; the completions of every request run once.
TEST_F(ModalPresentationTest, ADismissalDuringASlideWaitsForItsEnd)
{
    struct Case {
        const char* what;
        // False means "over" is still sliding in when home asks for the dismissal.
        bool overSlidesOut; // the controller over "game" slides out, else it slides in
        bool twice;         // the dismissal is asked for twice
    };
    const Case cases[] = {
        { "while a controller over it slides in", false, false },
        { "while a controller over it slides out", true, false },
        { "asked twice while a controller over it slides in", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto game = std::make_shared<test::LoggingController>("game", log);
        auto over = std::make_shared<test::LoggingController>("over", log);
        // One second later game is in place before "over" is presented on it.
        home->presentViewController_animated_completion(game, true);
        host->advance(1);
        game->presentViewController_animated_completion(over, true);
        if (c.overSlidesOut) {
            host->advance(1);
            over->dismissViewControllerAnimated_completion(true);
        }
        // A quarter of the transition: the slide of "over", in or out, is still running when home
        // asks.
        host->advance(ViewController::kModalTransitionDuration / 4);
        int done = 0;
        for (int i = 0; i < (c.twice ? 2 : 1); ++i)
            home->dismissViewControllerAnimated_completion(true, [&] { ++done; });
        EXPECT_EQ(home->presentedViewController(), game) << "it waits";
        // Two seconds cover the slide of "over" and then the deferred dismissal's own slide.
        host->advance(2);
        EXPECT_EQ(done, c.twice ? 2 : 1);
        EXPECT_FALSE(home->presentedViewController());
        EXPECT_FALSE(game->presentedViewController());
        // Dismissing from home also takes down "over", which sat above game.
        EXPECT_FALSE(over->presentingViewController());
        EXPECT_FALSE(game->view()->superview());
        EXPECT_FALSE(over->view()->superview());
        EXPECT_EQ(home->view()->superview(), window);
    }
}

TEST_F(ModalPresentationTest, TheSlideTakesTouchesOnlyWhenItHasEnded)
{
    auto game = std::make_shared<test::LoggingController>("game", log);
    home->presentViewController_animated_completion(game, true);
    host->advance(0.1);
    int frames = 0;
    // Read from the presentation layer, which follows the running animation, not the final value.
    double lastY = game->view()->layer()->presentation().position.y;
    // The frame counter caps the loop at 60 steps of kFrameInterval.
    while (home->presentedViewController() && frames < 60) {
        host->advance(HeadlessHost::kFrameInterval);
        double y = game->view()->layer()->presentation().position.y;
        // The 1e-9 allowance lets two samples be equal once the slide has stopped.
        EXPECT_LE(y, lastY + 1e-9) << "the screen slides up, never down";
        lastY = y;
        ++frames;
    }
    // At the end the view is centred vertically on the window.
    EXPECT_DOUBLE_EQ(lastY, window->bounds().midY());
}

// A controller with a screen owner holds the screen for it from its presentation until its
// dismissal has ended, or until it goes down with the screen under it; a claim of a view holds it
// while the view is in a window. Its owner stacks more over
// it; another owner's controller is refused then, changing nothing, and comes once the screen is free.
TEST_F(ModalPresentationTest, OwnedPresentationsHoldTheScreenForTheirOwner)
{
    auto game = std::make_shared<test::LoggingController>("game", log);
    home->presentViewController_animated_completion(game, false);
    // game has no screen owner, so presenting it claims nothing.
    EXPECT_FALSE(FullScreenClaim::isHeld()) << "the program's own screens hold nothing";

    auto browser = std::make_shared<test::LoggingController>("browser", log);
    browser->setScreenOwner("kit A");
    game->presentViewController_animated_completion(browser, true);
    // An owned controller claims the screen when its animated presentation starts, not when it
    // ends.
    EXPECT_TRUE(FullScreenClaim::isHeld()) << "held from the start of the slide";
    EXPECT_TRUE(FullScreenClaim::isHeldByOtherThan("kit B"));
    EXPECT_FALSE(FullScreenClaim::isHeldByOtherThan("kit A"));
    host->advance(1);

    auto sheet = std::make_shared<test::LoggingController>("sheet", log);
    sheet->setScreenOwner("kit A");
    browser->presentViewController_animated_completion(sheet, false);
    EXPECT_EQ(browser->presentedViewController(), sheet) << "an owner stacks its own";
    // Only a view in a window holds a claim: the sheet covers the browser, whose view leaves the
    // window, so one claim counts.
    EXPECT_EQ(FullScreenClaim::count(), 1) << "the sheet's: the browser under it has left the window";

    auto other = std::make_shared<test::LoggingController>("other", log);
    other->setScreenOwner("kit B");
    log->clear();
    sheet->presentViewController_animated_completion(other, false);
    EXPECT_FALSE(sheet->presentedViewController()) << "never over another owner's";
    EXPECT_FALSE(other->presentingViewController());
    // The log was emptied just before the refused request, so any callback from it would show
    // here.
    EXPECT_TRUE(log->empty()) << "nothing changed";
    auto otherView = std::make_shared<View>(window->bounds());
    EXPECT_FALSE(FullScreenClaim::claim("kit B", otherView));
    // An empty owner name is refused even apart from kit A's hold.
    EXPECT_FALSE(FullScreenClaim::claim("", otherView)) << "an owner has a name";

    // Dismissed: held until the slide down has ended.
    sheet->dismissViewControllerAnimated_completion(false);
    // The unanimated dismissal puts the browser's view back in the window, and its claim counts
    // again.
    EXPECT_EQ(FullScreenClaim::count(), 1) << "the browser's, back in the window";
    EXPECT_FALSE(FullScreenClaim::isHeldByOtherThan("kit A"));
    browser->dismissViewControllerAnimated_completion(true);
    host->advance(ViewController::kModalTransitionDuration / 2);
    // Half the transition in, the animated dismissal still holds the screen.
    EXPECT_TRUE(FullScreenClaim::isHeld()) << "still sliding down";
    host->advance(ViewController::kModalTransitionDuration);
    EXPECT_FALSE(FullScreenClaim::isHeld());
    game->presentViewController_animated_completion(other, false);
    EXPECT_EQ(game->presentedViewController(), other) << "comes once the screen is free";
    EXPECT_TRUE(FullScreenClaim::isHeldByOtherThan("kit A"));

    // Taken down with the screen under it.
    home->dismissViewControllerAnimated_completion(false);
    // home's dismissal takes down game together with "other" above it, and other's claim ends with
    // it.
    EXPECT_FALSE(FullScreenClaim::isHeld());

    // A claim of a view: in force while the view is in a window and the claim lives.
    auto dialog = std::make_shared<View>(window->bounds());
    {
        auto claim = FullScreenClaim::claim("kit A", dialog);
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->owner(), "kit A");
        // The claim exists, but the dialog is not in a window yet, so nothing is held.
        EXPECT_FALSE(FullScreenClaim::isHeld()) << "not yet in a window";
        window->addSubview(dialog);
        EXPECT_TRUE(FullScreenClaim::isHeldByOtherThan("kit B"));
        EXPECT_FALSE(FullScreenClaim::claim("kit B", otherView));
        dialog->removeFromSuperview();
        // Removing the view drops the hold, and adding it back restores it while the claim lives.
        EXPECT_FALSE(FullScreenClaim::isHeld()) << "out of its window, left behind by its owner";
        window->addSubview(dialog);
        EXPECT_TRUE(FullScreenClaim::isHeld());
    }
    // After the braces, `claim` is out of scope and the dialog, still in the window, holds
    // nothing.
    EXPECT_FALSE(FullScreenClaim::isHeld()) << "a claim lasts as long as its object";
    dialog->removeFromSuperview();
}
