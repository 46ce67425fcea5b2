/*
 * Tests the browser's thumbnail strip. It covers the row's layout, the selection border and tags,
 * tapping to pick a photo, press-and-hold dragging that reorders photos, and autoscroll when a
 * dragged thumbnail nears the strip's edge. Touches go through the headless host with timed holds,
 * so a drag starts only after a long enough hold, and autoscroll steps once per
 * kAutoscrollInterval. A single photo gets no strip, and each test waits for the controls before
 * using it.
 */
#include "PhotoBrowserFixture.h"

#include "offerwall/SharedLibrary/LMLThumbImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

#include <set>

namespace {

using tk::test::plainPhotos;

class LMLPhotoThumbStripTest : public tk::test::PhotoBrowserFixture {
protected:
    std::shared_ptr<LMLThumbImageView> thumb(LMLPhotoBrowserView& browser, std::uint32_t index)
    {
        return browser._thumbViewForIndex(index);
    }
    // Gives the view's centre in screen coordinates, where the host's touches land.
    pf::Point screenCentre(const pf::View& view) { return pf::HeadlessHost::screenPoint(view, lml_rect_center(view.bounds())); }
};

TEST_F(LMLPhotoThumbStripTest, AShortRowIsCentredAndTheCurrentThumbnailBordered)
{
    // Three 80-point thumbnails end at 12 + 3 × 92 = 288 in a 320-point strip: shifted by 16.
    auto browser = showBrowser(plainPhotos(3), 1);
    waitForControls();
    ASSERT_TRUE(browser->slideUpView());
    EXPECT_FALSE(browser->slideUpView()->isHidden());
    EXPECT_EQ(browser->slideUpView()->frame().maxY(), browser->bounds().maxY());
    std::vector<double> xs;
    for (std::uint32_t i = 0; i < 3; ++i) {
        auto t = thumb(*browser, i);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->frame(), t->home());
        EXPECT_EQ(t->frame().size, tk::test::sizeOf(80, 80));
        xs.push_back(t->frame().origin.x);
        // Only the current thumbnail has a border: 3.5% of its 80-point width, which is 2.8
        // points.
        EXPECT_EQ(t->layer()->borderWidth(), i == 1 ? 80 * 0.035 : 0) << i;
    }
    // Origins are 12 + 16 = 28, then 92 apart (80 plus a 12-point gap).
    EXPECT_EQ(xs, (std::vector<double> { 28, 120, 212 }));
    // The title label is found by its tag, and setThumbTitle replaces its text.
    auto title = std::dynamic_pointer_cast<pf::Label>(browser->slideUpView()->viewWithTag(LMLPhotoBrowserView::kThumbTitleTag));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "路摩广告，点亮应用价值！");
    browser->setThumbTitle("More");
    EXPECT_EQ(title->text(), "More");
}

TEST_F(LMLPhotoThumbStripTest, TagsComeFromThePhotosNotFromIndexes)
{
    auto photos = plainPhotos(4);
    auto browser = showBrowser(photos);
    std::set<int> tags;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Each photo's tag is negative and distinct from the others. An index with no photo comes
        // back unchanged, so 9 gives 9.
        int tag = browser->_tagForIndex(i);
        EXPECT_GT(int(-tag), 0) << i;
        tags.insert(tag);
    }
    EXPECT_EQ(tags.size(), 4u);
    EXPECT_EQ(browser->_tagForIndex(9), 9);
    waitForControls();
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(thumb(*browser, i)->index(), i);
    EXPECT_FALSE(thumb(*browser, 4));
}

TEST_F(LMLPhotoThumbStripTest, TappingAThumbnailSelectsItsPhoto)
{
    auto photos = plainPhotos(3);
    auto browser = showBrowser(photos);
    waitForControls();
    // The tap selects the photo at once and moves the border; the paging view reaches that page
    // within 0.5 s.
    host->tapAtPoint(screenCentre(*thumb(*browser, 2)));
    EXPECT_EQ(browser->currentPageIndex(), 2u);
    EXPECT_EQ(thumb(*browser, 2)->layer()->borderWidth(), 80 * 0.035);
    EXPECT_EQ(thumb(*browser, 0)->layer()->borderWidth(), 0);
    host->advance(0.5);
    EXPECT_EQ(browser->pagingScrollView()->contentOffset(), browser->_contentOffsetForPageAtIndex(2));
}

TEST_F(LMLPhotoThumbStripTest, DraggingTheFirstPastTheSecondSwapsThem)
{
    auto photos = plainPhotos(3);
    auto browser = showBrowser(photos);
    waitForControls();
    auto first = thumb(*browser, 0);
    auto second = thumb(*browser, 1);
    pf::Rect firstHome = first->home(), secondHome = second->home();
    pf::Point start = screenCentre(*first);
    host->touchDown(start);
    // A 0.6 s hold arms the drag, and the 12-point move then starts it.
    host->advance(0.6); // held: it may be dragged now
    host->touchMove({ start.x + 12, start.y });
    EXPECT_TRUE(first->isDragging());
    // Past the middle of the second thumbnail.
    host->touchMove({ start.x + 12 + 60, start.y });
    // Crossing the second thumbnail's middle swaps the two home slots, their indexes and the
    // photos' order.
    host->touchMove({ start.x + 12 + 100, start.y });
    EXPECT_EQ(second->home().origin.x, firstHome.origin.x);
    EXPECT_EQ(first->home().origin.x, secondHome.origin.x);
    EXPECT_EQ(first->index(), 1u);
    EXPECT_EQ(second->index(), 0u);
    EXPECT_EQ(browser->photos()[0], photos[1]);
    EXPECT_EQ(browser->photos()[1], photos[0]);
    // The selected picture is still the one that was shown.
    EXPECT_EQ(browser->photos()[browser->currentPageIndex()], photos[0]);
    host->touchUp({ start.x + 12 + 100, start.y });
    host->advance(0.5);
    // On release the thumbnail settles into its new home within 0.5 s and the drag ends.
    EXPECT_EQ(first->frame(), first->home());
    EXPECT_FALSE(first->isDragging());
}

