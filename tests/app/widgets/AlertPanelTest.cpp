/*
 * Exercises the alert panel on a headless host whose clock the tests advance by hand, covering the
 * card and button layout, the shared queue of shown and waiting alerts, the dimming background
 * window, the transition animations and the appearance setters. Most tests build alerts with
 * makeAlert or init, call show, and advance by kSettle so the entrance has finished. They then
 * check frames, queue contents, notifications or the order in which handlers ran. Taps go through
 * tap, which hits a view's centre in screen coordinates. Every test expects a dismissed alert to
 * leave the shared queue, so later cases start from an empty queue.
 */
#include "WidgetTestSupport.h"

#include "app/widgets/AlertPanelController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyframeAnimation.h"
#include "platform/ui/Label.h"

#include <cmath>

using namespace widgets::test;

namespace {

using AlertPanelTest = WidgetTest;

// Long enough for any entrance or exit (the longest takes 0.5 s).
constexpr double kSettle = 1.0;

// Builds an alert with no message whose buttons are titled "Button 0", "Button 1" and so on, with
// no handlers. The tests show that tapping such a button still dismisses the alert.
std::shared_ptr<AlertPanel> makeAlert(const std::string& title, std::vector<int> buttonTypes = {})
{
    auto alert = AlertPanel::initWithTitle_andMessage(title, std::nullopt);
    for (size_t i = 0; i < buttonTypes.size(); ++i)
        alert->addButtonWithTitle_type_handler("Button " + std::to_string(i), buttonTypes[i], nullptr);
    return alert;
}

void tap(pf::HeadlessHost& host, const pf::View& view)
{
    // The bounds centre is converted to screen coordinates, so the tap goes through whatever
    // window is frontmost, as a real touch would.
    host.tapAtPoint(pf::HeadlessHost::screenPoint(view, view.bounds().center()));
}

} // namespace

