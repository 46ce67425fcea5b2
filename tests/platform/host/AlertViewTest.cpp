/*
 * Drives AlertView through a headless host: taps go to screen points, time is advanced by hand,
 * and a delegate records each callback as text so the tests can check order and button index. The
 * fixture puts a full-window custom button behind every alert and counts its taps, showing whether
 * the alert's dimmed screen blocks touches. The tests cover callback order, window and key state,
 * an alert outliving its owner while shown, a released delegate, and that the panel hides what is
 * behind it, by comparing snapshots over black and white.
 */
#include "HostTestSupport.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

using namespace pf;

namespace {

// Each callback appends a line such as "clicked 1" to log, so one vector comparison checks both
// order and indexes.
class RecordingAlertDelegate : public AlertViewDelegate {
public:
    void didPresentAlertView(AlertView&) override { log.push_back("didPresent"); }
    void alertView_clickedButtonAtIndex(AlertView&, int index) override { log.push_back("clicked " + std::to_string(index)); }
    void alertView_willDismissWithButtonIndex(AlertView&, int index) override
    {
        log.push_back("willDismiss " + std::to_string(index));
    }
    void alertView_didDismissWithButtonIndex(AlertView&, int index) override
    {
        log.push_back("didDismiss " + std::to_string(index));
    }
    std::vector<std::string> log;
};

class AlertViewTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        window = std::make_shared<Window>();
        behind = Button::buttonWithType(ButtonType::Custom);
        // behind covers the whole window, so any tap that reaches the app's window lands on it and
        // is counted.
        behind->setFrame(window->bounds());
        behind->addAction([this](Control&) { ++tapsBehind; }, ControlEventTouchUpInside);
        window->addSubview(behind);
        window->makeKeyAndVisible();
    }

    void tapButton(AlertView& alert, int index)
    {
        // Taps the centre of the button at index, converted from its bounds to a screen point, and
        // fails the test if there is no such button.
        auto button = alert.buttonAtIndex(index);
        ASSERT_TRUE(button);
        Rect b = button->bounds();
        host->tapAtPoint(HeadlessHost::screenPoint(*button, { b.midX(), b.midY() }));
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Button> behind;
    int tapsBehind = 0;
    // Held as a shared_ptr so a test can reset it and see how the alert behaves once its delegate
    // is gone.
    std::shared_ptr<RecordingAlertDelegate> delegate = std::make_shared<RecordingAlertDelegate>();
};

} // namespace

TEST_F(AlertViewTest, TheDelegateHearsTheIndexOfTheTappedButton)
{
    for (int tapped : { 0, 1, 2 }) {
        SCOPED_TRACE(tapped);
        delegate->log.clear();
        auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
            "大侠", "你已通关了", delegate, std::string("再等等"), { "好", "分享" });
        // The cancel title takes index 0 and the other titles follow from 1, so the second other
        // title is 2.
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(2), "分享");
        alert->show();
        host->advance(Application::kNewScreenTapDelay); // faded in, and past the half second it takes no tap
        ASSERT_TRUE(alert->isVisible());
        EXPECT_EQ(host->application().windows().size(), 2u);
        EXPECT_TRUE(alert->alertWindow()->isKeyWindow());
        // The alert gets its own key window above the app's, which is why the window count becomes
        // 2.
        EXPECT_GT(alert->alertWindow()->windowLevel(), window->windowLevel());

        tapButton(*alert, tapped);
        // didDismiss waits for the transition, so right after the tap the log ends at willDismiss.
        EXPECT_EQ(delegate->log, (std::vector<std::string> { "didPresent", "clicked " + std::to_string(tapped),
                                                             "willDismiss " + std::to_string(tapped) }));
        // The extra 0.05 s carries the clock past the end of the transition.
        host->advance(AlertView::kTransitionDuration + 0.05);
        EXPECT_EQ(delegate->log.back(), "didDismiss " + std::to_string(tapped));
        EXPECT_FALSE(alert->isVisible());
        EXPECT_EQ(host->application().windows().size(), 1u);
        EXPECT_TRUE(window->isKeyWindow());
    }
    EXPECT_EQ(tapsBehind, 0);
}

TEST_F(AlertViewTest, TheDimmedScreenAroundTheAlertTakesTheTaps)
{
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Title", "", delegate,
                                                                                               std::nullopt, { "OK" });
    alert->show();
    host->advance(1);
    // This point is off the panel but inside behind; the dimmed screen must swallow the tap.
    host->tapAtPoint({ 5, 5 });
    EXPECT_EQ(tapsBehind, 0);
    EXPECT_TRUE(alert->isVisible());
    // Without animation, didDismiss arrives at once with no time advanced, and taps reach behind
    // again.
    alert->dismissWithClickedButtonIndex_animated(0, false);
    EXPECT_EQ(delegate->log.back(), "didDismiss 0");
    host->tapAtPoint({ 5, 5 });
    EXPECT_EQ(tapsBehind, 1);
}

TEST_F(AlertViewTest, AnAlertKeepsItselfAliveWhileShownAndForgetsAGoneDelegate)
{
    std::weak_ptr<AlertView> weak;
    {
        auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("Title", "Message", delegate,
                                                                                                   std::string("Cancel"), {});
        alert->show();
        // Only weak survives the block, so the alert must be keeping itself alive while shown.
        weak = alert;
    }
    host->advance(1);
    ASSERT_FALSE(weak.expired());
    delegate.reset();
    // The alert still works after its delegate is released.
    tapButton(*weak.lock(), 0); // no delegate to tell: nothing breaks
    host->advance(1);
    EXPECT_TRUE(weak.expired());
}

// Nothing behind an alert shows through its panel, so nothing competes with its text: the panel
// reads the same over a black screen and over a white one.
TEST_F(AlertViewTest, NothingBehindShowsThroughThePanel)
{
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("通知", "获得100金币", delegate,
                                                                                               std::string("好的"), {});
    alert->show();
    host->advance(1);
    std::vector<std::shared_ptr<Image>> screens;
    for (Color colour : { Color::black(), Color::white() }) {
        behind->setBackgroundColor(colour);
        host->advance(0.1);
        screens.push_back(host->snapshot());
    }
    const Rect b = alert->bounds();
    // Points 10 in from opposite corners of the alert's bounds.
    const Point from = HeadlessHost::screenPoint(*alert, { b.minX() + 10, b.minY() + 10 });
    const Point to = HeadlessHost::screenPoint(*alert, { b.maxX() - 10, b.maxY() - 10 });
    alert->dismissWithClickedButtonIndex_animated(0, false);
    ASSERT_TRUE(screens[0] && screens[1]);
    // The panel inside its rounded corners, in pixels.
    const double scale = screens[0]->pixelWidth() / window->bounds().width();
    // The loop counts every pixel in the rectangle and those whose colour differs between the two
    // snapshots.
    int differing = 0, pixels = 0;
    for (int y = int(from.y * scale); y < int(to.y * scale); ++y)
        for (int x = int(from.x * scale); x < int(to.x * scale); ++x, ++pixels)
            differing += !(screens[0]->pixelAt(x, y) == screens[1]->pixelAt(x, y));
    // A sizeable area is required, so an empty or tiny rectangle cannot pass the check on its own.
    EXPECT_GT(pixels, 10000);
    EXPECT_EQ(differing, 0);
}
