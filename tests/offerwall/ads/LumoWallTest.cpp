/*
 * Drives the wall through its public requests against the fake server and checks what the recorder
 * collects. Each test gets a wall, acts on it, waits with eventsReach or runUntil until the
 * recorder or server reaches a count, and then drains the host's pending work before comparing.
 * Each expected list holds notification posts (prefixed "post") and delegate calls together, so it
 * also fixes their order. Server replies are changed per step with script, dropNext and set, and
 * advance moves time so that timers fire at known moments. engineOf reaches the engine behind a
 * wall so tests can check page indexes, timers, views and the global registry.
 */
#include "tests/offerwall/ads/WallFixture.h"

#include "offerwall/ads/LMWallPointsManager.h"
#include "platform/ui/Toolbar.h"

#include <algorithm>
#include <set>
#include <type_traits>

#include <functional>

namespace tk::test {
namespace {

using Events = std::vector<std::string>;

class LumoWallTest : public WallFixture { };

// Each outcome is posted first, then told to the delegate, for every request the wall makes.
TEST_F(LumoWallTest, EachOutcomeIsPostedThenToldToTheDelegate)
{
    // One row per wall request: prepare, when present, bends the server's reply and may be empty;
    // expected lists the post before the matching delegate call.
    struct Case {
        const char* what;
        std::function<void(FakeOfferwallServer&)> prepare;
        std::function<void(LumoWall&)> act;
        Events expected;
    } cases[] = {
        { "featured page", {}, [](LumoWall& w) { w.requestFeaturedApp(true); },
          { "post LUMO_FEATURED_APP_RESPONSE_NOTIFICATION", "didReceiveFeaturedApp" } },
        { "featured page refused", [](FakeOfferwallServer& s) { s.script("/v2/init", "{\"c\":3101}"); },
          [](LumoWall& w) { w.requestFeaturedApp(false); },
          { "post LUMO_FEATURED_APP_RESPONSE_NOTIFICATION_ERROR 3101", "didFailToReceiveFeaturedApp 3101" } },
        { "offers page", {}, [](LumoWall& w) { w.requestOffers(true); }, { "post LUMO_OFFERS_RESPONSE_NOTIFICATION", "didReceiveOffers" } },
        { "offers page dropped", [](FakeOfferwallServer& s) { s.dropNext("/v2/init"); }, [](LumoWall& w) { w.requestOffers(true); },
          { "post LUMO_OFFERS_RESPONSE_NOTIFICATION_ERROR 10", "didFailToReceiveOffers 10" } },
        { "featured record", {}, [](LumoWall& w) { w.requestFeaturedAppData(true); },
          { "post LUMO_FEATURED_APP_DATA_RESPONSE_NOTIFICATION", "didReceiveFeaturedAppData 1" } },
        { "featured record, no apps", [](FakeOfferwallServer& s) { s.script("/opendata", "{\"c\":0,\"d\":[]}"); },
          [](LumoWall& w) { w.requestFeaturedAppData(true); },
          { "post LUMO_FEATURED_APP_DATA_RESPONSE_NOTIFICATION_ERROR 0", "didFailToReceiveFeaturedAppData 0" } },
        { "featured record, set-up refused", [](FakeOfferwallServer& s) { s.script("/v2/init", "{\"c\":5}"); },
          [](LumoWall& w) { w.requestFeaturedAppData(true); },
          { "post LUMO_FEATURED_APP_DATA_RESPONSE_NOTIFICATION_ERROR 5", "didFailToReceiveFeaturedAppData 5" } },
        { "offers records, first page", {}, [](LumoWall& w) { w.requestOffersAppData(true); },
          { "post LUMO_OFFERS_APP_DATA_RESPONSE_NOTIFICATION 10", "didReceiveOffersAppData 10" } },
        { "offers records, first page dropped: the delegate alone", [](FakeOfferwallServer& s) { s.dropNext("/opendata"); },
          [](LumoWall& w) { w.requestOffersAppData(true); }, { "didFailToReceiveOffersAppData 10" } },
        { "earned points", {}, [](LumoWall& w) { w.requestEarnedPoints(); },
          { "post LUMO_EARNED_POINTS_RESPONSE_NOTIFICATION 0", "didReceiveEarnedPoints 0" } },
        { "earned points not parsed", [](FakeOfferwallServer& s) { s.script("/v2/get", "not json"); },
          [](LumoWall& w) { w.requestEarnedPoints(); },
          { "post LUMO_EARNED_POINTS_RESPONSE_NOTIFICATION_ERROR 91929", "didFailToReceiveEarnedPoints 91929" } },
    };
    // Each case clears the recorder and builds a fresh wall, so events from an earlier case cannot
    // leak into this one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->events.clear();
        // prepare runs before the wall exists, so its scripted reply or drop is already waiting
        // for the wall's first request to that path.
        if (c.prepare)
            c.prepare(server);
        auto wall = makeWall();
        c.act(*wall);
        // eventsReach waits only for the expected count; runPending then flushes queued work, so
        // an extra event such as a post in the "delegate alone" case would make the equality below
        // fail.
        ASSERT_TRUE(eventsReach(c.expected.size()));
        host->runPending();
        EXPECT_EQ(recorder->events, c.expected);
    }
}

// Later pages come as "more"; a failed later page is told as such and asked for again.
TEST_F(LumoWallTest, LaterOffersPagesAndAFailedOne)
{
    auto wall = makeWall();
    // First page with ten records per page; afterwards the handler's pageIndex is 2, the next page
    // to ask for.
    wall->requestOffersAppData_pageCount(true, 10);
    ASSERT_TRUE(eventsReach(2));
    auto offers = engineOf(*wall)->offersOpenDataHandler();
    EXPECT_EQ(offers->pageIndex, 2);
    // A scripted code 7 refuses the next page, which is reported as a "more" failure.
    server.script("/opendata", "{\"c\":7}");
    wall->requestMoreOffersAppData();
    ASSERT_TRUE(eventsReach(4));
    // The index does not move on a failed page, so the next call asks for page 2 again; pages[1]
    // and pages[2] below both carry p=2.
    EXPECT_EQ(offers->pageIndex, 2);
    wall->requestMoreOffersAppData();
    ASSERT_TRUE(eventsReach(6));
    wall->requestMoreOffersAppData();
    ASSERT_TRUE(eventsReach(8));
    EXPECT_EQ(recorder->events,
              (Events { "post LUMO_OFFERS_APP_DATA_RESPONSE_NOTIFICATION 10", "didReceiveOffersAppData 10",
                        "post LUMO_OFFERS_APP_DATA_MORE_RESPONSE_NOTIFICATION_ERROR 7", "didFailToReceiveMoreOffersAppData 7",
                        "post LUMO_OFFERS_APP_DATA_MORE_RESPONSE_NOTIFICATION 10", "didReceiveMoreOffersAppData 10",
                        "post LUMO_OFFERS_APP_DATA_MORE_RESPONSE_NOTIFICATION 3", "didReceiveMoreOffersAppData 3" }));
    // Two successful later pages after the first move the index from 2 to 3 to 4.
    EXPECT_EQ(offers->pageIndex, 4);
    // Requests to /opendata in order: index 0 is the first page, 1 the refused page 2, 2 its
    // retry, and 3 the page after.
    pf::Value pages = received("/opendata");
    ASSERT_EQ(pages.count(), 4u);
    EXPECT_NE(pages[1]["query"].stringValue().find("p=2&c=10"), std::string::npos);
    EXPECT_NE(pages[2]["query"].stringValue().find("p=2&c=10"), std::string::npos);
}

// A wall released while its request is under way: the notification is posted, nobody is told.
TEST_F(LumoWallTest, AWallReleasedMidRequestPostsAndTellsNobody)
{
    // Built without makeWall, so walls holds no reference and reset below really releases the
    // wall.
    auto wall = LumoWall::init();
    wall->setDelegate(recorder);
    wall->requestOffers(true);
    wall->requestEarnedPoints();
    // A weak_ptr watches the engine's lifetime without keeping it alive.
    std::weak_ptr<LMADWallManager> engine = engineOf(*wall);
    wall.reset();
    // The global manager forgets the wall as soon as it is released, even while two requests are
    // still under way.
    EXPECT_EQ(LMADGlobalWallManager::sharedGlobalWallManager().count(), 0u);
    ASSERT_TRUE(eventsReach(2));
    host->runPending();
    // The two replies may land in either order, so the entries are sorted; only posts remain
    // because no delegate is left to tell.
    std::sort(recorder->events.begin(), recorder->events.end());
    EXPECT_EQ(recorder->events, (Events { "post LUMO_EARNED_POINTS_RESPONSE_NOTIFICATION 0", "post LUMO_OFFERS_RESPONSE_NOTIFICATION" }));
    // The engine outlives its wall only until its outstanding requests finish.
    EXPECT_TRUE(runUntil([&] { return engine.expired(); }));
}

// Two walls have their own engines, handlers, pages and timers; one engine's stop notice stops
// only its own timer.
TEST_F(LumoWallTest, TwoWallsAreIndependent)
{
    // b is built by hand with its own recorder, and pushed into walls only to keep it alive.
    auto a = makeWall();
    auto other = std::make_shared<WallRecorder>();
    auto b = LumoWall::init();
    walls.push_back(b);
    b->setDelegate(other);
    EXPECT_NE(engineOf(*a), engineOf(*b));
    EXPECT_NE(engineOf(*a)->offersPageHandler(), engineOf(*b)->offersPageHandler());
    a->requestOffers(true);
    ASSERT_TRUE(eventsReach(2));
    EXPECT_TRUE(other->events.empty());
    // b has made no request, so it has no page to show.
    EXPECT_TRUE(b->showOffers() == false);

    // With repeat count 0 each wall's timer stays in place; the check below depends on the
    // unforbidden wall still having its timer.
    a->requestEarnedPointsWithTimeInterval_repeatCount(30, 0);
    b->requestEarnedPointsWithTimeInterval_repeatCount(30, 0);
    // The two hits are the first query each wall makes at once.
    ASSERT_TRUE(runUntil([&] { return server.hits("/v2/get") == 2; }));
    ASSERT_TRUE(runUntil([&] { return engineOf(*a)->userAccountHandler()->queriesUnderWay() == 0
                                   && engineOf(*b)->userAccountHandler()->queriesUnderWay() == 0; }));
    // The server forbids a's next query: only a stops.
    server.script("/v2/get", "{\"c\":0,\"fb\":1,\"d\":[]}");
    // Thirty seconds fire both timers, so both walls query again and one of them receives the
    // forbidding reply.
    advance(30);
    ASSERT_TRUE(runUntil([&] { return server.hits("/v2/get") == 4 && engineOf(*a)->userAccountHandler()->queriesUnderWay() == 0
                                   && engineOf(*b)->userAccountHandler()->queriesUnderWay() == 0; }));
    bool aStopped = !engineOf(*a)->queryTimer();
    bool bStopped = !engineOf(*b)->queryTimer();
    // Both queries are under way together, so which wall gets the scripted reply is not fixed;
    // exactly one timer must be gone.
    EXPECT_NE(aStopped, bStopped); // whichever query got the scripted reply
    // a has made two queries, whether or not it was the one stopped.
    EXPECT_EQ(engineOf(*a)->repeatCount(), 2);
}

// Keys come from a counter given at creation: a newer wall never takes a released wall's key, so
// the released wall's install block reaches nobody.
TEST_F(LumoWallTest, KeysAreNeverReused)
{
    auto first = makeWall();
    std::string firstKey = LMADGlobalWallManager::keyForWall(*first);
    // The key is the class prefix followed by the wall's serial.
    EXPECT_EQ(firstKey, "LM_LumoWall_" + std::to_string(first->serial()));
    first->requestOffers(true);
    ASSERT_TRUE(eventsReach(2));
    ASSERT_TRUE(first->showOffers());
    // One host tick lets the shown view set up, so its install block exists to capture.
    host->advance(1);
    LMADWallWebView::InstallBlock block = engineOf(*first)->wallView()->installBlock();
    // Both the list and the local reference are dropped so the first wall is fully released before
    // new walls are made.
    walls.clear();
    first.reset();
    std::set<std::string> keys { firstKey };
    std::shared_ptr<LumoWall> newer;
    // Twenty walls are made and nineteen released; set::insert returns false for a repeated key,
    // so every key must be new. The last wall is kept.
    for (int i = 0; i < 20; ++i) {
        newer = LumoWall::init();
        EXPECT_TRUE(keys.insert(LMADGlobalWallManager::keyForWall(*newer)).second);
        if (i < 19)
            newer.reset();
    }
    walls.push_back(newer);
    newer->requestOffers(true);
    // Two init hits: the first wall's and the newer wall's.
    ASSERT_TRUE(runUntil([&] { return server.hits("/v2/init") == 2; }));
    host->runPending();
    ASSERT_TRUE(block);
    auto app = std::make_shared<LumoWallAppModel>();
    app->setInternalStoreID("4");
    app->setInternalLinkURL("http://127.0.0.1:9/app4");
    // The released wall's block is called with an app; because the newer wall has a different key,
    // nothing reaches it: no install callback, no /v2/eff hit, no URL opened.
    block(app, "afterInstall()");
    host->runPending();
    EXPECT_TRUE(engineOf(*newer)->installCallback().empty());
    EXPECT_EQ(server.hits("/v2/eff"), 0);
    EXPECT_TRUE(opened().empty());
    // Only init() makes a wall: none can be made with a live wall's number, whose end would
    // unregister that wall's engine.
    static_assert(!std::is_constructible_v<LumoWall, int>);
}

// Earned points every 30 s three times: at once, after 30 and 60 s, then the timer is gone;
// repeat count 1 asks once; nothing while the points balance is on; a released wall's timer dies.
TEST_F(LumoWallTest, EarnedPointsTimer)
{
    auto wall = makeWall();
    auto engine = engineOf(*wall);
    // Waits until the server has seen the given count of point queries and none is still under
    // way, so the next advance starts from a quiet handler.
    auto settled = [&](int hits) {
        return runUntil([&] { return server.hits("/v2/get") == hits && engine->userAccountHandler()->queriesUnderWay() == 0; });
    };
    // The first of three queries goes out at once.
    wall->requestEarnedPointsWithTimeInterval_repeatCount(30, 3);
    ASSERT_TRUE(settled(1));
    // At 29 s the timer has not fired; one more second brings the second query.
    advance(29);
    EXPECT_EQ(server.hits("/v2/get"), 1);
    advance(1);
    ASSERT_TRUE(settled(2));
    advance(30);
    ASSERT_TRUE(settled(3));
    // After the third query the timer is removed, and ninety more seconds bring no hit.
    EXPECT_FALSE(engine->queryTimer());
    advance(90);
    host->runPending();
    EXPECT_EQ(server.hits("/v2/get"), 3);

    std::vector<std::string> blockCalls;
    // Repeat count 1 queries once; the block gets the server's default points list, whose count is
    // 0.
    wall->requestEarnedPointsWithTimeInterval_repeatCount_usingBlock(30, 1, [&](std::optional<pf::Error> error, const pf::Value& points) {
        blockCalls.push_back(error ? "error" : "points " + std::to_string(points.count()));
    });
    ASSERT_TRUE(settled(4));
    advance(120);
    host->runPending();
    EXPECT_EQ(server.hits("/v2/get"), 4);
    EXPECT_EQ(blockCalls, (std::vector<std::string> { "points 0" }));

    // Enabling the shared points manager starts its own query; the count is read again after it
    // settles so that hit is not charged to the wall.
    LMWallPointsManager::sharedInstance()->enable();
    int before = server.hits("/v2/get");
    ASSERT_TRUE(runUntil([&] { return LMWallPointsManager::sharedInstance()->queryPointsHandler()->queriesUnderWay() == 0; }));
    before = server.hits("/v2/get");
    // While the points manager is enabled, the wall's request makes no server hit and starts no
    // timer.
    wall->requestEarnedPoints();
    host->runPending();
    EXPECT_EQ(server.hits("/v2/get"), before);
    EXPECT_FALSE(engine->queryTimer());
    // The shared instance is reset so the last part runs with the wall making its own queries.
    LMWallPointsManager::resetSharedInstance();

    wall->requestEarnedPointsWithTimeInterval_repeatCount(30, 5);
    ASSERT_TRUE(settled(before + 1));
    std::weak_ptr<pf::Timer> timer = engine->queryTimer();
    walls.clear();
    wall.reset();
    // A released wall's timer is either freed or invalidated, and sixty seconds later the server
    // still has only the one hit.
    EXPECT_TRUE(timer.expired() || !timer.lock()->isValid());
    advance(60);
    host->runPending();
    EXPECT_EQ(server.hits("/v2/get"), before + 1);
}

// The pages: nothing before an init reply; then the wall dialog loads the reply's page with the
// page's tag, runs its script once loaded and tells its coming and going.
TEST_F(LumoWallTest, ShowingThePages)
{
    auto wall = makeWall();
    // Before any init reply there is nothing to show and no view is made.
    EXPECT_FALSE(wall->showOffers());
    EXPECT_FALSE(wall->showFeaturedApp());
    EXPECT_FALSE(engineOf(*wall)->wallView());
    // set adds a "js" field to the init reply; the view runs that script once per load.
    server.set("/v2/init", { { "js", "wallReady()" } });
    wall->requestOffers(true);
    ASSERT_TRUE(eventsReach(2));
    recorder->events.clear();
    // Offers are shown under tag 999 with the toolbar hidden.
    ASSERT_TRUE(wall->showOffers());
    auto view = engineOf(*wall)->wallView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->tag(), 999);
    EXPECT_TRUE(view->toolbar()->isHidden());
    // One host tick lets the view start loading.
    host->advance(1);
    ASSERT_FALSE(engine->loads().empty());
    // The page loaded is the URL the offers page handler kept from the init reply.
    EXPECT_EQ(engine->loads().back(), *engineOf(*wall)->offersPageHandler()->responseURL());
    // The load's request times out after 60 seconds.
    EXPECT_EQ(view->request()->timeoutInterval(), 60.0);
    auto& scripts = engine->evaluatedScripts();
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "wallReady()"), 1);
    EXPECT_TRUE(view->isShowing());
    view->hideWithAnimation(0);
    host->advance(1);
    // The recorder was cleared after the offers reply, so only the open and close pairs remain.
    EXPECT_EQ(recorder->events,
              (Events { "post LUMO_WALL_VIEW_OPENED_NOTIFICATION", "didShowWallView", "post LUMO_WALL_VIEW_CLOSED_NOTIFICATION", "didDismissWallView" }));
    // The featured page reuses the view under its own tag.
    wall->requestFeaturedApp(true);
    // Four entries are kept from before, so six means the featured reply's post and delegate call
    // have also arrived.
    ASSERT_TRUE(eventsReach(6));
    ASSERT_TRUE(wall->showFeaturedApp(0));
    EXPECT_EQ(engineOf(*wall)->wallView(), view);
    EXPECT_EQ(view->tag(), 9);
    host->advance(1);
    // The second load runs the script again, making two runs in total.
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "wallReady()"), 2);
    view->hideWithAnimation(0);
    host->advance(1);
}

} // namespace
} // namespace tk::test
