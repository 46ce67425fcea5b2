/*
 * Drives a toolbar in a headless host window and checks its layout, taps, drawing and dimming.
 * SetUp launches the host with a plain delegate and puts a 320-point toolbar at y 436 in a key
 * window. Each test sets items with setItems_animated, then calls host->runPending before it reads
 * frames or pixels, because layout and drawing wait for that pass. The item helper records each
 * button's taps by name in taps, which the tap tests compare in order. lefts turns an item list
 * into the left edges of the views laid out for it.
 */
#include "HostTestSupport.h"

#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"

#include <cmath>
#include <functional>

using namespace pf;

namespace {

class ToolbarTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        toolbar = std::make_shared<Toolbar>(Rect(0, 436, 320, Toolbar::kHeight));
        window->addSubview(toolbar);
        window->makeKeyAndVisible();
    }

    // An item of a fixed width, recording its taps.
    std::shared_ptr<BarButtonItem> item(const std::string& name, double width)
    {
        // Bordered titled button whose action appends its name to taps, so the vector shows which
        // buttons fired and in what order.
        auto made = BarButtonItem::initWithTitle_style(name, BarButtonItemStyle::Bordered,
                                                       [this, name](BarButtonItem&) { taps.push_back(name); });
        // A width of 0 leaves the button to take its title's width plus padding, as the second
        // test checks.
        made->setWidth(width);
        return made;
    }
    std::vector<double> lefts(const std::vector<std::shared_ptr<BarButtonItem>>& items)
    {
        // The items are set without animation and the pending pass is run, so frames are final
        // when read. Items with no view, such as the spaces here, add no entry, so the result
        // holds only the buttons' x positions in toolbar coordinates.
        toolbar->setItems_animated(items, false);
        host->runPending();
        std::vector<double> xs;
        for (const auto& i : items)
            if (auto view = i->view())
                xs.push_back(view->frame().x());
        return xs;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Toolbar> toolbar;
    std::vector<std::string> taps;
};

} // namespace

TEST_F(ToolbarTest, FixedSpacesTakeTheirWidthAndFlexibleOnesShareTheRest)
{
    using B = BarButtonItem;
    // 320 wide with 6-point margins: 308 points to share.
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<BarButtonItem>> items;
        std::vector<double> expected;
    };
    // Each case follows the 308-point rule. In "flexible spaces share evenly" the three 40-point
    // buttons leave 188 points, 94 for each space, so b starts at 6 + 40 + 94 = 140 and c at 140 +
    // 40 + 94 = 274. A fixed space of -5 overlaps the next item by 5 points, putting b at 46 - 5 =
    // 41.
    const Case cases[] = {
        { "packed from the left", { item("a", 40), item("b", 30) }, { 6, 46 } },
        { "a fixed space", { B::fixedSpace(10), item("a", 40), B::fixedSpace(24), item("b", 30) }, { 16, 80 } },
        { "a negative fixed space pulls back", { item("a", 40), B::fixedSpace(-5), item("b", 30) }, { 6, 41 } },
        { "one flexible space pushes to the right", { B::flexibleSpace(), item("a", 40) }, { 274 } },
        { "flexible spaces share evenly", { item("a", 40), B::flexibleSpace(), item("b", 40), B::flexibleSpace(), item("c", 40) },
          { 6, 140, 274 } },
        { "the browser's row", { B::fixedSpace(5), item("back", 27), B::flexibleSpace(), item("fwd", 27), B::flexibleSpace(),
                                 item("close", 48), B::fixedSpace(-5) },
          { 11, 11 + 27 + 103, 320 - 6 + 5 - 48 } }, // 308 - 102 fixed = 2 x 103
    };
    // The same toolbar is reused; each setItems call replaces the previous case's items.
    for (const Case& c : cases)
        EXPECT_EQ(lefts(c.items), c.expected) << c.what;
    // subviews() holds the last case's item views, and each must have its vertical middle at half
    // the bar's height.
    for (const auto& view : toolbar->subviews())
        EXPECT_EQ(view->frame().midY(), Toolbar::kHeight / 2) << "centred in the bar";
}

