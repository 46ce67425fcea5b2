/*
 * Tests text fields on the headless host: composed input, editing keys over multibyte text, the
 * keyboard coming and going with the first responder, what the keyboard covers of views, a
 * follower that lays out at each slide, the panel's keys, the desktop Escape key, secure entry,
 * paste and copy, delegate calls and responder links. The fixture holds the screen at 480 points,
 * launches an application, puts two rounded fields on a root controller's view, the second one
 * secure, and shows the window. It registers observers for the four keyboard notifications that
 * record each name with the keyboard's end frame, and TearDown removes them before the base
 * teardown, since their blocks capture this. Tests then drive the host by typing, composing,
 * pressing keys, tapping and advancing time.
 */
#include "HostTestSupport.h"
#include "tests/support/ScreenHeight.h"

#include "platform/foundation/Log.h"
#include "platform/host/DesktopTextInput.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

#include <SDL.h>

#include <numbers>

using namespace pf;

namespace {

// A window with two text fields (user name at the top, password below) on a controller's view,
// and a record of the keyboard notifications.
// Fields and the keyboard on the 480-point phone, which the keyboard's frames are worked out for.
class TextFieldTest : public test::HostTest {
protected:
    // Declared first so it is constructed before SetUp runs; with a 216-point keyboard the
    // keyboard's top lands at 480 - 216 = 264.
    tk::test::ScreenHeight phone { 480 };
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        controller = std::make_shared<ViewController>();
        controller->view()->setBackgroundColor(Color::white());
        window->setRootViewController(controller);
        for (int i = 0; i < 2; ++i) {
            // Fields at y 60 and 110, each 31 high, so taps at y 75 and 125 land in the first and
            // the second.
            auto field = std::make_shared<TextField>(Rect(20, 60 + 50.0 * i, 280, 31));
            field->setBorderStyle(TextBorderStyle::RoundedRect);
            controller->view()->addSubview(field);
            fields.push_back(field);
        }
        fields[0]->setPlaceholder("User");
        fields[1]->setPlaceholder("Password");
        fields[1]->setSecureTextEntry(true);
        window->makeKeyAndVisible();
        // One observer per notification; each appends the name and the end frame, or "?" when the
        // user info carries none.
        for (const char* name : { kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                                  kKeyboardDidHideNotification }) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
                name, nullptr, nullptr, [this](const Notification& n) {
                    auto end = Keyboard::frameFromUserInfo(n.userInfo, kKeyboardFrameEndUserInfoKey);
                    notes.push_back(n.name + " " + (end ? stringFromRect(*end) : "?"));
                }));
        }
        host->runPending();
    }
    void TearDown() override
    {
        // The blocks capture this, so they must be gone before the fixture is.
        for (const auto& token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
        HostTest::TearDown();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> controller;
    std::vector<std::shared_ptr<TextField>> fields;
    std::vector<NotificationCenter::ObserverToken> tokens;
    std::vector<std::string> notes;
};

} // namespace

TEST_F(TextFieldTest, ChineseIsComposedUnderlinedThenCommitted)
{
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    ASSERT_TRUE(host->typeText("ab"));
    ASSERT_TRUE(host->composeText("zhong"));
    // Marked text is shown through displayText but joins text only once it is committed.
    EXPECT_EQ(fields[0]->text(), "ab") << "marked text is not part of the text";
    EXPECT_EQ(fields[0]->markedText(), "zhong");
    EXPECT_EQ(fields[0]->displayText(), "abzhong");
    ASSERT_TRUE(host->composeText("zhongwen"));
    // Typing while composing replaces the marked text with the committed characters.
    ASSERT_TRUE(host->typeText("中文"));
    EXPECT_EQ(fields[0]->text(), "ab中文");
    EXPECT_FALSE(fields[0]->hasMarkedText());
    // caretOffset counts bytes, so the caret sits at the end of the six bytes of the two Chinese
    // characters plus "ab".
    EXPECT_EQ(fields[0]->caretOffset(), fields[0]->text().size());

    // An empty composition drops the marked text; resigning commits what is marked.
    host->composeText("wen");
    // The empty composition clears the marked "wen", and text keeps only what was committed.
    host->composeText("");
    EXPECT_EQ(fields[0]->text(), "ab中文");
    host->composeText("字");
    // Resigning commits the marked "字".
    EXPECT_TRUE(fields[0]->resignFirstResponder());
    EXPECT_EQ(fields[0]->text(), "ab中文字");
}

