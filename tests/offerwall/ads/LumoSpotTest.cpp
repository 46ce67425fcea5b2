// Spot ads end to end: the fetch after the launch report, the refetch delays, showing, paging,
// taps, the rewarded extras and every case where no spot comes up.
#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLPageControl.h"
#include "offerwall/ads/LMLImageWebView.h"
#include "offerwall/ads/LMADWallLinks.h"
#include "offerwall/ads/LMSpotManager.h"
#include "offerwall/ads/LMSpotPointsLabel.h"
#include "offerwall/ads/LMSpotView.h"
#include "offerwall/ads/LMSpotViewInternal.h"
#include "offerwall/ads/LumoSpot.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Random.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "tests/offerwall/ads/SpotHelpers.h"
#include "tests/offerwall/ads/StoreLinkCases.h"
#include "tests/offerwall/ads/WallFixture.h"

#include <gtest/gtest.h>

namespace tk::test {
namespace {

class LumoSpotTest : public WallFixture {
protected:
    void SetUp() override
    {
        WallFixture::SetUp();
        LMSpotManager::resetSharedInstance();
    }
    void TearDown() override
    {
        for (const auto& view : window->subviews())
            view->removeFromSuperview();
        LMSpotManager::resetSharedInstance();
        WallFixture::TearDown();
    }
    static std::shared_ptr<LMSpotManager> manager() { return LMSpotManager::sharedInstance(); }