TEST_F(AlertPanelTest, ButtonsSitSideBySideWhenTwoAndStackWithTheCancelButtonLowerWhenMore)
{
    // Each case gives the button types in the order they are added, the expected card height and
    // each button's frame inside the card.
    struct Case {
        std::vector<int> types;
        double cardHeight;
        std::vector<pf::Rect> frames;
    };
    // Worked numbers: one row is 12 above + 44 + 10 below = 66. Two buttons share the 280 width as
    // 135 + 10 gap + 135, so the second starts at 155. Three stack at 12, 66 and 120, giving 120 +
    // 44 + 10 = 174. A trailing cancel in a stack drops by 5 more, to 125, giving 179.
    const Case cases[] = {
        { { AlertPanelButtonTypeGreen }, 66, { { 10, 12, 280, 44 } } },
        // A lone cancel button is not moved: the offset is for a stack.
        { { AlertPanelButtonTypeCancel }, 66, { { 10, 12, 280, 44 } } },
        { { AlertPanelButtonTypeDestructive, AlertPanelButtonTypeCancel }, 66, { { 10, 12, 135, 44 }, { 155, 12, 135, 44 } } },
        { { AlertPanelButtonTypeDefault, AlertPanelButtonTypeGreen, AlertPanelButtonTypeDestructive },
          174,
          { { 10, 12, 280, 44 }, { 10, 66, 280, 44 }, { 10, 120, 280, 44 } } },
        { { AlertPanelButtonTypeDefault, AlertPanelButtonTypeGreen, AlertPanelButtonTypeCancel },
          179,
          { { 10, 12, 280, 44 }, { 10, 66, 280, 44 }, { 10, 125, 280, 44 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.types));
        // No title or message, so only the buttons decide the card's height.
        auto alert = AlertPanel::init();
        for (int type : c.types)
            alert->addButtonWithTitle_type_handler("OK", type, nullptr);
        alert->show();
        host->advance(kSettle);
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(alert->preferredHeight(), c.cardHeight);
        // The card is 300 wide with 10 on each side of the 320-wide screen and is centred on the
        // 480-high screen. For a height of 66 that gives y = (480 - 66) / 2 = 207.
        EXPECT_EQ(alert->containerView()->frame(), pf::Rect(10, (480 - c.cardHeight) / 2, 300, c.cardHeight));
        ASSERT_EQ(alert->buttons().size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(alert->buttons()[i]->frame(), c.frames[i]) << "button " << i;
            // Each button's tag equals the order in which it was added.
            EXPECT_EQ(alert->buttons()[i]->tag(), int(i));
        }
        // An unanimated dismiss empties the queue at once, so the next case starts alone.
        alert->dismissAnimated(false);
        EXPECT_TRUE(AlertPanel::sharedQueue().empty());
    }
}

TEST_F(AlertPanelTest, HeightsFollowTheTitleAndMessage)
{
    EXPECT_EQ(AlertPanel::init()->preferredHeight(), 22) << "nothing at all: 12 above and 10 below";

    // Showing the empty alert checks that the laid-out card uses preferredHeight as its height.
    auto empty = AlertPanel::init();
    empty->show();
    host->advance(kSettle);
    EXPECT_EQ(empty->containerView()->frame().height(), 22);
    empty->dismissAnimated(false);

    auto alert = AlertPanel::initWithTitle_andMessage("Title", "Message");
    alert->addButtonWithTitle_type_handler("OK", AlertPanelButtonTypeDefault, nullptr);
    alert->show();
    host->advance(kSettle);
    // The label heights depend on the fonts and the 280 text width, so they are read after layout
    // rather than hard-coded.
    double title = alert->heightForTitleLabel();
    double message = alert->heightForMessageLabel();
    EXPECT_GT(title, 0);
    EXPECT_EQ(alert->titleLabel()->frame(), pf::Rect(10, 12, 280, title));
    EXPECT_EQ(alert->messageLabel()->frame(), pf::Rect(10, 12 + title + 10, 280, message));
    // A 10 gap follows both the title and the message before the button row.
    EXPECT_EQ(alert->buttons()[0]->frame(), pf::Rect(10, 12 + title + 10 + message + 10, 280, 44));
    // The card ends with the 44 button and a bottom margin of 10.
    EXPECT_EQ(alert->preferredHeight(), 12 + title + 10 + message + 10 + 44 + 10);
}

TEST_F(AlertPanelTest, ALongMessageIsCutToFiveLinesAndAShortOneReservesThree)
{
    // 40 repetitions of a 20-character phrase give 800 characters, far more than five lines at
    // width 280.
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "many words in a row ";
    struct Case {
        std::string message;
        double lines;
    };
    // The short message still reserves three lines of height and the long one is cut to five. The
    // label allows five lines in both cases, and the 1-point tolerance absorbs rounding of the
    // line height.
    for (const auto& c : { Case { "Short.", 3 }, Case { longText, 5 } }) {
        auto alert = AlertPanel::initWithTitle_andMessage(std::nullopt, c.message);
        alert->show();
        host->advance(kSettle);
        double lineHeight = alert->messageFont().lineHeight();
        EXPECT_NEAR(alert->heightForMessageLabel(), c.lines * lineHeight, 1.0) << c.lines;
        EXPECT_EQ(alert->messageLabel()->numberOfLines(), 5);
        EXPECT_EQ(alert->messageLabel()->frame().height(), alert->heightForMessageLabel());
        alert->dismissAnimated(false);
    }
}

TEST_F(AlertPanelTest, ANewerAlertReplacesTheShownOneWhichComesBackWhenItIsDismissed)
{
    // The log collects the alert notifications, tagged with each alert's title, for the order
    // check at the end.
    NotificationLog log;
    auto a = makeAlert("A", { AlertPanelButtonTypeDefault });
    auto b = makeAlert("B", { AlertPanelButtonTypeCancel });

    a->show();
    // isAnimating turns true as soon as show starts the entrance and false once it has completed.
    EXPECT_TRUE(AlertPanel::isAnimating());
    host->advance(kSettle);
    EXPECT_FALSE(AlertPanel::isAnimating());
    ASSERT_TRUE(AlertPanel::backgroundWindow());
    // The dimming window sits one level below each alert window and is fully opaque once the
    // entrance is over.
    EXPECT_EQ(AlertPanel::backgroundWindow()->windowLevel(), 1998);
    EXPECT_EQ(AlertPanel::backgroundWindow()->alpha(), 1);
    EXPECT_EQ(a->alertWindow()->windowLevel(), 1999);
    // The alert's own window is frontmost among the application's windows.
    EXPECT_EQ(host->application().windows().back(), a->alertWindow());

    b->show();
    host->advance(kSettle);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(AlertPanel::currentAlertView(), b);
    // The newest alert is at the back of the queue and is the one shown. Earlier ones stay ahead
    // of it until it leaves.
    EXPECT_EQ(AlertPanel::sharedQueue(), (std::vector<std::shared_ptr<AlertPanel>> { a, b })) << "A waits in the queue";
    EXPECT_FALSE(a->alertWindow()) << "A's window went with it";
    EXPECT_TRUE(AlertPanel::backgroundWindow());

    // B's button has no handler; the tap alone dismisses B and brings A back.
    tap(*host, *b->buttons()[0]);
    host->advance(kSettle);
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(a->isVisible()) << "A comes back";
    EXPECT_EQ(AlertPanel::sharedQueue(), (std::vector<std::shared_ptr<AlertPanel>> { a }));
    auto background = AlertPanel::backgroundWindow();
    ASSERT_TRUE(background);

    tap(*host, *a->buttons()[0]);
    // 0.15 s into the last exit, the background's opacity must be strictly between the ends,
    // showing it fades along with the card rather than vanishing at either end.
    host->advance(0.15);
    EXPECT_GT(background->layer()->presentation().opacity, 0.05);
    EXPECT_LT(background->layer()->presentation().opacity, 0.95) << "the background fades with the last alert";
    host->advance(kSettle);
    EXPECT_FALSE(AlertPanel::backgroundWindow());
    EXPECT_TRUE(background->isHidden());
    EXPECT_TRUE(AlertPanel::sharedQueue().empty());
    EXPECT_FALSE(AlertPanel::currentAlertView());
    // With the queue empty, the app's own window is frontmost again.
    EXPECT_EQ(host->application().windows().back(), appWindow);

    // Being replaced counts as a full dismiss of A and coming back as a full show, so every Will
    // notification is paired with its Did and the sequence runs A, B, A.
    EXPECT_EQ(log.entries, (std::vector<std::string> { "WillShowNotification:A", "DidShowNotification:A",
                                                       "WillDismissNotification:A", "DidDismissNotification:A",
                                                       "WillShowNotification:B", "DidShowNotification:B",
                                                       "WillDismissNotification:B", "DidDismissNotification:B",
                                                       "WillShowNotification:A", "DidShowNotification:A",
                                                       "WillDismissNotification:A", "DidDismissNotification:A" }));
}

TEST_F(AlertPanelTest, AnAlertShownFromAButtonBlockAppearsAfterTheTappedOneHasGone)
{
    auto next = makeAlert("Next", { AlertPanelButtonTypeDefault });
    std::vector<std::string> events;
    auto first = makeAlert("First");
    // The handler runs while the tapped alert is still on screen, so show here can only queue
    // next; the third event records that.
    first->addButtonWithTitle_type_handler("Go", AlertPanelButtonTypeGreen, [&](AlertPanel& alert) {
        events.push_back("action:" + alert.title().value_or(""));
        next->show();
        events.push_back(next->isVisible() ? "next visible" : "next queued");
    });
    first->setDidDismissHandler([&](AlertPanel&) { events.push_back("first gone"); });
    next->setWillShowHandler([&](AlertPanel&) { events.push_back("next shows"); });
    next->setDidShowHandler([&](AlertPanel&) { events.push_back("next shown"); });

    first->show();
    host->advance(kSettle);
    tap(*host, *first->buttons()[0]);
    // The tap starts the exit animation at once.
    EXPECT_TRUE(AlertPanel::isAnimating());
    host->advance(kSettle);
    // next's show handlers run only after first's did-dismiss handler, so the two cards never
    // overlap.
    EXPECT_EQ(events, (std::vector<std::string> { "action:First", "next queued", "first gone", "next shows", "next shown" }));
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(AlertPanel::sharedQueue(), (std::vector<std::shared_ptr<AlertPanel>> { next }));
    // The background window is kept between the two alerts rather than faded and rebuilt.
    EXPECT_TRUE(AlertPanel::backgroundWindow()) << "the dimming stays between the two";
}

// An alert shown from a button's block answers the player's tap on that button: it comes up once
// the tapped card has left and takes a tap as soon as its own card is in (a fade of 0.3 s). One that
// comes up by itself (from other run-loop work) takes none in its first half second.
TEST_F(AlertPanelTest, AnAlertThatAnswersTheTappedButtonTakesTapsOnceItsCardIsIn)
{
    // Both passes build the same two alerts; only where next's show call comes from differs.
    for (bool fromButton : { true, false }) {
        SCOPED_TRACE(fromButton ? "shown from the tapped button's block" : "shown by itself");
        int taken = 0;
        auto next = makeAlert("Next");
        next->addButtonWithTitle_type_handler("OK", AlertPanelButtonTypeDefault, [&](AlertPanel&) { ++taken; });
        next->setTransitionStyle(AlertPanelTransitionStyleFade);
        auto first = makeAlert("First");
        first->addButtonWithTitle_type_handler("Go", AlertPanelButtonTypeGreen, [&](AlertPanel&) { next->show(); });
        if (fromButton) {
            first->show();
            host->advance(kSettle);
            tap(*host, *first->buttons()[0]);
            // Polls one frame at a time, for at most 120 frames (2 s), until next appears after
            // first's exit.
            for (int frame = 0; frame < 120 && !next->isVisible(); ++frame)
                host->advance(1.0 / 60);
        } else {
            // Posting to the main run loop and running pending work makes show come from ordinary
            // run-loop work rather than a button handler.
            pf::RunLoop::main().perform([&] { next->show(); });
            host->runPending();
        }
        ASSERT_TRUE(next->isVisible());
        // 0.32 s is just past the 0.3 s fade-in.
        host->advance(0.3 + 0.02);
        tap(*host, *next->buttons()[0]);
        EXPECT_EQ(taken, fromButton ? 1 : 0);
        if (!fromButton) {
            // Elapsed time becomes 0.32 + kNewScreenTapDelay - 0.3, which is kNewScreenTapDelay +
            // 0.02, so this tap lands just after the delay ends.
            host->advance(pf::Application::kNewScreenTapDelay - 0.3);
            tap(*host, *next->buttons()[0]);
            EXPECT_EQ(taken, 1) << "past its half second";
        }
        host->advance(kSettle);
        EXPECT_FALSE(next->isVisible());
    }
}

// An alert never comes up over a kit's full-screen thing (an ad, the wall, a sheet): shown while a
// kit holds the screen, it waits in the queue and comes up once that has closed. One shown while
// another alert is up goes over it as before.
TEST_F(AlertPanelTest, AnAlertShownWhileAKitHoldsTheScreenComesUpWhenThatHasClosed)
{
    // A view covering the app window is claimed under the name "kit". The claim is held in a local
    // for the whole test, and the view is added to the window.
    auto ad = std::make_shared<pf::View>(appWindow->bounds());
    auto claim = pf::FullScreenClaim::claim("kit", ad);
    appWindow->addSubview(ad);
    auto waiting = makeAlert("Coins", { AlertPanelButtonTypeDefault });
    waiting->show();
    host->advance(kSettle);
    // While the claim holds, show only queues the alert.
    EXPECT_FALSE(waiting->isVisible());
    EXPECT_EQ(AlertPanel::sharedQueue(), (std::vector<std::shared_ptr<AlertPanel>> { waiting }));

    ad->removeFromSuperview();
    // Taking the view out does not free the claim at once; it is seen at the next periodic check,
    // so the wait is one interval plus the settle time.
    host->advance(pf::FullScreenClaim::kFreeCheckInterval + kSettle);
    EXPECT_TRUE(waiting->isVisible());

    // With the view back, the screen is held again, yet the second alert still shows because one
    // is already up.
    appWindow->addSubview(ad);
    auto over = makeAlert("Over", { AlertPanelButtonTypeDefault });
    over->show();
    host->advance(kSettle);
    EXPECT_TRUE(over->isVisible()) << "an alert up already: the next goes over it";
    ad->removeFromSuperview();
}

TEST_F(AlertPanelTest, ShowingAVisibleAlertAgainChangesNothing)
{
    NotificationLog log;
    auto alert = makeAlert("Once", { AlertPanelButtonTypeDefault });
    alert->show();
    host->advance(kSettle);
    // The window and card are kept so the repeated shows can be checked not to rebuild them.
    auto window = alert->alertWindow();
    auto card = alert->containerView();
    alert->show();
    alert->show();
    host->advance(kSettle);
    EXPECT_TRUE(alert->isVisible());
    // Repeated shows neither add a second queue entry nor post more notifications.
    EXPECT_EQ(AlertPanel::sharedQueue().size(), 1u);
    EXPECT_EQ(alert->alertWindow(), window);
    EXPECT_EQ(alert->containerView(), card);
    EXPECT_EQ(log.entries, (std::vector<std::string> { "WillShowNotification:Once", "DidShowNotification:Once" }));
}

TEST_F(AlertPanelTest, AnAlertCanBeShownAgainAfterItWasDismissed)
{
    // Each round shows and dismisses the same alert. After a dismiss, the card and background
    // window are released, so the second round checks that show builds them again.
    auto alert = makeAlert("Again", { AlertPanelButtonTypeDefault });
    for (int round = 0; round < 2; ++round) {
        alert->show();
        host->advance(kSettle);
        ASSERT_TRUE(alert->isVisible()) << round;
        ASSERT_EQ(alert->buttons().size(), 1u);
        tap(*host, *alert->buttons()[0]);
        host->advance(kSettle);
        EXPECT_FALSE(alert->isVisible());
        EXPECT_FALSE(alert->containerView());
        EXPECT_FALSE(AlertPanel::backgroundWindow());
    }
}

TEST_F(AlertPanelTest, TheDropDownPassesThroughItsKeyFrameValues)
{
    auto alert = makeAlert("Drop", { AlertPanelButtonTypeGreen });
    alert->setTransitionStyle(AlertPanelTransitionStyleDropDown);
    alert->show();
    // The layer is taken right after show because the drop-down animation is attached
    // synchronously.
    auto layer = alert->containerView()->layer();
    auto animation = std::dynamic_pointer_cast<pf::KeyframeAnimation>(layer->animationForKey("dropdown"));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->keyPath(), "position.y");
    EXPECT_EQ(animation->duration(), 0.4);
    // Over 0.4 s these key times fall at 0, 0.2, 0.3 and 0.4 s, with one timing function for each
    // of the three segments.
    EXPECT_EQ(animation->keyTimes(), (std::vector<double> { 0, 0.5, 0.75, 1 }));
    EXPECT_EQ(animation->timingFunctions(), (std::vector<pf::TimingFunction> { pf::TimingFunction::easeOut(),
                                                                             pf::TimingFunction::linear(),
                                                                             pf::TimingFunction::easeOut() }));
    const double y = alert->containerView()->center().y; // the laid-out centre: 240
    EXPECT_EQ(y, 240);
    struct Step {
        double at, expected;
    };
    double elapsed = 0;
    // Worked numbers for y = 240: the card starts a screen's height above at -240, overshoots to
    // 260 at 0.2 s, rebounds to 230 at 0.3 s and rests at 240 at 0.4 s.
    for (auto step : { Step { 0, y - 480 }, Step { 0.2, y + 20 }, Step { 0.3, y - 10 }, Step { 0.4, y } }) {
        // The host clock is cumulative, so each step advances only by the time since the previous
        // one.
        host->advance(step.at - elapsed);
        elapsed = step.at;
        EXPECT_NEAR(layer->presentation().position.y, step.expected, 0.5) << "at " << step.at;
    }
    // 0.02 s past the end, the animation has been removed and its completion has cleared
    // isAnimating.
    host->advance(0.02);
    EXPECT_FALSE(layer->animationForKey("dropdown"));
    EXPECT_FALSE(AlertPanel::isAnimating()) << "the completion ran from the animation's end";

    // Leaving, the card falls by the screen's height and turns by under half a radian.
    alert->dismissAnimated(true);
    host->advance(0.15);
    double turned = layer->presentation().transform.decompose().rotation;
    // Mid-exit, the model centre already holds the final value, 240 + 480 = 720, while the
    // presentation layer is still moving.
    EXPECT_EQ(alert->containerView()->center().y, y + 480);
    EXPECT_LE(std::abs(alert->containerView()->transform().decompose().rotation), 0.5);
    EXPECT_LE(std::abs(turned), 0.5);
    host->advance(kSettle);
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(AlertPanelTest, EveryTransitionStyleFinishesBothWays)
{
    struct Case {
        int style;
        const char* inKey;  // the key frame animation of the entrance, if any
        const char* outKey; // of the exit
    };
    // 7 is no style: it fades, so that it cannot hold up the queue.
    for (auto c : { Case { 0, nullptr, nullptr }, Case { 1, nullptr, nullptr }, Case { 2, nullptr, nullptr },
                    Case { 3, "bouce", "bounce" }, Case { 4, "dropdown", nullptr }, Case { 7, nullptr, nullptr } }) {
        SCOPED_TRACE(c.style);
        auto alert = AlertPanel::init();
        alert->addButtonWithTitle_type_handler("OK", AlertPanelButtonTypeDefault, nullptr);
        alert->setTransitionStyle(c.style);
        alert->show();
        auto layer = alert->containerView()->layer();
        if (c.inKey) {
            EXPECT_TRUE(layer->animationForKey(c.inKey));
        }
        host->advance(kSettle);
        EXPECT_FALSE(AlertPanel::isAnimating());
        EXPECT_EQ(alert->containerView()->frame(), pf::Rect(10, 207, 300, 66));
        EXPECT_EQ(alert->containerView()->alpha(), 1);
        alert->dismissAnimated(true);
        if (c.outKey) {
            EXPECT_TRUE(layer->animationForKey(c.outKey));
            // An exit with a key-frame animation sets the model transform to a 0.01 scale straight
            // away, leaving the animation to play the shrink.
            EXPECT_EQ(alert->containerView()->transform(), pf::AffineTransform::makeScale(0.01, 0.01));
        }
        host->advance(kSettle);
        EXPECT_FALSE(AlertPanel::isAnimating());
        EXPECT_FALSE(alert->isVisible());
        EXPECT_TRUE(AlertPanel::sharedQueue().empty());
        // One more settle, so nothing from this case's exit carries into the next case.
        host->advance(kSettle);
    }
}

TEST_F(AlertPanelTest, ButtonsWearTheirTypesImagesAndTitleColours)
{
    struct Case {
        int type;
        const char* image;
        pf::Color normal, highlighted;
    };
    // Each type's background comes from "AlertPanel.bundle/button-<name>", and its pressed look
    // from the same name with "-d". The unknown type 42 gets the default look.
    const Case cases[] = {
        { AlertPanelButtonTypeDefault, "default", pf::Color::white(0.4), pf::Color::white(0.4, 0.8) },
        { AlertPanelButtonTypeDestructive, "destructive", pf::Color::white(), pf::Color::white(1, 0.8) },
        { AlertPanelButtonTypeGreen, "green", pf::Color::white(), pf::Color::white(1, 0.8) },
        { AlertPanelButtonTypeCancel, "cancel", pf::Color::white(0.3), pf::Color::white(0.3, 0.8) },
        { 42, "default", pf::Color::white(0.4), pf::Color::white(0.4, 0.8) },
    };
    auto alert = AlertPanel::init();
    for (const auto& c : cases)
        alert->addButtonWithTitle_type_handler(c.image, c.type, nullptr);
    alert->show();
    host->advance(kSettle);
    ASSERT_EQ(alert->buttons().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.type);
        const auto& button = alert->buttons()[i];
        EXPECT_EQ(button->titleForState(pf::ControlStateNormal), c.image);
        EXPECT_EQ(button->titleColorForState(pf::ControlStateNormal), c.normal);
        EXPECT_EQ(button->titleColorForState(pf::ControlStateHighlighted), c.highlighted);
        EXPECT_EQ(button->titleLabel()->font().pointSize(), pf::Font::buttonFontSize());
        auto source = pf::Image::imageNamed(std::string("AlertPanel.bundle/button-") + c.image);
        auto pressed = pf::Image::imageNamed(std::string("AlertPanel.bundle/button-") + c.image + "-d");
        ASSERT_TRUE(source);
        ASSERT_TRUE(pressed);
        auto normal = button->backgroundImageForState(pf::ControlStateNormal);
        auto highlighted = button->backgroundImageForState(pf::ControlStateHighlighted);
        ASSERT_TRUE(normal);
        ASSERT_TRUE(highlighted);
        // Comparing surfaces checks that the same pixels are used, even if the button holds a
        // resized copy of the image.
        EXPECT_EQ(normal->surface(), source->surface());
        EXPECT_EQ(highlighted->surface(), pressed->surface());
        // The caps are half of each image dimension, rounded down, so stretching happens only in
        // the image's middle.
        pf::EdgeInsets caps { std::floor(source->size().height / 2), std::floor(source->size().width / 2),
                              std::floor(source->size().height / 2), std::floor(source->size().width / 2) };
        EXPECT_EQ(normal->capInsets(), caps);
        EXPECT_EQ(highlighted->capInsets(), caps);
        EXPECT_EQ(normal->resizingMode(), pf::Image::ResizingMode::Stretch);
    }
}