TEST_F(TextFieldTest, EditingKeysMoveByCharactersNotBytes)
{
    struct Case {
        const char* what;
        std::vector<EditingKey> keys;
        std::string typed;
        std::string expected;
    };
    using K = EditingKey;
    // Each case starts from "中文ab", two three-byte characters then two ASCII ones, and the
    // expected texts show that keys step over whole characters: "left then backspace" puts the
    // caret before b and deletes a.
    const Case cases[] = {
        { "backspace at the end", { K::DeleteBackward }, "", "中文a" },
        { "left then backspace", { K::Left, K::DeleteBackward }, "", "中文b" },
        { "home then delete forward", { K::Home, K::DeleteForward }, "", "文ab" },
        { "home then type", { K::Home }, "x", "x中文ab" },
        { "left past the start stays", { K::Home, K::Left, K::DeleteBackward }, "", "中文ab" },
        { "right past the end stays", { K::End, K::Right, K::DeleteForward }, "", "中文ab" },
        { "left twice then type", { K::Left, K::Left }, "-", "中文-ab" },
    };
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    for (const Case& c : cases) {
        // setText leaves the caret at the end, as the first case shows by deleting b.
        fields[0]->setText("中文ab");
        for (EditingKey key : c.keys)
            host->pressKey(key);
        if (!c.typed.empty())
            host->typeText(c.typed);
        EXPECT_EQ(fields[0]->text(), c.expected) << c.what;
    }
}

TEST_F(TextFieldTest, TheKeyboardComesAndGoesWithTheFirstResponder)
{
    // The screen is 480 points high; the panel is 216.
    host->tapAtPoint({ 100, 75 });
    EXPECT_TRUE(fields[0]->isFirstResponder());
    EXPECT_TRUE(fields[0]->isEditing());
    // Will-show is posted at once, with the end frame at y 264 and the full 320 width.
    EXPECT_EQ(notes, (std::vector<std::string> { "UIKeyboardWillShowNotification {{0, 264}, {320, 216}}" }));
    // Did-show comes only after the slide's duration has passed, so a little more than that is
    // advanced.
    host->advance(Keyboard::kAnimationDuration + 0.05);
    EXPECT_EQ(notes.back(), "UIKeyboardDidShowNotification {{0, 264}, {320, 216}}");
    EXPECT_EQ(host->application().keyboard().panel()->frame(), Rect(0, 264, 320, 216));

    // Moving to the other field leaves the keyboard up.
    notes.clear();
    host->tapAtPoint({ 100, 125 });
    EXPECT_TRUE(fields[1]->isFirstResponder());
    EXPECT_FALSE(fields[0]->isEditing());
    host->advance(1);
    // Moving between fields posts no notifications because the keyboard stays up.
    EXPECT_TRUE(notes.empty());

    ASSERT_TRUE(fields[1]->resignFirstResponder());
    host->advance(1);
    // The end frame of a hide is just below the screen, at y 480.
    EXPECT_EQ(notes, (std::vector<std::string> { "UIKeyboardWillHideNotification {{0, 480}, {320, 216}}",
                                                 "UIKeyboardDidHideNotification {{0, 480}, {320, 216}}" }));
    EXPECT_FALSE(host->application().keyboard().isVisible());
    EXPECT_FALSE(host->typeText("x")) << "nothing takes text now";
}

