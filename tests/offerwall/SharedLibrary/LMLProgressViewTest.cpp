/*
 * Checks LMLProgressView through the headless host: how its style numbers map to the platform
 * progress style, how progress becomes gauge text, and what the bar (style 2) and the round gauge
 * (style 3) paint. The fixture paints the window white, so any point that is not white belongs to
 * the view. colourAt renders a fresh frame before every sample, so a setter's effect shows in the
 * next sample without a separate render. The worker-thread test checks that a setter's value can
 * be read at once while its layout waits for the main thread's queue.
 */
#include "ViewsFixture.h"

#include "offerwall/SharedLibrary/LMLProgressView.h"
#include "platform/ui/Image.h"

#include <thread>

namespace {

class LMLProgressViewTest : public tk::test::ViewsFixture {
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        window->setBackgroundColor(pf::Color::white());
    }
    pf::Color colourAt(double x, double y)
    {
        host->renderFrame();
        // The snapshot holds two pixels a point, so (100, 10) reads pixel (200, 20); int() drops
        // any fraction.
        return host->snapshot()->pixelAt(int(x * 2), int(y * 2));
    }
    // Blue needs strong blue with red well under it, so neither the white background nor the grey
    // ring, where red and blue are close, can pass.
    static bool isBlue(const pf::Color& c) { return c.b > 0.8 && c.r < 0.6; }
};

TEST_F(LMLProgressViewTest, StylesBelowTwoReachThePlatform)
{
    auto view = LMLProgressView::initWithProgressViewStyle(1);
    EXPECT_EQ(view->progressViewStyle(), pf::ProgressViewStyle::Bar);
    // Style 2 is stored and reported, but the platform style keeps the Bar set by style 1; only 0
    // below moves it, to Default.
    view->setProgressStyle(2);
    EXPECT_EQ(view->progressStyle(), 2);
    EXPECT_EQ(view->progressViewStyle(), pf::ProgressViewStyle::Bar);
    view->setProgressStyle(3);
    EXPECT_EQ(view->progressViewStyle(), pf::ProgressViewStyle::Bar);
    view->setProgressStyle(0);
    EXPECT_EQ(view->progressViewStyle(), pf::ProgressViewStyle::Default);
    EXPECT_EQ(view->numberPosition(), 0);
    EXPECT_EQ(LMLProgressView::initWithProgressStype(3)->frame(), pf::Rect(0, 0, 37, 37));
}

TEST_F(LMLProgressViewTest, TheGaugeShowsWholePercents)
{
    // The text truncates: 0.999 is 99.9 percent and shows as "99", so "100" appears only at full
    // progress.
    EXPECT_EQ(LMLProgressView::numberTextForProgress(0), "0");
    EXPECT_EQ(LMLProgressView::numberTextForProgress(0.999), "99");
    EXPECT_EQ(LMLProgressView::numberTextForProgress(1.0), "100");
    EXPECT_EQ(LMLProgressView::numberTextForProgress(0.5), "50");
}

TEST_F(LMLProgressViewTest, TheBarStopsTenPointsShort)
{
    auto view = std::make_shared<LMLProgressView>(pf::Rect(0, 0, 200, 20));
    view->setProgressStyle(2);
    window->addSubview(view);
    view->setProgress(0);
    EXPECT_FALSE(isBlue(colourAt(5, 10))); // nothing filled at 0
    // With progress 0 the empty track in the middle reads close to white.
    EXPECT_NEAR(colourAt(100, 10).r, 1.0, 0.02);
    view->setProgress(1);
    // The inner bar runs from 2 to 198; the fill ends 10 points before its end.
    EXPECT_TRUE(isBlue(colourAt(5, 10)));
    // The inner bar ends at 198, so the fill stops at 188: 180 lies inside the fill and 196 beyond
    // it.
    EXPECT_TRUE(isBlue(colourAt(180, 10)));
    EXPECT_FALSE(isBlue(colourAt(196, 10)));
}

