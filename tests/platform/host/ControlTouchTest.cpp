/*
 * Checks how buttons turn touches from the headless host into control events. The fixture launches
 * an app and builds a window with a background view and two custom 100 by 40 buttons: tag 1 at
 * (20, 200) and tag 2 at (180, 200). Each button registers one action per touch event, which
 * appends "tag:name" to events. Tests press, move, lift or tap at screen points, then compare the
 * event list and the highlight state.
 */
#include "HostTestSupport.h"

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

using namespace pf;

namespace {

// A screen with two buttons side by side (tags 1 and 2) over a plain view, each recording the
// control events it sends.
class ControlTouchTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        auto background = std::make_shared<View>(window->bounds());
        window->addSubview(background);
        for (int tag : { 1, 2 }) {
            auto button = Button::buttonWithType(ButtonType::Custom);
            button->setFrame(Rect(tag == 1 ? 20 : 180, 200, 100, 40));
            button->setTag(tag);
            for (auto [event, name] : std::vector<std::pair<unsigned, std::string>> {
                     { ControlEventTouchDown, "down" },
                     { ControlEventTouchDragInside, "dragInside" },
                     { ControlEventTouchDragOutside, "dragOutside" },
                     { ControlEventTouchDragExit, "exit" },
                     { ControlEventTouchDragEnter, "enter" },
                     { ControlEventTouchUpInside, "upInside" },
                     { ControlEventTouchUpOutside, "upOutside" },
                     { ControlEventTouchCancel, "cancel" } }) {
                // The init-capture copies the bound name into the action, so each stored action
                // keeps its own label.
                button->addAction([this, tag, name = name](Control&) { events.push_back(std::to_string(tag) + ":" + name); },
                                  event);
            }
            background->addSubview(button);
            buttons.push_back(button);
        }
        window->makeKeyAndVisible();
    }

    std::shared_ptr<Window> window;
    std::vector<std::shared_ptr<Button>> buttons;
    std::vector<std::string> events;
};

} // namespace

TEST_F(ControlTouchTest, ATapReachesOnlyTheTappedControlsTouchUpInside)
{
    ASSERT_TRUE(host->tapViewWithTag(2));
    EXPECT_EQ(events, (std::vector<std::string> { "2:down", "2:upInside" }));
    events.clear();
    // Five points inside button 1's top-left corner.
    host->tapAtPoint({ 25, 205 }); // inside button 1, near its corner
    EXPECT_EQ(events, (std::vector<std::string> { "1:down", "1:upInside" }));
    events.clear();
    // x 150 falls in the gap between button 1's right edge at 120 and button 2's left edge at 180.
    host->tapAtPoint({ 150, 220 }); // between the buttons
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlTouchTest, LiftingBeyondTheSlopIsTouchUpOutside)
{
    // Button 2 spans x 180-280, y 200-240; the slop reaches 70 points further.
    struct Case {
        const char* what;
        Point liftAt;
        std::vector<std::string> expected;
    };
    // With the slop, lifting counts as inside down to y 310. So y 305 still ends upInside, while y
    // 311 drags outside, exits and ends upOutside.
    const Case cases[] = {
        { "within the button", { 200, 230 }, { "2:down", "2:dragInside", "2:upInside" } },
        { "outside, within the slop", { 230, 305 }, { "2:down", "2:dragInside", "2:upInside" } },
        { "just past the slop", { 230, 311 }, { "2:down", "2:dragOutside", "2:exit", "2:upOutside" } },
        { "far away", { 10, 470 }, { "2:down", "2:dragOutside", "2:exit", "2:upOutside" } },
    };
    for (const Case& c : cases) {
        events.clear();
        host->touchDown({ 230, 220 });
        EXPECT_TRUE(buttons[1]->isHighlighted()) << c.what;
        // The drag events come from this move; lifting at the same point then decides inside or
        // outside.
        host->touchMove(c.liftAt);
        // Whether the lift counts as inside is read from each case's last expected event.
        bool inside = c.expected.back() == "2:upInside";
        EXPECT_EQ(buttons[1]->isHighlighted(), inside) << c.what;
        host->touchUp(c.liftAt);
        EXPECT_FALSE(buttons[1]->isHighlighted()) << c.what;
        EXPECT_EQ(events, c.expected) << c.what;
    }
}

TEST_F(ControlTouchTest, DraggingBackIntoTheSlopEntersAgain)
{
    host->touchDown({ 230, 220 });
    // y 400 is past the 310 slop edge, giving dragOutside and exit. Moving back to 250 gives
    // dragInside and enter, and lifting there is upInside.
    host->touchMove({ 230, 400 });
    host->touchMove({ 230, 250 });
    host->touchUp({ 230, 250 });
    EXPECT_EQ(events, (std::vector<std::string> { "2:down", "2:dragOutside", "2:exit", "2:dragInside", "2:enter", "2:upInside" }));
}

TEST_F(ControlTouchTest, DisabledControlsAndHiddenViewsTakeNoTaps)
{
    buttons[0]->setEnabled(false);
    host->tapViewWithTag(1);
    buttons[1]->setHidden(true);
    // With button 2 hidden, the tap at its place falls on the background, which sends no control
    // events.
    host->tapAtPoint({ 230, 220 });
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlTouchTest, LeavingTheForegroundCancelsATouchInProgress)
{
    host->touchDown({ 230, 220 });
    // Leaving the foreground mid-touch sends cancel and clears the highlight; the later lift sends
    // nothing more.
    host->pressHomeButton();
    host->touchUp({ 230, 220 });
    EXPECT_EQ(events, (std::vector<std::string> { "2:down", "2:cancel" }));
    EXPECT_FALSE(buttons[1]->isHighlighted());
}