// What the keyboard covers of a view, from its bottom edge up, in the view's own points: read from
// the keyboard's state, already right when its will-notifications are posted, on both screens.
TEST_F(TextFieldTest, TheKeyboardCoversTheFootOfTheViewsUnderIt)
{
    // On each height the keyboard's top is at 264 and 352.
    for (double height : { 480.0, 568.0 }) {
        SCOPED_TRACE(height);
        tk::test::ScreenHeight screen(height);
        const double top = height - Keyboard::kHeight; // the keyboard's top edge on the screen
        auto key = std::make_shared<Window>();
        auto field = std::make_shared<TextField>(Rect(20, 20, 280, 31));
        key->addSubview(field);
        // A window whose origin is 100 points down, so its own y 0 is screen y 100 and its foot is
        // the screen's foot.
        auto low = std::make_shared<Window>(Rect(0, 100, 320, height - 100)); // a window lower on the screen
        auto away = std::make_shared<Window>();                              // never made visible
        // The bounds origin of y 100 means content at y 100 shows at the view's top.
        auto scrolled = std::make_shared<View>(Rect(0, 0, 320, height));      // its content moved up 100
        scrolled->setBounds({ 0, 100, 320, height });
        auto inset = std::make_shared<View>(Rect(0, 20, 320, height - 20));
        auto turned = std::make_shared<View>(Rect(0, 0, height, 320)); // a landscape screen on its side
        turned->setCenter({ 160, height / 2 });
        turned->setTransform(AffineTransform::makeRotation(std::numbers::pi / 2));
        key->addSubview(scrolled);
        key->addSubview(inset);
        key->addSubview(turned);
        struct Probe {
            const char* what;
            std::shared_ptr<View> parent;
            Rect frame;
            double covered;
        };
        // Worked through on 480: "across its top edge" spans 164 to 314 and loses 50 below 264;
        // "in scrolled content, lower" maps 100 to 374 in bounds to 0 to 274 on screen and loses
        // 10; the inset and low-window views end at the screen's foot and lose all 216.
        const Probe probes[] = {
            { "the whole window", key, { 0, 0, 320, height }, Keyboard::kHeight },
            { "ending at the keyboard", key, { 0, 0, 320, top }, 0 },
            { "across its top edge", key, { 0, top - 100, 320, 150 }, 50 },
            { "in a view lower down", inset, { 0, 0, 320, height - 20 }, Keyboard::kHeight },
            { "in scrolled content", scrolled, { 0, 100, 320, top }, 0 },
            { "in scrolled content, lower", scrolled, { 0, 100, 320, top + 10 }, 10 },
            { "in a window lower down", low, { 0, 0, 320, height - 100 }, Keyboard::kHeight },
            { "turned a quarter, the keyboard beside its foot", turned, { 0, 0, height, 320 }, 0 },
            { "narrower than the keyboard", key, { 100, 0, 100, height }, Keyboard::kHeight },
            { "in a hidden window", away, { 0, 0, 320, height }, 0 },
            { "in no window", nullptr, { 0, 0, 320, height }, 0 },
        };
        std::vector<std::shared_ptr<View>> views;
        for (const Probe& probe : probes) {
            views.push_back(std::make_shared<View>(probe.frame));
            if (probe.parent)
                probe.parent->addSubview(views.back());
        }
        // low is shown first so that key, made key after it, is the window the field edits in.
        low->makeVisible();
        key->makeKeyAndVisible();
        std::vector<double> atNotice;
        // Both blocks read views[0], the whole window, the moment a will-notification is posted,
        // to show the state is already final then.
        auto hiding = NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            kKeyboardWillHideNotification, nullptr, nullptr, [&](const Notification&) { atNotice.push_back(Keyboard::coveredHeight(*views[0])); });
        auto showing = NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            kKeyboardWillShowNotification, nullptr, nullptr, [&](const Notification&) { atNotice.push_back(Keyboard::coveredHeight(*views[0])); });

        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(Keyboard::coveredHeight(*views[i]), 0) << probes[i].what << ", the keyboard down";
        ASSERT_TRUE(field->becomeFirstResponder());
        // Read before any time passes, while the keyboard is still sliding, and already equal to
        // the end values.
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(Keyboard::coveredHeight(*views[i]), probes[i].covered) << probes[i].what << ", the keyboard sliding up";
        host->advance(1);
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(Keyboard::coveredHeight(*views[i]), probes[i].covered) << probes[i].what << ", the keyboard up";
        ASSERT_TRUE(field->resignFirstResponder());
        EXPECT_EQ(Keyboard::coveredHeight(*views[0]), 0) << "the keyboard sliding down";
        // 216 at will-show and 0 at will-hide.
        EXPECT_EQ(atNotice, (std::vector<double> { Keyboard::kHeight, 0 }));
        host->advance(1);
        NotificationCenter::defaultCenter().removeObserver(hiding);
        NotificationCenter::defaultCenter().removeObserver(showing);
        // Both windows are hidden so they play no part when the next height builds new ones.
        low->setHidden(true);
        key->setHidden(true);
    }
    // The fixture's window is made key again, since the loop's windows took that role.
    window->makeKeyAndVisible();
}

