/*
 * Runs the game's banner against AdServerFixture's local server and checks the requests and
 * delegate events end to end. Setting answer chooses the server's next reply; the options used
 * here are status, body, delay and h_-prefixed headers. heardEvent and runUntil wait for the
 * delegate or a condition. pf::Clock moves only when advanced, so refresh timing is set exactly by
 * each test.
 */
#include "AdServerFixture.h"
#include "bannerads/BRXSearchBannerView.h"
#include "bannerads/BRXSearchObjectPrivate.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXSearchRequest.h"
#include "bannerads/BRXWebView.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "bannerads/mediation/BRXMAdapterBanrixAds.h"
#include "bannerads/mediation/BRXMAdapterRegistry.h"
#include "bannerads/mediation/BRXMToBRXGlue.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;
using AdEndToEnd = AdServerFixture;

// The reply's refresh-rate header is 40. The banner must ping /imp once, send its frame with the
// page request, and fetch /page again only once 40 s of clock have passed, not at 39.
TEST_F(AdEndToEnd, TheGamesBannerShowsAnAdPingsOnceAndRefreshesAtTheServersRate)
{
    auto banner = gameBanner();
    answer = adPage("&h_X-Brxs-Refresh-Rate=40");
    banner->loadRequest(gameRequest());
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (Events { "received" }));
    ASSERT_TRUE(runUntil([&] { return server.hits("/imp") == 1; }));
    settle(0.5);
    EXPECT_EQ(server.hits("/imp"), 1) << "one impression";
    std::string asked = server.last("/page");
    EXPECT_NE(asked.find("a1c7f0e925b3d48"), std::string::npos) << asked;
    // The frame is sent as JSON, percent-escaped as one query component.
    EXPECT_NE(asked.find("ad_frame=" + escapedComponent("{\"x\":0,\"y\":0,\"w\":320,\"h\":50}")), std::string::npos)
        << "the banner's frame goes with the request: " << asked;
    EXPECT_EQ(server.hits("/page"), 1);

    pf::Clock::advance(39);
    settle(0.2);
    EXPECT_EQ(server.hits("/page"), 1) << "not before the server's rate";
    pf::Clock::advance(1);
    ASSERT_TRUE(runUntil([&] { return server.hits("/page") == 2; }));
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_TRUE(banner->hasAutoRefreshed());
}

// A busy machine can keep the server's answer for a second or more. The wait does not move the
// clock while the answer is on its way, so the request's 60 s time-out is not run out meanwhile.
TEST_F(AdEndToEnd, AnAdThatTheServerSendsLateIsStillShown)
{
    auto banner = gameBanner();
    answer = adPage("&delay=1.5");
    double asked = pf::Clock::now();
    banner->loadRequest(gameRequest());
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (Events { "received" }));
    EXPECT_LT(pf::Clock::now() - asked, 60) << "the request's time-out never came near";
}

// A banner with no root view controller fails at once with code 0 and logs why. For server
// replies, 400 gives code 0, 404 and 500 give 3, and an empty or whitespace-only body gives 1.
TEST_F(AdEndToEnd, FailuresReachTheGameWithTheirCodes)
{
    {
        LogCapture log;
        auto banner = BRXBannerView::initWithFrame({ 0, 0, 320, 50 });
        banner->setDelegate(delegate);
        banner->loadRequest(gameRequest());
        EXPECT_EQ(delegate->events, (Events { "failed 0" }));
        ASSERT_FALSE(log.messages().empty());
        EXPECT_NE(log.messages().back().find("Must set the rootViewController property of BRXBannerView before calling loadRequest:"), std::string::npos);
    }
    const std::pair<std::string, std::string> cases[] = {
        { "status=400", "failed 0" },
        { "status=404", "failed 3" },
        { "status=500", "failed 3" },
        { "body=", "failed 1" },
        { "body=%20%0A", "failed 1" },
    };
    // A new banner for each reply, removed afterwards, so no earlier refresh or state disturbs the
    // next row.
    for (const auto& [reply, heard] : cases) {
        auto banner = gameBanner();
        delegate->events.clear();
        answer = reply;
        banner->loadRequest(gameRequest());
        ASSERT_TRUE(heardEvent()) << reply;
        EXPECT_EQ(delegate->events, (Events { heard })) << reply;
        banner->removeFromSuperview();
    }
}

TEST_F(AdEndToEnd, AMediatedBannerThroughTheKitsOwnAdapter)
{
    ASSERT_TRUE(BRXMAdapterRegistry::adapterNamed("BRXMAdapterBanrixAds")) << "the built-in adapter is registered under its name";
    auto banner = gameBanner();
    auto engine = banner->privateObject();
    // The game's unit gets a mediation reply naming the kit's adapter; that network's own unit
    // ("inner-unit", the adapter's banner) gets a plain ad. The network's time-out is the usual
    // 2.5 s: the wait moves the clock on only while no reply from the real server is on its way.
    std::string configuration = "{\"qdata\":\"q\",\"settings\":{\"ad_network_timeout_millis\":2500},"
                                "\"ad_networks\":[{\"id\":\"0\",\"adapters\":[\"BRXMAdapterBanrixAds\"],\"data\":\"inner-unit\"}]}";
    // A JSON reply flagged as mediation by its header. It names the kit's own adapter, whose inner
    // unit gets a plain ad page from answers.
    answer = "body=" + escapedComponent(configuration) + "&h_X-Brxs-Mediation=true&h_Content-Type=application%2Fjson";
    answers["inner-unit"] = adPage();

    // Two rounds with a cancel between them. The second must mediate again and end in state 6 with
    // its own impression, so /imp reaches round + 1.
    for (int round = 0; round < 2; ++round) {
        delegate->events.clear();
        banner->loadRequest(gameRequest());
        ASSERT_TRUE(heardEvent()) << "round " << round;
        EXPECT_EQ(delegate->events, (Events { "received" })) << "round " << round;
        EXPECT_EQ(engine->state(), 6);
        ASSERT_TRUE(banner->mediatedAdView());
        ASSERT_TRUE(runUntil([&] { return server.hits("/imp") == round + 1; })) << "the inner banner's impression";
        // A cancel between loads: the next load mediates again.
        engine->cancelPendingActions();
    }
}

// The host settings send the search script to the secure host. jsBuildAdURL must point at the
// search script path, and the search query must travel with the page request.
TEST_F(AdEndToEnd, ASearchBannersRequestCarriesItsExtras)
{
    home.writeSettings({ { "bannerScriptHost", server.secureHost() }, { "bannerAdRequestHost", server.host() },
        { "bannerSecondScriptHost", server.secureHost() } });
    auto banner = gameBanner<BRXSearchBannerView>();
    ASSERT_TRUE(std::dynamic_pointer_cast<BRXSearchObjectPrivate>(banner->privateObject()));
    EXPECT_EQ(banner->privateObject()->jsBuildAdURL(), "https://" + server.secureHost() + "/search/ad-script-v40.js");
    BRXSearchRequest search;
    search.query = "flowers";
    answer = adPage();
    banner->loadRequest(search.request());
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (Events { "received" }));
    std::string asked = server.last("/page");
    EXPECT_NE(asked.find("flowers"), std::string::npos) << asked;
}

} // namespace
