/*
 * Checks LMLSidebar, which turns a list of LMLSidebarItem entries into buttons laid out along the
 * bar. Fixed spaces keep their width, flexible spaces share the length left over, images are
 * scaled to half the bar's thickness, and custom views are placed inside a wrapping subview.
 * Layout runs on layoutIfNeeded or when the host runs its queue. Items send taps to a target held
 * through an Action that does not keep the target alive. Other tests check which top corners each
 * style rounds, and that tint and style setters called from a worker wait for the main thread.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLSidebar.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"

#include <thread>

namespace {

std::shared_ptr<pf::Image> picture(double width, double height)
{
    // A blank image; only its size matters, since it sizes the button.
    return pf::ImageContext(tk::test::sizeOf(width, height), false, 1).image();
}

std::shared_ptr<LMLSidebarItem> space(int kind, double width = 0)
{
    // A system item with no action; the width matters for fixed spaces, because flexible spaces
    // get theirs from layout.
    auto item = LMLSidebarItem::initWithSystemItem_target_action(kind, {});
    item->setWidth(width);
    return item;
}

std::vector<pf::Rect> buttonFrames(const pf::View& bar)
{
    std::vector<pf::Rect> frames;
    // Spaces get no subview, so the list holds one frame per button or custom view, in item order.
    for (const auto& sub : bar.subviews())
        frames.push_back(sub->frame());
    return frames;
}

// Counts the taps its items send.
struct Receiver {
    // Matches the Action's member signature, taking the sending control.
    void tapped(pf::Control&) { ++taps; }
    int taps = 0;
};

class LMLSidebarTest : public tk::test::ViewsFixture {
protected:
    double greyAt(double x, double y)
    {
        host->renderFrame();
        return host->snapshot()->pixelAt(int(x * 2), int(y * 2)).r;
    }
};

TEST_F(LMLSidebarTest, AColumnSharesWhatIsLeftAmongFlexibleSpaces)
{
    // A 60 × 300 bar: the items run down its 300-point length.
    auto bar = std::make_shared<LMLSidebar>(pf::Rect(0, 0, 60, 300));
    bar->setStyle(1);
    auto first = LMLSidebarItem::initWithImage_target_action(picture(40, 40), {});
    auto second = LMLSidebarItem::initWithImage_target_action(picture(40, 20), {});
    auto flexA = space(LMLSidebarItem::kFlexibleSpace), flexB = space(LMLSidebarItem::kFlexibleSpace);
    bar->setItems({ space(LMLSidebarItem::kFixedSpace, 10), first, flexA, second, flexB });
    bar->layoutIfNeeded();
    // The fixed space takes 10, the 40 × 40 image takes 30 at half of 60, and the 40 × 20 image
    // takes 15 at width 30. That leaves 300 - 10 - 30 - 15 = 245 for the two flexible spaces,
    // 122.5 each, so the second button starts at 10 + 30 + 122.5 = 162.5.
    EXPECT_EQ(first->width(), 30);
    EXPECT_EQ(second->width(), 15);
    EXPECT_EQ(flexA->width(), 122.5);
    EXPECT_EQ(flexB->width(), 122.5);
    EXPECT_EQ(buttonFrames(*bar), (std::vector<pf::Rect> { { 12, 10, 30, 30 }, { 12, 162.5, 30, 15 } }));
    // Each item records the sidebar it was set on.
    EXPECT_EQ(first->parentSidebar(), bar);
}

TEST_F(LMLSidebarTest, RowsWithoutFlexibleSpaceLeaveTheRestEmpty)
{
    auto bar = std::make_shared<LMLSidebar>(pf::Rect(0, 0, 300, 40));
    bar->setStyle(4);
    auto custom = std::make_shared<pf::View>(pf::Rect(0, 0, 20, 10));
    bar->setItems({ LMLSidebarItem::initWithImage_target_action(picture(40, 40), {}), std::make_shared<LMLSidebarItem>(),
                    LMLSidebarItem::initWithCustomView(custom) });
    bar->layoutIfNeeded();
    // The image half the bar's thickness, 0.3 of it in; the plain item takes no room; the custom
    // view centred across.
    EXPECT_EQ(buttonFrames(*bar), (std::vector<pf::Rect> { { 0, 12, 20, 20 }, { 20, 15, 20, 10 } }));
    EXPECT_EQ(custom->superview(), bar->subviews().back());
    auto empty = std::make_shared<LMLSidebar>(pf::Rect(0, 0, 300, 0)); // no thickness: nothing breaks
    empty->setItems({ LMLSidebarItem::initWithImage_target_action(picture(0, 0), {}), space(LMLSidebarItem::kFlexibleSpace) });
    empty->layoutIfNeeded();
    // A zero-size image gives a zero-width item.
    EXPECT_EQ(empty->items().front()->width(), 0);
}

TEST_F(LMLSidebarTest, ButtonsFollowTheirItems)
{
    auto receiver = std::make_shared<Receiver>();
    auto bar = std::make_shared<LMLSidebar>(pf::Rect(0, 100, 300, 40));
    auto item = LMLSidebarItem::initWithImage_target_action(picture(40, 40), LMLSidebarItem::Action(receiver, &Receiver::tapped));
    // The item reports the receiver as its target.
    EXPECT_EQ(item->target(), receiver.get());
    bar->setItems({ item });
    window->addSubview(bar);
    host->runPending();
    ASSERT_EQ(bar->subviews().size(), 1u);
    // The default style centres the 20 × 20 button across the 40-point thickness, at y 10.
    EXPECT_EQ(bar->subviews().front()->frame(), pf::Rect(0, 10, 20, 20));
    // The bar sits at y 100, so (10, 120) is the button's centre in window coordinates, and the
    // hit test confirms that a tap there reaches it.
    EXPECT_EQ(app->hitTest(tk::test::pointAt(10, 120)), bar->subviews().front());
    host->tapAtPoint(tk::test::pointAt(10, 120));
    EXPECT_EQ(receiver->taps, 1);
    item->setEnabled(false); // the parent lays out again
    host->runPending();
    // After the relayout the button is disabled, so the second tap is not counted.
    EXPECT_FALSE(std::static_pointer_cast<pf::Button>(bar->subviews().front())->isEnabled());
    host->tapAtPoint(tk::test::pointAt(10, 120));
    EXPECT_EQ(receiver->taps, 1);
    // Drops the receiver's only owner.
    receiver.reset();
    EXPECT_EQ(item->target(), nullptr); // not kept by the item
}

TEST_F(LMLSidebarTest, PanelsRoundTheOpenSide)
{
    window->setBackgroundColor(pf::Color::white());
    auto bar = std::make_shared<LMLSidebar>(pf::Rect(0, 0, 80, 200));
    // A black tint on the white window makes the sampled red 0 on the panel and 1 where a rounded
    // corner lets the window through.
    bar->setTintColor(pf::Color::black());
    window->addSubview(bar);
    // Style 1 rounds only the top right corner, 2 only the top left, 4 both, and 0 and 3 neither;
    // the middle shows the panel in every case.
    struct Case {
        int style;
        double topLeft, topRight;
    };
    // Near a rounded corner the window shows; near a square one the tint does.
    for (const Case& c : { Case { 0, 0, 0 }, Case { 1, 0, 1 }, Case { 2, 1, 0 }, Case { 3, 0, 0 }, Case { 4, 1, 1 } }) {
        SCOPED_TRACE(c.style);
        bar->setStyle(c.style);
        // Points 1.5 in from each top corner fall inside a rounded corner's cut-away.
        EXPECT_NEAR(greyAt(1.5, 1.5), c.topLeft, 0.05);
        EXPECT_NEAR(greyAt(78.5, 1.5), c.topRight, 0.05);
        EXPECT_NEAR(greyAt(40, 100), 0, 0.05);
    }
}

TEST_F(LMLSidebarTest, TheSameTintAndSettersFromAWorker)
{
    auto bar = std::make_shared<LMLSidebar>();
    // A default bar is 320 × 460 with a half-transparent 0.25 grey tint.
    EXPECT_EQ(bar->frame(), pf::Rect(0, 0, 320, 460));
    EXPECT_EQ(bar->tintColor(), pf::Color::rgba(0.25, 0.25, 0.25, 0.5));
    window->addSubview(bar);
    host->runPending();
    // Setting the tint it already has requests no layout; a different tint does.
    bar->setTintColor(pf::Color::rgba(0.25, 0.25, 0.25, 0.5));
    EXPECT_FALSE(bar->needsLayout());
    bar->setTintColor(pf::Color::black());
    EXPECT_TRUE(bar->needsLayout());
    host->runPending();

    // The style can be read as soon as the worker joins, while its layout waits in the queue;
    // running the queue lays the bar out and leaves needsLayout false again.
    std::thread worker([bar] { bar->setStyle(2); });
    worker.join();
    EXPECT_FALSE(bar->needsLayout()); // queued to the main thread
    EXPECT_EQ(bar->style(), 2);
    host->runPending();
    EXPECT_FALSE(bar->needsLayout()); // laid out again
}

} // namespace