namespace {

struct Target : std::enable_shared_from_this<Target> {
    int taps = 0;
    void tapped(Control&) { ++taps; }
};

} // namespace

TEST_F(ControlTouchTest, MemberTargetsAreHeldWeakly)
{
    auto target = std::make_shared<Target>();
    // The target is passed as a shared pointer with a member function; the button keeps only a
    // weak hold on it.
    buttons[0]->addTarget_action_forControlEvents(target, &Target::tapped, ControlEventTouchUpInside);
    host->tapViewWithTag(1);
    EXPECT_EQ(target->taps, 1);
    target.reset(); // gone: the button must not call it
    host->tapViewWithTag(1);
    // Removing with a null target and all events also drops the fixture's own recording actions,
    // which is why the next tap records nothing.
    buttons[0]->removeTarget_forControlEvents(nullptr, ControlEventAllEvents);
    events.clear();
    host->tapViewWithTag(1);
    EXPECT_TRUE(events.empty());
}

TEST_F(ControlTouchTest, ButtonsShowTheValuesOfTheirState)
{
    auto& button = buttons[0];
    button->setTitle_forState("Play", ControlStateNormal);
    button->setTitleColor_forState(Color::black(), ControlStateNormal);
    // Only the title color has a highlighted value; the title itself falls back to the normal one
    // while pressed.
    button->setTitleColor_forState(Color::red(), ControlStateHighlighted);
    EXPECT_EQ(button->titleLabel()->text(), "Play");
    EXPECT_EQ(button->titleLabel()->textColor(), Color::black());
    host->touchDown({ 30, 210 });
    EXPECT_EQ(button->titleLabel()->textColor(), Color::red());
    EXPECT_EQ(button->titleLabel()->text(), "Play"); // no highlighted title: the normal one
    host->touchUp({ 30, 210 });
    EXPECT_EQ(button->titleLabel()->textColor(), Color::black());
    button->setTitle_forState("Chosen", ControlStateSelected);
    // Once selected, the selected title takes over from the normal one.
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Chosen");
}

TEST_F(ControlTouchTest, QuickTapsAtOnePlaceCountUp)
{
    int repeats = 0;
    buttons[1]->addAction([&](Control&) { ++repeats; }, ControlEventTouchDownRepeat);
    host->tapAtPoint({ 230, 220 });
    host->advance(0.2);
    // 0.2 seconds later and two points away counts as a repeat.
    host->tapAtPoint({ 232, 221 });
    EXPECT_EQ(repeats, 1);
    host->advance(1); // too late for a double tap
    host->tapAtPoint({ 230, 220 });
    EXPECT_EQ(repeats, 1);
}

TEST_F(ControlTouchTest, ContentInsetsPlaceTheTitleAndATouchGlows)
{
    auto button = buttons[0]; // 100 x 40 at (20, 200)
    button->setTitle_forState("Go", ControlStateNormal);
    button->setTitleColor_forState(Color::black(), ControlStateNormal);
    host->runPending();
    Size plain = button->sizeThatFits({ 100, 40 });
    double centred = button->titleLabel()->frame().midX();
    button->setContentEdgeInsets({ 0, 40, 0, 0 });
    host->runPending();
    // A 40-point left inset moves the title's centre right by half of it, 20 points, and widens
    // the fitting size by the full 40.
    EXPECT_NEAR(button->titleLabel()->frame().midX(), centred + 20, 0.5);
    EXPECT_EQ(button->sizeThatFits({ 100, 40 }).width, plain.width + 40);

    button->setContentEdgeInsets({});
    button->setTitle_forState("", ControlStateNormal);
    button->setShowsTouchWhenHighlighted(true);
    host->runPending();
    // (70, 220) is the centre of button 1, read at pixel (140, 440) of the two-times snapshot.
    auto centre = [&] { return host->snapshot()->pixelAt(2 * 70, 2 * 220); };
    Color idle = centre();
    host->touchDown({ 70, 220 });
    Color pressed = centre();
    host->touchUp({ 70, 220 });
    // While held with an empty title, the glow raises the summed colour channels by more than 0.5.
    EXPECT_GT(pressed.r + pressed.g + pressed.b, idle.r + idle.g + idle.b + 0.5) << "the glow";
}

TEST_F(ControlTouchTest, ViewsKnowTheirWindowAndHearWhenItChanges)
{
    struct Watching : View {
        std::vector<std::string> log;
        void willMoveToWindow(Window* w) override { log.push_back(w ? "will: window" : "will: none"); }
        void didMoveToWindow() override { log.push_back(window() ? "did: window" : "did: none"); }
    };
    auto parent = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto child = std::make_shared<Watching>();
    parent->addSubview(child);
    // Adding to a parent that has no window changes no window, so neither hook runs.
    EXPECT_TRUE(child->log.empty()) << "no window either way";
    window->addSubview(parent);
    EXPECT_EQ(child->window(), window);
    parent->removeFromSuperview();
    EXPECT_EQ(child->window(), nullptr);
    // Adding the parent to the window and then removing it gives one will/did pair each way, with
    // a null window on the way out.
    EXPECT_EQ(child->log, (std::vector<std::string> { "will: window", "did: window", "will: none", "did: none" }));
    child->setContentMode(ContentMode::Center);
    EXPECT_EQ(child->contentMode(), ContentMode::Center);
}