TEST_F(LMLProgressViewTest, TheGaugeIsASquareInTheMiddle)
{
    // In a 100 × 40 view the gauge is the 40 × 40 square from x 30 to 70, centred at (50, 20).
    auto view = std::make_shared<LMLProgressView>(pf::Rect(0, 0, 100, 40));
    view->setProgressStyle(3);
    view->setProgress(0.25);
    window->addSubview(view);
    EXPECT_NEAR(colourAt(20, 20).r, 1.0, 0.02); // left of the 40 × 40 gauge
    EXPECT_NEAR(colourAt(80, 20).r, 1.0, 0.02);
    // (50, 1) lies on the gauge's top edge; grey shows as red close to blue and under 0.8, which
    // tells it apart from both white and blue.
    pf::Color ring = colourAt(50, 1);
    EXPECT_NEAR(ring.r, ring.b, 0.05); // the grey ring at the top
    EXPECT_LT(ring.r, 0.8);
    // (60, 10) is up and right of the centre, inside the quarter that 0.25 lights; the looser
    // check also accepts a blended edge where blue leads red by 0.2.
    EXPECT_TRUE(isBlue(colourAt(60, 10)) || colourAt(60, 10).b > colourAt(60, 10).r + 0.2); // the first quarter lit
    // (40, 30) is down and left of the centre, in the unlit three quarters.
    pf::Color unlit = colourAt(40, 30);
    EXPECT_NEAR(unlit.r, unlit.b, 0.1); // the rest dark grey
    // A zero-height frame leaves no square for a gauge; the render below only has to finish.
    auto empty = std::make_shared<LMLProgressView>(pf::Rect(0, 100, 100, 0));
    empty->setProgressStyle(3);
    window->addSubview(empty);
    host->renderFrame(); // no gauge fits, nothing breaks
}

TEST_F(LMLProgressViewTest, ProgressFromAWorkerRedrawsOnTheMainThread)
{
    auto view = std::make_shared<LMLProgressView>(pf::Rect(0, 0, 200, 20));
    window->addSubview(view);
    // Running the queue first clears the layout that adding the view requested, so needsLayout
    // below reflects only the worker's call.
    host->runPending();
    std::thread worker([view] { view->setNumberPosition(2); });
    worker.join();
    EXPECT_FALSE(view->needsLayout());
    EXPECT_EQ(view->numberPosition(), 2);
    host->runPending();
}

} // namespace

namespace {

// The white number's ink inside a 100 × 100 gauge, in points.
pf::Rect numberInk(pf::HeadlessHost& host)
{
    // Scans all 200 × 200 pixels of the gauge and keeps the near-white ones within 38 points of
    // the centre (50, 50). It returns their bounding box in points, or an empty Rect when none is
    // found, since maxX then stays -1.
    host.renderFrame();
    auto shot = host.snapshot();
    double minX = 1e9, minY = 1e9, maxX = -1, maxY = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            double dx = x / 2.0 - 50, dy = y / 2.0 - 50;
            if (dx * dx + dy * dy > 38 * 38)
                continue; // the ring and the white around it
            pf::Color c = shot->pixelAt(x, y);
            if (c.r > 0.9 && c.g > 0.9 && c.b > 0.9) {
                minX = std::min(minX, x / 2.0), maxX = std::max(maxX, x / 2.0);
                minY = std::min(minY, y / 2.0), maxY = std::max(maxY, y / 2.0);
            }
        }
    return maxX < 0 ? pf::Rect() : pf::Rect(minX, minY, maxX - minX, maxY - minY);
}

TEST_F(LMLProgressViewTest, TheGaugeNumberStandsInItsMiddle)
{
    // Progress 0.999 shows "99" and 1.0 shows "100", so the loop checks both a two-digit and a
    // three-digit number.
    auto view = std::make_shared<LMLProgressView>(pf::Rect(0, 0, 100, 100));
    view->setProgressStyle(3);
    window->addSubview(view);
    double width99 = 0;
    for (double progress : { 0.999, 1.0 }) {
        SCOPED_TRACE(progress);
        view->setProgress(progress);
        pf::Rect ink = numberInk(*host);
        // With no ink the rect is empty and the checks below would mean nothing, so the case stops
        // here.
        ASSERT_GT(ink.width(), 0);
        EXPECT_NEAR(ink.midX(), 50, 2);
        EXPECT_NEAR(ink.midY(), 50, 3);
        EXPECT_GT(ink.height(), 8);
        // The first pass records the two-digit width; the second pass needs "100" to be at least
        // 1.3 times as wide.
        if (progress < 1)
            width99 = ink.width();
        else
            EXPECT_GT(ink.width(), width99 * 1.3); // three digits against two
    }
}

} // namespace
