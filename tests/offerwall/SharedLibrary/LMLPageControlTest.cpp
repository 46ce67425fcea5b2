/*
 * Checks the page-dot control's geometry, drawing and input on a 100 × 20 control with five pages.
 * Sizes and indicator rectangles are asked for directly, and drawn dots are read back as grey
 * levels from a rendered snapshot. Taps and a scroll view's offset drive the current page. Each
 * test starts with page 0 current, dots at half grey, a black current dot and a white window, and
 * counts value-changed events in changes.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLPageControl.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ScrollView.h"

namespace {

// Five pages of 6-point dots 10 points apart make a 70-point row centred in the 100 × 20 control:
// dot i's centre is at (18 + 16 i, 10).
class LMLPageControlTest : public tk::test::ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        window->setBackgroundColor(pf::Color::white());
        control = std::make_shared<LMLPageControl>(pf::Rect(0, 0, 100, 20));
        control->setPageIndicatorTintColor(pf::Color::white(0.5));
        control->setCurrentPageIndicatorTintColor(pf::Color::black());
        control->setNumberOfPages(5);
        control->addAction([this](pf::Control&) { ++changes; }, pf::ControlEventValueChanged);
        window->addSubview(control);
    }
    double greyAt(double x, double y)
    {
        host->renderFrame();
        // A fresh frame is rendered first, so the reading shows the last change. The snapshot is
        // read at two pixels per point, and only the red channel is used, since every colour set
        // here is a grey.
        return host->snapshot()->pixelAt(int(x * 2), int(y * 2)).r;
    }
    double dot(int page) { return greyAt(18 + 16 * page, 10); }

    std::shared_ptr<LMLPageControl> control;
    int changes = 0;
};

TEST_F(LMLPageControlTest, SizesAndIndicatorRectangles)
{
    // Five 6-point dots and four 10-point gaps give 30 + 40 = 70 wide. With no pages the width is
    // 0, but the height stays the dot's 6.
    EXPECT_EQ(control->sizeForNumberOfPages(5), tk::test::sizeOf(70, 6));
    EXPECT_EQ(control->sizeForNumberOfPages(0), tk::test::sizeOf(0, 6));
    // Page 1 starts at x 31: the 70-point row begins at (100 − 70) ÷ 2 = 15, plus one 16-point
    // step. Pages out of range on either side give an empty rectangle.
    EXPECT_EQ(control->rectForPageIndicator(1), pf::Rect(31, 0, 6, 6));
    EXPECT_EQ(control->rectForPageIndicator(5), pf::Rect());
    EXPECT_EQ(control->rectForPageIndicator(-1), pf::Rect());
    control->setFrame({ 7, 8, 100, 20 });
    control->sizeToFit();
    // sizeToFit keeps the origin and takes the row's width.
    EXPECT_EQ(control->frame(), pf::Rect(7, 8, 70, 36));
}

TEST_F(LMLPageControlTest, IndicatorImagesWidenTheSlots)
{
    auto wide = pf::ImageContext(tk::test::sizeOf(10, 4), false, 1).image();
    control->setPageIndicatorImage(wide);
    // A 10 × 4 image widens each slot to 10, but the height stays at the 6-point diameter. A
    // 12-point diameter then outgrows the image, so two slots measure 12 + 10 + 12 = 34.
    EXPECT_EQ(control->measuredIndicatorWidth(), 10);
    EXPECT_EQ(control->measuredIndicatorHeight(), 6);
    control->setIndicatorDiameter(12);
    EXPECT_EQ(control->measuredIndicatorWidth(), 12);
    EXPECT_EQ(control->sizeForNumberOfPages(2), tk::test::sizeOf(34, 12));

    control->setImage_forPage(wide, 9);
    // An image for a page beyond the count is not kept, and shrinking the count drops images
    // already set on pages that no longer exist.
    EXPECT_FALSE(control->imageForPage(9));
    control->setCurrentImage_forPage(wide, 4);
    EXPECT_EQ(control->currentImageForPage(4), wide);
    control->setNumberOfPages(2);
    EXPECT_FALSE(control->currentImageForPage(4));
}

TEST_F(LMLPageControlTest, DrawsTheDisplayedPageAsCurrent)
{
    // Page 0 is current until something changes it.
    EXPECT_NEAR(dot(0), 0.0, 0.02);
    EXPECT_NEAR(dot(1), 0.5, 0.02);
    EXPECT_NEAR(dot(4), 0.5, 0.02);
    // x 26 lies between dot 0 (15–21) and dot 1 (31–37).
    EXPECT_NEAR(greyAt(26, 10), 1.0, 0.02); // between the dots
    control->setCurrentPage(3);
    EXPECT_NEAR(dot(0), 0.5, 0.02);
    EXPECT_NEAR(dot(3), 0.0, 0.02);

    control->setCurrentPage(7); // no such page
    EXPECT_EQ(control->currentPage(), 3);
    // A negative count is clamped to zero pages, so nothing is drawn at the centre.
    control->setNumberOfPages(-3);
    EXPECT_EQ(control->numberOfPages(), 0);
    EXPECT_NEAR(greyAt(50, 10), 1.0, 0.02);
}

TEST_F(LMLPageControlTest, ASinglePageShowsUnlessHidden)
{
    control->setNumberOfPages(1);
    // A single page is drawn by default. The test asks for a redraw before checking that hiding
    // removes it.
    EXPECT_NEAR(greyAt(50, 10), 0.0, 0.02); // the one dot, drawn as current
    control->setHidesForSinglePage(true);
    control->setNeedsDisplay();
    EXPECT_NEAR(greyAt(50, 10), 1.0, 0.02);
}

TEST_F(LMLPageControlTest, TapsStepAndDeferredDisplayWaits)
{
    control->setCurrentPage(2);
    control->setDefersCurrentPageDisplay(true);
    // With page 2 current, the tap moves to the next page and fires one value-changed event.
    // Because display is deferred, the drawn dot stays on page 2 until updateCurrentPageDisplay.
    host->tapAtPoint(tk::test::pointAt(90, 10)); // right of the middle
    EXPECT_EQ(control->currentPage(), 3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(control->displayedPage(), 2);
    EXPECT_NEAR(dot(2), 0.0, 0.02);
    control->updateCurrentPageDisplay();
    EXPECT_NEAR(dot(3), 0.0, 0.02);

    control->setDefersCurrentPageDisplay(false);
    // A tap left of the middle steps back one page, and without deferral the displayed page
    // follows at once.
    host->tapAtPoint(tk::test::pointAt(5, 10));
    EXPECT_EQ(control->currentPage(), 2);
    EXPECT_EQ(control->displayedPage(), 2);
    EXPECT_EQ(changes, 2);

    // Setting the page in code sends no value-changed event. A step past the last page neither
    // moves nor sends one.
    control->setCurrentPage(4);
    host->tapAtPoint(tk::test::pointAt(90, 10)); // past the last page: nothing
    EXPECT_EQ(control->currentPage(), 4);
    EXPECT_EQ(changes, 2);
}

TEST_F(LMLPageControlTest, FollowsAScrollViewsOffset)
{
    auto scroll = std::make_shared<pf::ScrollView>(pf::Rect(0, 0, 320, 100));
    scroll->setContentSize({ 1600, 100 });
    scroll->setContentOffset({ 650, 0 });
    // 650 ÷ 320 ≈ 2.03 gives page 2.
    control->updatePageNumberForScrollView(*scroll);
    EXPECT_EQ(control->currentPage(), 2);
    auto empty = std::make_shared<pf::ScrollView>(pf::Rect(0, 0, 0, 100));
    control->updatePageNumberForScrollView(*empty); // no width: no page
    EXPECT_EQ(control->currentPage(), 2);
}

} // namespace
