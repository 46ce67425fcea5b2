/*
 * Checks that a window's level, not the order in which windows are shown, decides which window
 * draws and takes touches on top. Each test shows windows, then reads the application's windows
 * list, hitTest and host snapshots. The list runs from bottom to top, and a hidden window drops
 * out of both drawing and hit testing.
 */
#include "HostTestSupport.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

using namespace pf;

namespace {

// A per-channel tolerance of 0.02 absorbs rounding in the drawn colours; alpha is not compared.
bool near(Color a, Color b) { return std::abs(a.r - b.r) < 0.02 && std::abs(a.g - b.g) < 0.02 && std::abs(a.b - b.b) < 0.02; }

using WindowLevelTest = test::HostTest;

} // namespace

TEST_F(WindowLevelTest, AHigherWindowLevelLiesAboveInRenderingAndHitTesting)
{
    // The higher window is made visible first, so only its level can put it on top.
    auto high = std::make_shared<Window>();
    high->setWindowLevel(1999);
    high->setBackgroundColor(Color::clear());
    // Clear and not opaque, so outside the card the 1998 window shows through.
    high->setOpaque(false);
    auto card = Button::buttonWithType(ButtonType::Custom);
    card->setFrame(Rect(60, 100, 200, 100));
    card->setBackgroundColor(Color::red());
    high->addSubview(card);
    high->makeKeyAndVisible();

    auto low = std::make_shared<Window>();
    low->setWindowLevel(1998);
    low->setBackgroundColor(Color::blue());
    auto under = Button::buttonWithType(ButtonType::Custom);
    // under fills the lower window, so any touch that reaches that window lands on it.
    under->setFrame(low->bounds());
    low->addSubview(under);
    low->makeKeyAndVisible();

    auto windows = host->application().windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0], low);
    EXPECT_EQ(windows[1], high);

    auto shot = host->snapshot();
    // 640 pixels across: the doubled coordinates below rely on 2 pixels per point.
    EXPECT_EQ(shot->pixelWidth(), 640);
    EXPECT_TRUE(near(shot->pixelAt(2 * 160, 2 * 150), Color::red())) << "the 1999 card covers the 1998 window";
    EXPECT_TRUE(near(shot->pixelAt(2 * 160, 2 * 300), Color::blue())) << "the 1998 window shows around it";

    int cardTaps = 0, underTaps = 0;
    card->addAction([&](Control&) { ++cardTaps; }, ControlEventTouchUpInside);
    under->addAction([&](Control&) { ++underTaps; }, ControlEventTouchUpInside);
    EXPECT_EQ(host->application().hitTest({ 160, 150 }), card);
    host->tapAtPoint({ 160, 150 });
    EXPECT_EQ(host->application().hitTest({ 160, 300 }), high) << "a window above takes touches even where it is clear";
    host->tapAtPoint({ 160, 300 });
    EXPECT_EQ(cardTaps, 1);
    EXPECT_EQ(underTaps, 0);

    // Hiding the upper window lets both hits and drawing fall to the 1998 window.
    high->setHidden(true);
    EXPECT_EQ(host->application().hitTest({ 160, 150 }), under);
    host->tapAtPoint({ 160, 150 });
    EXPECT_EQ(underTaps, 1);
    EXPECT_TRUE(near(host->snapshot()->pixelAt(2 * 160, 2 * 150), Color::blue()));
}

TEST_F(WindowLevelTest, WithinALevelTheWindowShownLastIsOnTop)
{
    auto first = std::make_shared<Window>();
    auto second = std::make_shared<Window>();
    // second is shown first and first after it, both at the default level.
    second->makeKeyAndVisible();
    first->makeKeyAndVisible();
    auto windows = host->application().windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1], first);
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_FALSE(second->isKeyWindow());
    EXPECT_EQ(host->application().hitTest({ 10, 10 }), first);
}