TEST_F(AlertPanelTest, AppearanceSettersApplyToTheShownCard)
{
    auto alert = AlertPanel::initWithTitle_andMessage("Title", "Message");
    alert->addButtonWithTitle_type_handler("OK", AlertPanelButtonTypeDefault, nullptr);
    // The defaults are checked before show, then again on the laid-out card.
    EXPECT_EQ(alert->cornerRadius(), 2);
    EXPECT_EQ(alert->shadowRadius(), 8);
    EXPECT_EQ(alert->titleFont().pointSize(), 20);
    EXPECT_EQ(alert->messageFont().pointSize(), 16);
    alert->show();
    host->advance(kSettle);
    auto card = alert->containerView();
    EXPECT_EQ(card->backgroundColor(), pf::Color::white());
    EXPECT_EQ(card->layer()->cornerRadius(), 2);
    EXPECT_EQ(card->layer()->shadowRadius(), 8);
    EXPECT_EQ(card->layer()->shadowOpacity(), 0.5);
    EXPECT_EQ(alert->titleLabel()->textColor(), pf::Color::black());
    EXPECT_EQ(alert->messageLabel()->textColor(), pf::Color::darkGray());

    alert->setViewBackgroundColor(pf::Color::yellow());
    alert->setCornerRadius(9);
    alert->setShadowRadius(3);
    alert->setTitleColor(pf::Color::red());
    alert->setMessageColor(pf::Color::blue());
    alert->setButtonFont(pf::Font::systemFontOfSize(11));
    // The height before the font change is kept, to check that the card grows.
    double before = card->frame().height();
    alert->setMessageFont(pf::Font::systemFontOfSize(30));
    // Setting a font marks the layout dirty instead of relaying out at once; the 0.05 s advance
    // runs the pending pass.
    EXPECT_TRUE(alert->isLayoutDirty());
    host->advance(0.05); // a layout pass
    EXPECT_FALSE(alert->isLayoutDirty());
    EXPECT_EQ(card->backgroundColor(), pf::Color::yellow());
    EXPECT_EQ(card->layer()->cornerRadius(), 9);
    EXPECT_EQ(card->layer()->shadowRadius(), 3);
    EXPECT_EQ(alert->titleLabel()->textColor(), pf::Color::red());
    EXPECT_EQ(alert->messageLabel()->textColor(), pf::Color::blue());
    EXPECT_EQ(alert->buttons()[0]->titleLabel()->font().pointSize(), 11);
    EXPECT_EQ(alert->messageLabel()->font().pointSize(), 30);
    EXPECT_GT(card->frame().height(), before) << "a larger message font makes the card taller";
}