    std::string appJSON(int n, int exp = 86400, const std::string& spot = "") const { return spotAppJSON(server, n, exp, spot); }
    void serveApps(const std::vector<std::string>& apps) { serveSpotApps(server, apps); }
    void fetchSpots(bool rewarded = false) { ASSERT_TRUE(fetchSpotADs(rewarded)); }
    std::shared_ptr<LMSpotView> shownSpot() const { return shownSpotIn(*window); }
    std::vector<std::string> effects(const std::string& kind)
    {
        std::vector<std::string> ids;
        pf::Value all = received("/v2/eff");
        for (size_t i = 0; i < all.count(); ++i)
            if (all[i]["effect"]["kind"].stringValue() == kind)
                ids.push_back(all[i]["effect"]["wadid"].stringValue());
        return ids;
    }
    bool effectsReach(const std::string& kind, size_t count)
    {
        return runUntil([&] { return effects(kind).size() >= count; });
    }
};

TEST_F(LumoSpotTest, FetchWaitsForTheLaunchReport)
{
    serveApps({ appJSON(1), appJSON(2) });
    LumoSpot::requestSpotADs(false);
    host->runPending();
    EXPECT_EQ(server.hits("/v2/init"), 0);
    LMStateManager::launch();
    ASSERT_TRUE(runUntil([] { return manager()->ads().size() == 2; }));
    EXPECT_EQ(manager()->ads()[0]->unit(), "coins");
    pf::Value init = lastReceived("/v2/init");
    EXPECT_EQ(init["fields"][14].stringValue(), "1") << "open data";
    EXPECT_EQ(init["fields"][30].stringValue(), "2") << "wall type 2";
    EXPECT_TRUE(runUntil([] { return manager()->validADCount() == 2; }));
}

// The next fetch: at the nearest expiry, no sooner than 1200 s, no later than 7200 s; 120 s after
// any failure; one refetch pending at a time.
TEST_F(LumoSpotTest, RefetchDelays)
{
    struct Case {
        const char* what;
        std::function<void()> script;
        double delay;
    };
    const std::vector<Case> cases = {
        { "600 s and 5000 s", [&] { serveApps({ appJSON(1, 600), appJSON(2, 5000) }); }, 1200 },
        { "5000 s", [&] { serveApps({ appJSON(1, 5000) }); }, 5000 },
        { "3 hours", [&] { serveApps({ appJSON(1, 10800) }); }, 7200 },
        { "an empty list", [&] { serveApps({}); }, 7200 },
        { "a refused list", [&] { server.script("/opendata", "{\"c\":3}"); }, 120 },
        { "a dropped list", [&] { server.dropNext("/opendata"); }, 120 },
        { "a refused init", [&] { server.script("/v2/init", "{\"c\":5}"); }, 120 },
    };
    LMStateManager::launch();
    ASSERT_TRUE(runUntil([] { return LMStateManager::launchRequestSentBefore(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LMSpotManager::resetSharedInstance();
        c.script();
        const int inits = server.hits("/v2/init");
        LumoSpot::requestSpotADs(false);
        ASSERT_TRUE(runUntil([] { return manager()->scheduledCount() == 1; }));
        EXPECT_NEAR(manager()->scheduledDelay(), c.delay, 1.0);
        EXPECT_EQ(pf::DelayedPerform::pendingRequestCount(manager()->classmate().get()), 1u);
        runUntil([] { return manager()->validADCount() == static_cast<int>(manager()->ads().size()); });
        advance(c.delay - 2);
        EXPECT_EQ(server.hits("/v2/init"), inits + 1);
        advance(3);
        EXPECT_TRUE(runUntil([&] { return server.hits("/v2/init") == inits + 2; })) << "the refetch comes at its time";
        // Its outcome replaces the pending refetch: still one.
        ASSERT_TRUE(runUntil([] { return manager()->scheduledCount() == 2; }));
        EXPECT_EQ(pf::DelayedPerform::pendingRequestCount(manager()->classmate().get()), 1u);
        runUntil([] { return manager()->validADCount() == static_cast<int>(manager()->ads().size()); });
    }
    // A dropped manager fetches no more.
    const int inits = server.hits("/v2/init");
    LMSpotManager::resetSharedInstance();
    advance(7300);
    EXPECT_EQ(server.hits("/v2/init"), inits);
}

// Whenever no spot comes up the block runs once and the answer is NO.
TEST_F(LumoSpotTest, NoSpotRunsTheBlockAtOnce)
{
    int runs = 0;
    EXPECT_FALSE(LumoSpot::showSpotDismiss([&] { ++runs; }));
    EXPECT_EQ(runs, 1) << "nothing fetched";

    // A cached "picture" that is no image: no view.
    serveApps({ appJSON(1, 86400, server.url("/get?notimage=1")) });
    fetchSpots();
    ASSERT_EQ(manager()->validADCount(), 1);
    EXPECT_FALSE(LumoSpot::showSpotDismiss([&] { ++runs; }));
    EXPECT_EQ(runs, 2) << "no view";
    EXPECT_FALSE(shownSpot());
}

TEST_F(LumoSpotTest, NoWindowRunsTheBlockAtOnce)
{
    serveApps({ appJSON(1) });
    fetchSpots();
    window->setHidden(true);
    int runs = 0;
    EXPECT_FALSE(LumoSpot::showSpotDismiss([&] { ++runs; }));
    EXPECT_EQ(runs, 1) << "the dialog did not come up";
    advance(2);
    EXPECT_EQ(runs, 1);
    window->setHidden(false);
}

TEST_F(LumoSpotTest, PicturesAreReadOnlyFromTheCache)
{
    serveApps({ appJSON(1) });
    fetchSpots();
    const int hits = server.hits("/img/spot1.png");
    // An app whose picture is not cached makes no view, and nothing is fetched for it.
    auto app = manager()->ads()[0]->copy();
    app->setSpot(server.url("/img/spot99.png"));
    EXPECT_FALSE(LMSpotViewInternal::initWithSpotADData_isRewarded(app, false));
    EXPECT_FALSE(LMSpotView::initWithSpotADData_isRewarded(app, false));
    EXPECT_EQ(server.hits("/img/spot99.png"), 0);
    EXPECT_EQ(server.hits("/img/spot1.png"), hits);
}

// Shown: the show report, the close button after 1.0 s, the block once at the close.
TEST_F(LumoSpotTest, ShowCloseAndTheDismissBlockOnce)
{
    serveApps({ appJSON(1) });
    fetchSpots();
    int runs = 0;
    ASSERT_TRUE(LumoSpot::showSpotDismiss([&] { ++runs; }));
    auto spot = shownSpot();
    ASSERT_TRUE(spot);
    EXPECT_TRUE(spot->showWithDismissBlock([&] { runs += 100; })) << "already showing";
    auto content = spot->spotViewInternal();
    EXPECT_EQ(content->bounds().size, (pf::Size { 300, 250 }));
    EXPECT_FALSE(content->pointsLabel());
    EXPECT_FALSE(content->moreButton());
    EXPECT_FALSE(spot->topStrip());
    EXPECT_FALSE(content->imageViewTail()) << "one app: no second page";
    ASSERT_TRUE(content->pageControl());
    EXPECT_EQ(content->pageControl()->numberOfPages(), 1);
    EXPECT_TRUE(effectsReach("show", 1));
    EXPECT_EQ(effects("show"), (std::vector<std::string> { "1" }));

    advance(0.9);
    EXPECT_FALSE(spot->closeButton());
    advance(0.2);
    ASSERT_TRUE(spot->closeButton());
    EXPECT_EQ(spot->closeButton()->frame().size, (pf::Size { 48, 48 }));
    const pf::Rect box = spot->internalContainer()->frame();
    EXPECT_EQ(spot->closeButton()->center(), (pf::Point { box.origin.x + 5, box.origin.y + 5 }));
    spot->closeButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(shownSpot());
    advance(5);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(effects("install").empty());
}

// A spot closed within its first second: the delayed close button dies with it.
TEST_F(LumoSpotTest, TheDelayedCloseButtonHoldsTheSpotWeakly)
{
    serveApps({ appJSON(1) });
    fetchSpots();
    int runs = 0;
    ASSERT_TRUE(LumoSpot::showSpotDismiss([&] { ++runs; }));
    std::weak_ptr<LMSpotView> weak = shownSpot();
    weak.lock()->hideWithAnimation(0);
    advance(0.5);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(weak.expired());
    advance(2);
    EXPECT_EQ(runs, 1);
}

TEST_F(LumoSpotTest, PageTurnShowsTheNextCachedApp)
{
    serveApps({ appJSON(1), appJSON(2), appJSON(3) });
    fetchSpots();
    pf::Random::script({ 0 });
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto content = shownSpot()->spotViewInternal();
    EXPECT_EQ(content->spotData()->storeID(), "1");
    ASSERT_TRUE(content->spotDataAnother());
    EXPECT_EQ(content->spotDataAnother()->storeID(), "2");
    auto scroller = content->scroller();
    const double width = scroller->frame().size.width;
    EXPECT_EQ(scroller->contentSize().width, 2 * width);
    EXPECT_EQ(content->pageControl()->numberOfPages(), 3);
    auto head = content->imageViewHead();
    auto tail = content->imageViewTail();

    // Resting on the first page changes nothing.
    content->scrollViewDidEndDecelerating(*scroller);
    EXPECT_EQ(content->spotData()->storeID(), "1");

    scroller->setContentOffset((pf::Point { width, 0 }));
    content->scrollViewDidEndDecelerating(*scroller);
    EXPECT_EQ(content->spotData()->storeID(), "2");
    EXPECT_EQ(content->spotDataAnother()->storeID(), "3");
    EXPECT_EQ(content->imageViewHead(), tail);
    EXPECT_EQ(content->imageViewTail(), head);
    EXPECT_EQ(tail->frame().origin.x, 0);
    EXPECT_EQ(head->frame().origin.x, width);
    EXPECT_EQ(scroller->contentOffset().x, 0);
    EXPECT_EQ(content->pageControl()->currentPage(), 1);
    EXPECT_TRUE(effectsReach("show", 2));
    EXPECT_EQ(effects("show"), (std::vector<std::string> { "1", "2" }));
    shownSpot()->hideWithAnimation(0);
    advance(1);
}

// With many apps cached the page dots shrink until their row fits the page: every dot lies
// inside the picture's page.
TEST_F(LumoSpotTest, ManyCachedAppsKeepThePageDotsInsideTheDialog)
{
    std::vector<std::string> apps;
    for (int n = 1; n <= 30; ++n)
        apps.push_back(appJSON(n));
    serveApps(apps);
    fetchSpots();
    ASSERT_EQ(manager()->validADCount(), 30);
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto content = shownSpot()->spotViewInternal();
    auto dots = content->pageControl();
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->numberOfPages(), 30);
    const pf::Rect page = content->scroller()->frame();
    for (int i : { 0, 29 }) {
        SCOPED_TRACE(i);
        const pf::Rect dot = dots->convertRect_toView(dots->rectForPageIndicator(i), content.get());
        EXPECT_GE(dot.minX(), page.minX() - 1e-9);
        EXPECT_LE(dot.maxX(), page.maxX() + 1e-9);
        EXPECT_GT(dot.width(), 0);
    }
    shownSpot()->hideWithAnimation(0);
    advance(1);
}

// The dialog's dimming covers the whole screen, the status bar's strip above the dialog too.
TEST_F(LumoSpotTest, TheDimmingCoversTheWholeScreen)
{
    serveApps({ appJSON(1) });
    fetchSpots();
    window->setBackgroundColor(pf::Color::white());
    const pf::Point places[] = { { 160, 10 }, { 5, 300 }, { 315, 470 } }; // the strip, beside the picture, the bottom
    host->renderFrame();
    for (const pf::Point& p : places)
        ASSERT_GT(host->snapshot()->pixelAt(int(p.x * 2), int(p.y * 2)).r, 0.95) << "bright before";
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    advance(1); // faded in
    host->renderFrame();
    auto shot = host->snapshot();
    for (const pf::Point& p : places)
        EXPECT_NEAR(shot->pixelAt(int(p.x * 2), int(p.y * 2)).r, 0.5, 0.03) << p.x << ", " << p.y;
    shownSpot()->hideWithAnimation(0);
    advance(1);
}

// A tap sends the install report and shows the store sheet or opens the link; an installed app
// is only opened.
TEST_F(LumoSpotTest, Taps)
{
    serveApps({ appJSON(1), appJSON(2) });
    fetchSpots();
    pf::Random::script({ 0 });
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto spot = shownSpot();
    advance(1);
    const pf::Rect box = spot->spotViewInternal()->scroller()->convertRect_toView(spot->spotViewInternal()->scroller()->bounds(), window.get());
    host->tapAtPoint((pf::Point { box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2 }));
    advance(1);
    ASSERT_TRUE(effectsReach("install", 1));
    EXPECT_EQ(effects("install"), (std::vector<std::string> { "1" }));
    EXPECT_EQ(opened(), (std::vector<std::string> { server.url("/get?app=1") })) << "no sheet here: the link opens";

    ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("spotapp1", "org.example.app1"));
    host->tapAtPoint((pf::Point { box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2 }));
    advance(1);
    host->runPending();
    EXPECT_EQ(opened().back(), "spotapp1://");
    EXPECT_EQ(opened().size(), 2u);
    EXPECT_EQ(effects("install").size(), 1u) << "an installed app sends no install report";
    pf::URLSchemeRegistry::unregisterScheme("spotapp1");
    spot->hideWithAnimation(0);
    advance(1);
}

// A tap is the player's answer to what they saw: a spot takes no part of a touch whose finger went
// down before it came (wherever the finger lifts, and after however long), and no tap whose finger
// goes down in its first half second on screen, which starts with the first frame drawn with it: a
// frame that comes late (the main thread held) shows it late. Neither opens the app's link nor
// sends its install report; from half a second on a tap does both.
TEST_F(LumoSpotTest, TakesOnlyTapsThePlayerAimedAtIt)
{
    serveApps({ appJSON(1) });
    fetchSpots();
    app->setScreensAppearWithFrames(true); // the player sees the frames drawn, as on the desktop
    struct Case {
        const char* what;
        bool pressedBefore; // the finger went down on the screen under it before it came
        double drawnAfter;  // seconds after it came that the first frame with it is drawn
        double downAfter;   // else: seconds after that frame that the finger goes down
        double held;        // seconds the finger stays down
        bool opens;
    } cases[] = {
        { "pressed before it came, lifted on it at once", true, 0, 0, 0, false },
        { "pressed before it came, moved onto it and lifted a second later", true, 0, 0, 1, false },
        { "down as it is drawn", false, 0, 0, 0, false },
        { "down 0.2 s after", false, 0, 0.2, 0, false },
        { "down 0.45 s after, held past the half second", false, 0, 0.45, 0.3, false },
        { "down 0.5 s after", false, 0, 0.5, 0, true },
        { "drawn a second late, down as it is drawn", false, 1, 0, 0, false },
        { "drawn a second late, down 0.3 s after", false, 1, 0.3, 0, false },
        { "drawn a second late, down 0.5 s after", false, 1, 0.5, 0, true },
        { "down 2 s after", false, 0, 2, 0.1, true },
    };
    int installs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->urlOpener().clear();
        const pf::Point under { 20, 20 }; // the spot's dimming when up; the bare window before
        if (c.pressedBefore)
            host->touchDown(under);
        ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
        auto spot = shownSpot();
        ASSERT_TRUE(spot);
        advance(c.drawnAfter);
        host->renderFrame();
        auto scroller = spot->spotViewInternal()->scroller();
        const pf::Rect box = scroller->convertRect_toView(scroller->bounds(), window.get());
        const pf::Point picture { box.midX(), box.midY() };
        if (c.pressedBefore) {
            host->touchMove(picture);
        } else {
            advance(c.downAfter);
            host->touchDown(picture);
        }
        advance(c.held);
        host->touchUp(picture);
        advance(1);
        if (c.opens) {
            ++installs;
            EXPECT_EQ(opened(), (std::vector<std::string> { server.url("/get?app=1") }));
            EXPECT_TRUE(effectsReach("install", size_t(installs)));
        } else {
            EXPECT_TRUE(opened().empty());
        }
        spot->hideWithAnimation(0);
        advance(1);
        EXPECT_EQ(effects("install").size(), size_t(installs));
    }
}

// With a store service a tap shows the app's store sheet, its link pinged once the sheet has the
// app; for an app the store does not sell the link opens instead, and the sheet goes. The sheet
// answers the player's tap: its Done takes a tap as soon as the sheet has slid in.
TEST_F(LumoSpotTest, ATapShowsTheStoreSheetOrElseOpensTheLink)
{
    StoreServer store;
    store.addApp("101", "应用 1", "第 1 个应用"); // app 1; app 2 (store number 102) is not sold
    writeSettings({ { "offerwallStatHost", server.host() }, { "offerwallAdHost", server.host() }, { "offerwallWallHost", server.host() },
                    { "offerwallImageHost", server.host() }, { "storeHost", store.host() } });
    serveApps({ appJSON(1), appJSON(2) });
    fetchSpots();
    struct Case {
        const char* what;
        unsigned pick; // the spot shown
        bool sold;
    } cases[] = { { "app 1, sold", 0, true }, { "app 2, not sold", 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->urlOpener().clear();
        const int links = server.hits("/get");
        const std::string link = server.url("/get?app=" + std::to_string(c.pick + 1));
        pf::Random::script({ c.pick });
        ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
        auto spot = shownSpot();
        advance(1);
        const pf::Rect box = spot->spotViewInternal()->scroller()->convertRect_toView(spot->spotViewInternal()->scroller()->bounds(), window.get());
        host->tapAtPoint((pf::Point { box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2 }));
        auto helper = LMStoreKitHelper::defaultStoreKitHelper();
        auto sheet = helper->storeProductController();
        ASSERT_TRUE(sheet) << "the sheet comes up at the tap";
        if (c.sold) {
            ASSERT_TRUE(runUntil([&] { return sheet->app().has_value(); }));
            EXPECT_EQ(sheet->app()->title, "应用 1");
            EXPECT_TRUE(runUntil([&] { return server.hits("/get") == links + 1; })) << "the link is pinged";
            EXPECT_TRUE(opened().empty());
            advance(pf::ViewController::kModalTransitionDuration + 0.02);
            auto bar = std::dynamic_pointer_cast<pf::NavigationBar>(sheet->view()->subviews().front());
            ASSERT_TRUE(bar);
            auto done = bar->topItem()->rightBarButtonItem()->view();
            host->tapAtPoint(pf::HeadlessHost::screenPoint(*done, { done->bounds().midX(), done->bounds().midY() }));
            advance(pf::ViewController::kModalTransitionDuration + 0.02);
            EXPECT_FALSE(helper->storeProductController()) << "Done took the tap";
        } else {
            ASSERT_TRUE(runUntil([&] { return !opened().empty(); })) << "the link opens";
            EXPECT_EQ(opened(), (std::vector<std::string> { link }));
            EXPECT_EQ(server.hits("/get"), links) << "opened, not pinged as well";
        }
        advance(1);
        EXPECT_FALSE(helper->storeProductController());
        EXPECT_EQ(sheet->view()->window(), nullptr);
        spot->hideWithAnimation(0);
        advance(1);
    }
    ASSERT_TRUE(effectsReach("install", 2));
    EXPECT_EQ(effects("install"), (std::vector<std::string> { "1", "2" }));
}

// A spot's install link (without a store id) opens only when it is a web address or a store link.
TEST_F(LumoSpotTest, AnInstallLinkOpensOnlyAsAWebAddressOrAStoreLink)
{
    StoreLinkSchemes schemes;
    for (const char* storeHost : { kStoreHost, "store.example.org" }) {
        writeSettings({ { "storeHost", storeHost } });
        const auto& cases = std::string(storeHost) == kStoreHost ? storeLinkCases() : storeLinkCasesWithoutPort();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(storeHost) + ": " + c.text);
            host->urlOpener().clear();
            LumoWallAppModel app;
            app.setInternalLinkURL(c.text);
            LMADWallLinks::openInstall(app, "spot install link");
            EXPECT_EQ(opened(), (c.storeLink || c.webAddress) && c.parses ? std::vector<std::string> { c.text } : std::vector<std::string> {});
        }
    }
}

// Rewarded: the top strip, the points line and the more-points button, which shows the wall.
TEST_F(LumoSpotTest, RewardedSpot)
{
    serveApps({ appJSON(4) });
    fetchSpots(true);
    ASSERT_TRUE(manager()->wall());
    ASSERT_TRUE(runUntil([&] { return engineOf(*manager()->wall())->offersPageHandler()->responseURL().has_value(); }));
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto spot = shownSpot();
    auto content = spot->spotViewInternal();
    EXPECT_EQ(content->bounds().size, (pf::Size { 300, 280 }));
    ASSERT_TRUE(spot->topStrip());
    EXPECT_EQ(spot->topStrip()->frame(), pf::Rect(-2, -6, 304, 12));
    ASSERT_TRUE(content->pointsLabel());
    EXPECT_EQ(content->pointsLabel()->preTitle, "安装并打开");
    EXPECT_EQ(content->pointsLabel()->points, 40);
    EXPECT_EQ(content->pointsLabel()->unit, "coins");
    EXPECT_EQ(content->pointsLabel()->frame(), pf::Rect(12, 280 - 30 - 12 + 3, 276, 30));
    ASSERT_TRUE(content->moreButton());
    EXPECT_EQ(content->moreButton()->frame(), pf::Rect(12 + 276 - 61, 280 - 30 - 12 + 3, 61, 30));
    // The content slides down into place in 0.5 s.
    const pf::Rect place = content->frame();
    advance(0.6);
    EXPECT_EQ(content->frame(), place);

    EXPECT_FALSE(engineOf(*manager()->wall())->wallView());
    content->moreButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    ASSERT_TRUE(engineOf(*manager()->wall())->wallView());
    EXPECT_TRUE(engineOf(*manager()->wall())->wallView()->isShowing());
    engineOf(*manager()->wall())->wallView()->hideWithAnimation(0);
    spot->hideWithAnimation(0);
    advance(1);
}

} // namespace
} // namespace tk::test