// A screen that follows the keyboard lays itself out at each of the keyboard's slides, animated
// along with it, while it watches and its owner lives.
TEST_F(TextFieldTest, AScreenFollowingTheKeyboardLaysItselfOutAtEachSlideWhileItsOwnerLives)
{
    // The bar starts at the screen's foot, 480 - 44 = 436.
    auto bar = std::make_shared<View>(Rect(0, 436, 320, 44));
    controller->view()->addSubview(bar);
    int layouts = 0;
    auto layOut = [&] {
        ++layouts;
        // With the keyboard up this puts the bar at 480 - 216 - 44 = 220.
        bar->setFrame({ 0, 480 - Keyboard::coveredHeight(*controller->view()) - 44, 320, 44 });
    };
    auto slide = [&](bool up) {
        EXPECT_TRUE(up ? fields[0]->becomeFirstResponder() : fields[0]->resignFirstResponder());
        // Read before advancing, so an animation key here means the layout ran inside the
        // keyboard's slide.
        bool animated = !bar->layer()->animationKeys().empty();
        host->advance(1);
        return animated;
    };
    // Two owners: once owner is reset, the follower started with it must not call layOut.
    auto owner = std::make_shared<int>(0), living = std::make_shared<int>(0);
    {
        KeyboardFollower follower;
        follower.start(owner, layOut);
        EXPECT_TRUE(slide(true));
        EXPECT_EQ(layouts, 1);
        EXPECT_EQ(bar->frame().y(), 480 - Keyboard::kHeight - 44) << "on the keyboard's top";
        EXPECT_TRUE(slide(false));
        EXPECT_EQ(layouts, 2);
        EXPECT_EQ(bar->frame().y(), 436) << "at the screen's foot";

        // After stop, slides run no layout.
        follower.stop();
        slide(true);
        slide(false);
        EXPECT_EQ(layouts, 2) << "stopped";

        follower.start(owner, layOut);
        // Restarted, then its owner released: the follower ignores the slides that follow.
        owner.reset();
        slide(true);
        slide(false);
        EXPECT_EQ(layouts, 2) << "its owner gone";
        // Started with an owner that still lives, so only the follower's end of scope can explain
        // the count staying at 2 below.
        follower.start(living, layOut);
    }
    slide(true);
    slide(false);
    EXPECT_EQ(layouts, 2) << "the follower gone";
}

TEST_F(TextFieldTest, KeysOfThePanelTypeIntoTheField)
{
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    host->advance(1);
    auto panel = host->application().keyboard().panel();
    for (const char* key : { "h", "i", "\b", "o", " " }) {
        bool found = false;
        // Scans the panel on a 4-point grid for a point under each key, then taps it in screen
        // coordinates, 264 below the panel's origin.
        for (double y = 0; y < Keyboard::kHeight && !found; y += 4)
            for (double x = 0; x < 320 && !found; x += 4)
                if (panel->keyAtPoint({ x, y }) == key) {
                    host->tapAtPoint({ x, 264 + y });
                    found = true;
                }
        ASSERT_TRUE(found) << key;
    }
    // h and i are typed, the backspace removes i, then o and a space follow.
    EXPECT_EQ(fields[0]->text(), "ho ");
}