TEST_F(AlertPanelTest, TheBackgroundStylesDimTheScreen)
{
    struct Case {
        int style;
        double centreAlpha, cornerAlphaMin;
    };
    for (auto c : { Case { AlertPanelBackgroundStyleSolid, 0.5, 0.5 }, Case { AlertPanelBackgroundStyleGradient, 0.0, 0.3 } }) {
        SCOPED_TRACE(c.style);
        // The background window is built directly at the screen size. The snapshot has twice the
        // points in pixels, so pixel (320, 480) is the screen's centre.
        auto window = AlertPanelBackgroundWindow::initWithFrame_andStyle({ 0, 0, 320, 480 }, c.style);
        EXPECT_EQ(window->windowLevel(), 1998);
        EXPECT_FALSE(window->isOpaque());
        window->makeKeyAndVisible();
        auto shot = host->snapshot();
        // The app window is (0.2, 0.5, 0.8); black at alpha a over it leaves (1 - a) of it.
        auto centre = shot->pixelAt(320, 480);
        auto corner = shot->pixelAt(2, 2);
        // Solid at 0.5 leaves 0.8 × 0.5 = 0.4 of blue. The gradient is clear at the centre, so the
        // blue stays at 0.8.
        EXPECT_NEAR(centre.b, 0.8 * (1 - c.centreAlpha), 0.03);
        // For the gradient the corner must be at most 0.8 × 0.7 + 0.03 = 0.59.
        EXPECT_LE(corner.b, 0.8 * (1 - c.cornerAlphaMin) + 0.03);
        window->setHidden(true);
    }
}