TEST_F(ToolbarTest, ItemsActWhenEnabledAndSizeToTheirContent)
{
    auto go = item("Go", 0);
    auto stop = BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Stop, [this](BarButtonItem&) { taps.push_back("stop"); });
    auto custom = std::make_shared<View>(Rect(0, 0, 20, 20));
    // The flexible space pushes stop and the custom view to the right end of the bar.
    toolbar->setItems_animated({ go, BarButtonItem::flexibleSpace(), stop, BarButtonItem::initWithCustomView(custom) }, false);
    host->runPending();
    EXPECT_GT(go->view()->frame().width(), 20) << "the title's width and padding";
    // The custom view ends at the 6-point right margin, 320 - 6 - 20 = 294, and y 12 centres it
    // vertically.
    EXPECT_EQ(custom->frame(), Rect(294, 12, 20, 20));
    // A system item takes its title and style from its kind, even when no action is given.
    EXPECT_EQ(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done)->displayTitle(), "Done");
    EXPECT_EQ(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done)->style(), BarButtonItemStyle::Done);

    // Point (5, 5) inside each button's own view, converted to screen coordinates, so the tap
    // lands on the button wherever layout put it.
    host->tapAtPoint(HeadlessHost::screenPoint(*go->view(), { 5, 5 }));
    host->tapAtPoint(HeadlessHost::screenPoint(*stop->view(), { 5, 5 }));
    // The disabling is laid out before the third tap, which then records nothing.
    go->setEnabled(false);
    host->runPending();
    host->tapAtPoint(HeadlessHost::screenPoint(*go->view(), { 5, 5 }));
    EXPECT_EQ(taps, (std::vector<std::string> { "Go", "stop" }));
}