TEST_F(LMLPhotoThumbStripTest, AQuickMoveIsNoDrag)
{
    auto browser = showBrowser(plainPhotos(3));
    waitForControls();
    auto first = thumb(*browser, 0);
    pf::Rect home = first->home();
    pf::Point start = screenCentre(*first);
    host->touchDown(start);
    // A 0.2 s hold is too short, so the moves are no drag and the thumbnail stays home.
    host->advance(0.2);
    host->touchMove({ start.x + 20, start.y });
    host->touchMove({ start.x + 60, start.y });
    EXPECT_FALSE(first->isDragging());
    EXPECT_EQ(first->frame(), home);
    host->touchUp({ start.x + 60, start.y });
}

TEST_F(LMLPhotoThumbStripTest, AutoscrollSpeedGrowsTowardsTheEdge)
{
    struct Case {
        double distance;
        double points;
    };
    // The step is zero from 30 points away and beyond, and grows as the finger nears the edge: 1
    // at 29, 5 at 5 and 6 at the edge.
    for (Case c : { Case { 5, 5 }, Case { 29, 1 }, Case { 30, 0 }, Case { 0, 6 }, Case { 45, 0 } })
        EXPECT_EQ(LMLPhotoBrowserView::_autoscrollDistanceForProximityToEdge(c.distance), c.points) << c.distance;
}

TEST_F(LMLPhotoThumbStripTest, AThumbnailHeldNearTheRightEdgeScrollsTheStripEachTick)
{
    // Ten thumbnails: the row (12 + 10 × 92 = 932) is wider than the strip.
    auto browser = showBrowser(plainPhotos(10));
    waitForControls();
    auto strip = browser->thumbScrollView();
    ASSERT_EQ(strip->contentSize().width, 932);
    auto dragged = thumb(*browser, 2);
    pf::Point start = screenCentre(*dragged);
    host->touchDown(start);
    host->advance(0.6);
    host->touchMove({ start.x + 12, start.y });
    ASSERT_TRUE(dragged->isDragging());
    // The finger 5 points from the strip's right edge.
    pf::Point edge = pf::HeadlessHost::screenPoint(*strip, { strip->bounds().maxX() - 5, 10 });
    host->touchMove({ edge.x, start.y });
    // The finger 5 points from the edge gives a 5-point step.
    EXPECT_EQ(browser->autoscrollDistance(), 5);
    pf::Rect home = dragged->frame();
    for (int tick = 1; tick <= 3; ++tick) {
        // Each tick moves the offset by the step, so after n ticks it is 5 × n, and the dragged
        // thumbnail moves with it.
        host->advance(LMLPhotoBrowserView::kAutoscrollInterval);
        EXPECT_EQ(strip->contentOffset().x, 5 * tick);
        // The thumbnail keeps pace with the strip.
        EXPECT_EQ(dragged->frame().origin.x, home.origin.x + 5 * tick);
    }
    // Letting go stops it.
    host->touchUp({ edge.x, start.y });
    host->advance(0.5);
    // Once the finger is lifted, the offset stops changing.
    double after = strip->contentOffset().x;
    host->advance(0.5);
    EXPECT_EQ(strip->contentOffset().x, after);
}

TEST_F(LMLPhotoThumbStripTest, TheStripGoesWithTheBrowser)
{
    std::weak_ptr<LMLPhotoBrowserView> weak;
    std::weak_ptr<LMLThumbImageView> weakThumb;
    {
        auto browser = showBrowser(plainPhotos(10));
        weak = browser;
        waitForControls();
        auto dragged = thumb(*browser, 2);
        weakThumb = dragged;
        pf::Point start = screenCentre(*dragged);
        host->touchDown(start);
        host->advance(0.6);
        host->touchMove({ start.x + 12, start.y });
        pf::Point edge = pf::HeadlessHost::screenPoint(*browser->thumbScrollView(), { browser->thumbScrollView()->bounds().maxX() - 5, 10 });
        host->touchMove({ edge.x, start.y });
        ASSERT_NE(browser->autoscrollDistance(), 0);
        // The browser is hidden while autoscroll runs, and the block drops the test's strong
        // pointers.
        browser->hide(false);
    }
    host->advance(1); // the autoscroll's ticks find nobody
    EXPECT_TRUE(weak.expired());
    // Neither the browser nor the dragged thumbnail is kept alive by the autoscroll's pending
    // ticks.
    EXPECT_TRUE(weakThumb.expired());
}

} // namespace