// The panel's hide key, at the left of its bottom row, puts the keyboard down whatever takes the
// text: the first responder resigns. The keys that type stay where they were.
TEST_F(TextFieldTest, ThePanelsHideKeyMakesTheFirstResponderResignAndTheOtherKeysStay)
{
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    host->advance(1);
    auto panel = host->application().keyboard().panel();
    ASSERT_TRUE(panel);
    // The panel's 216 points hold four rows of 54.
    const double top = 480 - Keyboard::kHeight, row = Keyboard::kHeight / 4;

    // Points of the panel and the keys under them: each row's first and last keys, the bottom row.
    struct Place {
        Point at;
        std::string key;
    } places[] = {
        { { 16, row / 2 }, "q" },          { { 304, row / 2 }, "p" },
        { { 32, row * 1.5 }, "a" },        { { 288, row * 1.5 }, "l" },
        { { 64, row * 2.5 }, "z" },        { { 256, row * 2.5 }, "m" },        { { 296, row * 2.5 }, "\b" },
        { { 32, row * 3.5 }, KeyboardPanel::kHideKey }, { { 150, row * 3.5 }, " " }, { { 280, row * 3.5 }, "\n" },
        { { 8, row * 2.5 }, "" },
    };
    for (const Place& place : places)
        EXPECT_EQ(panel->keyAtPoint(place.at), place.key) << place.at.x << ", " << place.at.y;
    Rect hide = panel->frameOfKey(KeyboardPanel::kHideKey), space = panel->frameOfKey(" ");
    EXPECT_GE(hide.y(), row * 3) << "on the bottom row";
    EXPECT_LE(hide.maxX(), space.x()) << "left of the space bar";

    notes.clear();
    // Panel coordinates are shifted down by the panel's top to reach the screen.
    host->tapAtPoint({ hide.midX(), top + hide.midY() });
    EXPECT_FALSE(fields[0]->isFirstResponder());
    EXPECT_FALSE(fields[0]->isEditing());
    // The hide key leaves no first responder at all, not another field.
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(host->application().keyboard().isVisible());
    EXPECT_FALSE(host->typeText("x")) << "nothing takes text now";
    EXPECT_EQ(fields[0]->text(), "");
    host->advance(1);
    EXPECT_EQ(notes, (std::vector<std::string> { "UIKeyboardWillHideNotification {{0, 480}, {320, 216}}",
                                                 "UIKeyboardDidHideNotification {{0, 480}, {320, 216}}" }));

    // The next tap on a field brings it up again, and the keys type.
    host->tapAtPoint({ 100, 75 });
    EXPECT_TRUE(fields[0]->isFirstResponder());
    host->advance(1);
    // The panel fetched before the hide still gives the key frames after the keyboard comes back.
    for (const char* key : { "o", "k" }) {
        Rect frame = panel->frameOfKey(key);
        host->tapAtPoint({ frame.midX(), top + frame.midY() });
    }
    EXPECT_EQ(fields[0]->text(), "ok");
}

// The desktop's Escape is the hide key: the field resigns and the keyboard goes down. While the
// input method composes, Escape is the input method's.
TEST_F(TextFieldTest, TheDesktopsEscapePutsTheKeyboardDownUnlessTheInputMethodComposes)
{
    DesktopTextInput desktop;
    SDL_Event escape {};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    ASSERT_TRUE(host->composeText("zhong"));
    // Escape is reported handled while composing, but it goes to the input method and the field
    // keeps the responder.
    EXPECT_TRUE(desktop.handle(escape));
    EXPECT_TRUE(fields[0]->isFirstResponder()) << "the input method's key";
    // Commits "中" and ends the composition, so the next Escape is the hide key.
    ASSERT_TRUE(host->typeText("中"));

    EXPECT_TRUE(desktop.handle(escape));
    EXPECT_FALSE(fields[0]->isFirstResponder());
    EXPECT_FALSE(host->application().keyboard().isVisible());
    EXPECT_EQ(fields[0]->text(), "中");
    // With no first responder the event is not handled.
    EXPECT_FALSE(desktop.handle(escape)) << "nothing takes keys now";
}