// A press held on an item, as a finger holds it, ends in the item's action whatever the bar does
// meanwhile (a browser sets its toolbar's items again at each of its page's loads, and turns its
// other items on and off): the item keeps the view under the finger.
TEST_F(ToolbarTest, APressHeldOnAnItemEndsInItsActionWhateverTheBarDoesMeanwhile)
{
    // The navigation bar holds the held item for the two cases that put it there rather than in
    // the toolbar.
    auto navigationBar = std::make_shared<NavigationBar>(Rect(0, 20, 320, NavigationBar::kHeight));
    window->addSubview(navigationBar);
    auto navigationItem = std::make_shared<NavigationItem>();
    navigationBar->pushNavigationItem_animated(navigationItem, false);
    using B = BarButtonItem;
    // other and spinner are shared by every case and reused in each item list, while held is made
    // new for each case.
    auto other = item("other", 40), spinner = B::initWithCustomView(std::make_shared<View>(Rect(0, 0, 20, 20)));
    struct Case {
        const char* what;
        bool inNavigationBar;
        std::function<void(const std::shared_ptr<BarButtonItem>& held, int round)> change;
    };
    const Case cases[] = {
        { "the toolbar's items set again, another one swapped", false,
          [&](const auto& held, int round) {
              // Odd rounds put back the same spinner and even rounds a brand-new reload item, so
              // the list both keeps and replaces its middle item while held stays last.
              toolbar->setItems_animated({ other, B::flexibleSpace(), round % 2 ? spinner : item("reload", 30), B::flexibleSpace(), held },
                                         false);
          } },
        { "another item turned on and off", false, [&](const auto&, int round) { other->setEnabled(round % 2 == 0); } },
        { "the held item's state and title set again", false,
          [&](const auto& held, int round) {
              held->setEnabled(true);
              held->setTitle(round % 2 ? "held" : "Held");
          } },
        { "the navigation bar's title changes", true, [&](const auto&, int round) { navigationItem->setTitle(std::to_string(round)); } },
        { "the navigation bar's item set enabled again", true, [&](const auto& held, int) { held->setEnabled(true); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        taps.clear();
        auto held = item("held", 48);
        if (c.inNavigationBar) {
            navigationItem->setRightBarButtonItem(held);
        } else {
            toolbar->setItems_animated({ other, B::flexibleSpace(), spinner, B::flexibleSpace(), held }, false);
        }
        host->runPending();
        // pressed is the view the finger goes down on; the check after touchUp needs the item to
        // still own this same object.
        auto pressed = held->view();
        ASSERT_TRUE(pressed);
        const Point finger = HeadlessHost::screenPoint(*pressed, pressed->bounds().center());
        host->touchDown(finger);
        // Twenty changes 5 ms apart, 0.1 s in all, while the finger stays down.
        for (int round = 0; round < 20; ++round) {
            c.change(held, round);
            host->advance(0.005);
        }
        host->touchUp(finger);
        EXPECT_TRUE(held->view() == pressed) << "the view under the finger stays";
        EXPECT_EQ(taps, (std::vector<std::string> { "held" }));
    }
}

TEST_F(ToolbarTest, BothStylesDrawTheirBar)
{
    toolbar->setItems_animated({ BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Refresh) }, false);
    auto colourAt = [&] {
        host->runPending();
        // Snapshots hold 2 pixels per point. Point (200, 458) lies 22 points into the bar and
        // clear of the Refresh item packed at the left, so it reads bar background.
        return host->snapshot()->pixelAt(2 * 200, 2 * (436 + 22));
    };
    Color plain = colourAt();
    toolbar->setBarStyle(BarStyle::Black);
    Color black = colourAt();
    EXPECT_GT(plain.b, 0.5) << "blue-grey";
    EXPECT_LT(black.r + black.g + black.b, 0.9) << "dark grey";
    // Red and blue within 0.02 of each other keeps the black style a neutral grey rather than a
    // tinted one.
    EXPECT_NEAR(black.r, black.b, 0.02);
}

// A disabled item is drawn at 0.4 of its strength, whatever it shows: over the bar, every pixel
// of a disabled item lies 0.4 of the way from the bar alone to the enabled item.
TEST_F(ToolbarTest, DisabledItemsOfEveryKindDrawFainter)
{
    // A 16 by 16 image of a single colour, so only the dimming changes its pixels.
    ImageContext white(Size { 16, 16 }, false, 1);
    white.context().setFillColor(Color::white());
    white.context().fillRect(Rect(0, 0, 16, 16));
    struct Case {
        const char* what;
        std::shared_ptr<BarButtonItem> item;
    };
    const Case cases[] = {
        { "image", BarButtonItem::initWithImage_style(white.image(), BarButtonItemStyle::Plain) },
        { "bordered title", BarButtonItem::initWithTitle_style("Back", BarButtonItemStyle::Bordered) },
        { "system glyph", BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Refresh) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Flexible spaces on both sides centre the item.
        toolbar->setItems_animated({ BarButtonItem::flexibleSpace(), c.item, BarButtonItem::flexibleSpace() }, false);
        host->runPending();
        auto view = c.item->view();
        ASSERT_TRUE(view);
        // The view's box in window coordinates, doubled below to get pixel indices.
        const Rect box = view->convertRect_toView(view->bounds(), nullptr);
        auto shot = [&](bool hidden, bool enabled) {
            view->setHidden(hidden);
            c.item->setEnabled(enabled);
            host->runPending();
            host->renderFrame();
            return host->snapshot();
        };
        // bar hides the item to show the bar alone; enabled and disabled show the item in each
        // state. Each shot runs the pending pass and renders a frame first.
        auto bar = shot(true, true), enabled = shot(false, true), disabled = shot(false, false);
        // Ink sums each pixel's absolute RGB distance from the bar alone. When the disabled item
        // lies 0.4 of the way from bar to enabled item, the ratio of the sums is 0.4: an enabled
        // channel at 1.0 over a bar at 0.5 reads 0.5 + 0.4 × 0.5 = 0.7 when disabled.
        double inkEnabled = 0, inkDisabled = 0;
        for (int y = int(box.y() * 2); y < int(box.maxY() * 2); ++y)
            for (int x = int(box.x() * 2); x < int(box.maxX() * 2); ++x) {
                const Color b = bar->pixelAt(x, y), e = enabled->pixelAt(x, y), d = disabled->pixelAt(x, y);
                inkEnabled += std::fabs(e.r - b.r) + std::fabs(e.g - b.g) + std::fabs(e.b - b.b);
                inkDisabled += std::fabs(d.r - b.r) + std::fabs(d.g - b.g) + std::fabs(d.b - b.b);
            }
        // Requires enough ink for the ratio to mean something; an item that draws almost nothing
        // would make it noise.
        ASSERT_GT(inkEnabled, 10);
        EXPECT_NEAR(inkDisabled / inkEnabled, 0.4, 0.05);
    }
}