TEST_F(AlertPanelTest, AnAlertShownAsTheLastOneLeavesKeepsTheDimming)
{
    auto last = makeAlert("Last", { AlertPanelButtonTypeDefault });
    auto follower = makeAlert("Follower", { AlertPanelButtonTypeDefault });
    // follower is shown from the did-dismiss handler, just as the dimming would otherwise begin
    // fading away.
    last->setDidDismissHandler([&](AlertPanel&) { follower->show(); });
    last->show();
    host->advance(kSettle);
    auto background = AlertPanel::backgroundWindow();
    tap(*host, *last->buttons()[0]);
    host->advance(kSettle);
    ASSERT_TRUE(follower->isVisible());
    // The fade-out begun with the last alert's exit turns back, and the window stays.
    EXPECT_EQ(AlertPanel::backgroundWindow(), background);
    EXPECT_FALSE(background->isHidden());
    EXPECT_EQ(background->alpha(), 1);
}

TEST_F(AlertPanelTest, ARotationStopsTheEntranceAndLaysTheCardOutAgain)
{
    auto alert = makeAlert("Turn", { AlertPanelButtonTypeDefault });
    alert->setTransitionStyle(AlertPanelTransitionStyleBounce);
    alert->show();
    // 0.1 s in, the bounce entrance is still running when the rotation arrives.
    host->advance(0.1);
    auto controller = std::dynamic_pointer_cast<AlertPanelController>(alert->alertWindow()->rootViewController());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->view(), alert);
    // The rotation callback strips the card's animations and marks the layout dirty; the next pass
    // lays the card out again and completes the show.
    controller->willRotateToInterfaceOrientation_duration(pf::InterfaceOrientation::Portrait, 0.3);
    EXPECT_FALSE(alert->containerView()->layer()->hasAnimations());
    EXPECT_TRUE(alert->isLayoutDirty());
    host->advance(0.02);
    EXPECT_FALSE(AlertPanel::isAnimating()) << "a stopped entrance still completes the show";
    EXPECT_FALSE(alert->isLayoutDirty());
}