TEST_F(TextFieldTest, ASecureFieldNeverShowsCopiesOrLogsItsText)
{
    std::vector<std::string> lines;
    setLogCapture([&](const std::string& line) { lines.push_back(line); });
    Pasteboard::generalPasteboard()->setString("before");
    ASSERT_TRUE(fields[1]->becomeFirstResponder());
    host->typeText("hunter2秘");
    EXPECT_EQ(fields[1]->text(), "hunter2秘");
    // Seven ASCII characters and one Chinese character give eight bullets, one per character, not
    // per byte.
    EXPECT_EQ(fields[1]->displayText(), "••••••••");
    host->pressKey(EditingKey::Copy);
    host->pressKey(EditingKey::Cut);
    // Neither Copy nor Cut writes the pasteboard, which keeps "before".
    EXPECT_EQ(Pasteboard::generalPasteboard()->string(), "before");
    EXPECT_EQ(fields[1]->text(), "hunter2秘") << "cut does nothing either";

    // The snapshot is the same as with any other eight characters.
    auto withSecret = host->snapshot();
    fields[1]->setText("xxxxxxxx");
    auto withOther = host->snapshot();
    // Byte-equal PNGs show nothing of the secret reaches the pixels.
    EXPECT_EQ(withSecret->PNGRepresentation(), withOther->PNGRepresentation());
    // Capture is cleared before checking, so the checks scan only lines logged during the test.
    setLogCapture({});
    for (const auto& line : lines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(TextFieldTest, PasteInsertsOneLineAtTheCaretAndCopyTakesThePlainText)
{
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    host->typeText("ad");
    host->pressKey(EditingKey::Left);
    Pasteboard::generalPasteboard()->setString("b\nc");
    host->pressKey(EditingKey::Paste);
    // The caret sits between a and d; the newline of the pasted text becomes a space, giving "ab
    // cd".
    EXPECT_EQ(fields[0]->text(), "ab cd");
    host->pressKey(EditingKey::Copy);
    EXPECT_EQ(Pasteboard::generalPasteboard()->string(), "ab cd");
}

TEST_F(TextFieldTest, TheDelegateDecidesAndIsToldInOrder)
{
    struct Delegate : TextFieldDelegate {
        std::vector<std::string> calls;
        bool allowEnd = true;
        bool textFieldShouldBeginEditing(TextField&) override { return calls.push_back("shouldBegin"), true; }
        void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
        bool textFieldShouldEndEditing(TextField&) override { return calls.push_back("shouldEnd"), allowEnd; }
        void textFieldDidEndEditing(TextField&) override { calls.push_back("didEnd"); }
        // Refuses only the replacement "!", so "!" never reaches the text.
        bool textField_shouldChangeCharactersInRange_replacementString(TextField&, size_t location, size_t length,
                                                                       const std::string& with) override
        {
            calls.push_back("change " + std::to_string(location) + "," + std::to_string(length) + " " + with);
            return with != "!";
        }
        // Returns false, and the field stays first responder after Return.
        bool textFieldShouldReturn(TextField&) override { return calls.push_back("return"), false; }
    } delegate;
    fields[0]->setDelegate(&delegate);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    host->typeText("a");
    host->typeText("!");
    host->pressKey(EditingKey::Return);
    delegate.allowEnd = false;
    // shouldEnd on the first field returns false, so the second field cannot take over.
    EXPECT_FALSE(fields[1]->becomeFirstResponder()) << "the first field refuses to end";
    EXPECT_TRUE(fields[0]->isFirstResponder());
    delegate.allowEnd = true;
    EXPECT_TRUE(fields[1]->becomeFirstResponder());
    EXPECT_EQ(fields[0]->text(), "a");
    // Both changes are asked for at their byte offsets; the refused "!" leaves the text at "a",
    // and the second shouldEnd is followed by didEnd.
    EXPECT_EQ(delegate.calls, (std::vector<std::string> { "shouldBegin", "didBegin", "change 0,0 a", "change 1,0 !", "return",
                                                          "shouldEnd", "shouldEnd", "didEnd" }));
    fields[0]->setDelegate(nullptr);
}

TEST_F(TextFieldTest, AControllersViewPassesTouchesToTheController)
{
    struct Counting : ViewController {
        int began = 0;
        void touchesBegan(const TouchSet&) override { ++began; }
    };
    auto counting = std::make_shared<Counting>();
    window->setRootViewController(counting);
    // The controller is the responder for its own view, and the window is the responder after the
    // controller.
    EXPECT_EQ(Responder::responderForView(counting->view().get()), counting.get());
    EXPECT_EQ(counting->nextResponder(), window.get());
    // (160, 300) is below both fields, so the touch falls on the controller's view and goes to the
    // controller.
    host->tapAtPoint({ 160, 300 });
    EXPECT_EQ(counting->began, 1);
}

TEST_F(TextFieldTest, AFieldLeavingItsWindowResigns)
{
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    // Taking the editing field out of its window clears the window's first responder.
    fields[0]->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(fields[0]->isEditing());
    auto loose = std::make_shared<TextField>(Rect(0, 0, 100, 30));
    // A field in no window cannot become first responder.
    EXPECT_FALSE(loose->becomeFirstResponder()) << "not in a window";
}
