/*
 * Tests the banner ad request handler against a scripted local server, with virtual time and
 * injected network reachability. Before each test the fixture installs a reachability backend set
 * to Reachable, launches a headless host, starts the server and creates the device-info singleton.
 * After each test it resets the global banner manager, drops the host, runs the base teardown and
 * only then clears the backend. The helpers count hits on the ad request path, wait for the
 * handler's running ad request to end, and move virtual time. The tests cover refresh intervals
 * and the counter, statistics and display/click reports, pausing, the network coming back, failed
 * replies, release, size identifiers and the shared manager.
 */
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/ApplicationDelegate.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

namespace flag = pf::ReachabilityFlag;
// The 300x250 size key; SizesAndTheManager maps it to identifier 3.
constexpr const char* kPane = "kADBannerContentSizeIdentifier300x250";

// Keeps every ad reply it is told of.
class Recorder : public LMADBannerRequestHandler::AdDataObserver {
public:
    void adDataDidChange(LMADBannerRequestHandler&, const std::shared_ptr<LMAdBannerRequestData>& newData,
                         const std::shared_ptr<LMAdBannerRequestData>& oldData) override
    {
        // Each notification appends one (new, old) pair, so changes.size() counts notifications.
        // The old side of the first pair is null when the handler held no ad before.
        changes.emplace_back(newData, oldData);
    }
    std::vector<std::pair<std::shared_ptr<LMAdBannerRequestData>, std::shared_ptr<LMAdBannerRequestData>>> changes;
};

class LMADBannerRequestHandlerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        // Installed and set Reachable before the host launches, so requests in a test go out
        // unless the test clears the flags through setReachable.
        pf::NetworkReachability::setBackend(backend);
        backend->setFlags(flag::Reachable);
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        startServer();
        LMLDeviceInfo::sharedInstance();
    }
    void TearDown() override
    {
        // The shared manager is reset first, so handlers registered in one test are not found by
        // the next.
        LMADGlobalBannerManager::resetSharedInstance();
        host.reset();
        AdsFixture::TearDown();
        pf::NetworkReachability::setBackend(nullptr);
    }
    // Counts requests served on the ad path; tests compare a count taken before an action with one
    // taken after it.
    int adRequests() { return server.hits("/br/v3/req"); }
    // Waits until the handler's running ad request has ended.
    void settle(LMADBannerRequestHandler& handler)
    {
        // EXPECT rather than ASSERT: a request that never ends fails the test but lets the caller
        // go on.
        EXPECT_TRUE(runUntil([&] { return !handler.isRequestingForAd(); }));
    }
    // Moves virtual time on and waits for the ad request it may start.
    void tick(LMADBannerRequestHandler& handler, double seconds)
    {
        // A refresh timer that fires during the advance starts a request, and the settle waits for
        // that request to finish.
        advance(seconds);
        settle(handler);
    }
    void setReachable(bool reachable)
    {
        backend->setFlags(reachable ? flag::Reachable : 0);
        // advance(0) runs work that is already due, so the handler sees the flag change before the
        // test goes on.
        advance(0);
    }
    // fields must begin with a comma. For example, reply(",\"rt\":45") yields
    // {"c":0,"rsd":"12345678","e":"E","rt":45}.
    static std::string reply(const std::string& fields) { return "{\"c\":0,\"rsd\":\"12345678\",\"e\":\"E\"" + fields + "}"; }

    std::shared_ptr<pf::InjectedReachabilityBackend> backend = std::make_shared<pf::InjectedReachabilityBackend>();
    std::unique_ptr<pf::HeadlessHost> host;
};

// The refresh interval follows each reply with code 0 ("rt", at least 1 s); others keep it.
TEST_F(LMADBannerRequestHandlerTest, RefreshIntervals)
{
    struct Case {
        std::string body;
        double interval;
        unsigned counter;
    };
    // An rt of 0 is raised to the 1-second floor, and 45 is kept. A code-3000 reply leaves the
    // 30-second default and does not add to the counter, which stays 0.
    const Case cases[] = {
        { reply(",\"rt\":0"), 1.0, 1 },
        { reply(",\"rt\":45"), 45.0, 1 },
        { "{\"c\":3000}", 30.0, 0 },
    };
    for (const auto& c : cases) {
        auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
        server.script("/br/v3/req", c.body);
        int before = adRequests();
        handler->sendAdRequest(true); // nobody observes yet: not paused
        settle(*handler);
        ASSERT_TRUE(handler->adData()) << c.body;
        EXPECT_EQ(handler->nextRequestInterval(), c.interval) << c.body;
        EXPECT_EQ(handler->requestCounter(), c.counter) << c.body;
        EXPECT_EQ(adRequests(), before + 1);
        // The next request waits for the interval.
        tick(*handler, c.interval - 0.1);
        EXPECT_EQ(adRequests(), before + 1) << c.body;
        tick(*handler, 0.2);
        EXPECT_EQ(adRequests(), before + 2) << c.body;
        // The counter goes out with each request.
        EXPECT_EQ(lastReceived("/br/v3/req")["header"]["counter"].intValue(), int(c.counter)) << c.body;
        // Stopping with true drops this handler's timer, so it cannot fire while a later case is
        // running.
        handler->stopAdRequest(true);
    }
}

TEST_F(LMADBannerRequestHandlerTest, StatisticsOnlyForAFlagString)
{
    // Only "1ff" leads to a report. "0" and "" send none, so exactly one stat request reaches the
    // server.
    for (const char* cc : { "0", "", "1ff" }) {
        auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
        server.script("/br/v3/req", reply(std::string(",\"rt\":45,\"cc\":\"") + cc + "\""));
        handler->sendAdRequest(false);
        settle(*handler);
        // The stat request runs after the ad request ends, so the loop waits for that too.
        EXPECT_TRUE(runUntil([&] { return !handler->isRequestingForStat(); }));
    }
    pf::Value stats = received("/br/v3/stat");
    ASSERT_EQ(stats.count(), 1u);
    EXPECT_EQ(stats[0]["extra"], pf::Value("1ff"));
    EXPECT_EQ(stats[0]["c"].intValue(), 0);
}

// A location fix already running would never answer the report's own request for one: the report
// goes at once with the position known.
TEST_F(LMADBannerRequestHandlerTest, StatisticsDoNotWaitForAFixAlreadyRunning)
{
    auto tracking = LMLGlobalTracking::currentTracking();
    tracking->setShouldLocated(true);
    tracking->updateLocationWithCompletion({});
    ASSERT_TRUE(tracking->isLocating());
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    std::optional<bool> sent;
    // The callback takes the result as its first argument; the check on the next line passes once
    // it has been called.
    handler->sendStatRequest("1ff", [&](bool ok, auto) { sent = ok; });
    ASSERT_TRUE(runUntil([&] { return sent.has_value(); }));
    EXPECT_TRUE(*sent);
    EXPECT_EQ(received("/br/v3/stat").count(), 1u);
}

TEST_F(LMADBannerRequestHandlerTest, PausedWhileNobodyObserves)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    auto banner = std::make_shared<Recorder>();
    handler->registerObserverForAdData(banner);
    server.script("/br/v3/req", reply(",\"rt\":10"));
    handler->sendAdRequest(true);
    settle(*handler);
    ASSERT_EQ(banner->changes.size(), 1u);
    EXPECT_EQ(banner->changes[0].first, handler->adData());
    EXPECT_FALSE(banner->changes[0].second);

    // Removing the last observer turns on auto-pause.
    handler->unregisterObserverForAdData(banner);
    EXPECT_TRUE(handler->isAutoPauseAdRequest());
    int before = adRequests();
    // 10.1 s is past the 10-second rt from the reply.
    tick(*handler, 10.1);
    EXPECT_EQ(adRequests(), before); // refused, but the timer is set again
    EXPECT_TRUE(handler->hasRefreshTimer());
    // Registering again clears the pause. The re-armed timer's next firing, another 10.1 s on,
    // sends one request, and the observer hears a second change.
    handler->registerObserverForAdData(banner);
    EXPECT_FALSE(handler->isAutoPauseAdRequest());
    tick(*handler, 10.1);
    EXPECT_EQ(adRequests(), before + 1);
    EXPECT_EQ(banner->changes.size(), 2u);
    // Registering the same observer twice did not add a second entry.
    EXPECT_EQ(handler->observerCount(), 1u);
}

TEST_F(LMADBannerRequestHandlerTest, TheNetworkComingBackRequestsAtOnce)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    setReachable(false);
    handler->sendAdRequest(false); // refused: no network
    EXPECT_EQ(adRequests(), 0);
    // Restoring reachability by itself sends the request that was refused.
    setReachable(true);
    settle(*handler);
    EXPECT_EQ(adRequests(), 1); // without refreshing by itself
    EXPECT_TRUE(handler->adData());
    // That request came from a non-refreshing send, so no timer is armed afterwards.
    EXPECT_FALSE(handler->hasRefreshTimer());
}

// The network coming back while a reply is arriving: the request asked for is refused, and the
// running one goes on to parse its whole reply.
TEST_F(LMADBannerRequestHandlerTest, ARefusalLeavesTheRunningRequestAlone)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    // The reply arrives over 0.5 s and carries an ad record with id "slow".
    server.scriptSlow("/br/v3/req", reply(",\"rt\":45,\"d\":{\"id\":\"slow\",\"t\":1,\"ot\":11}"), 0.5);
    handler->sendAdRequest(true);
    // Waits until part of the body has arrived, so the network change falls in the middle of the
    // reply.
    ASSERT_TRUE(runUntil([&] { return handler->adBytesReceived() > 0; }));
    setReachable(false);
    setReachable(true);
    EXPECT_TRUE(handler->isRequestingForAd());
    EXPECT_GT(handler->adBytesReceived(), 0u);
    settle(*handler);
    ASSERT_TRUE(handler->adData());
    EXPECT_EQ(handler->adData()->adID, "slow");
    EXPECT_EQ(handler->nextRequestInterval(), 45);
    EXPECT_EQ(adRequests(), 1);
}

// A reply lost part-way or unreadable changes nothing; the next one parses on its own.
TEST_F(LMADBannerRequestHandlerTest, FailedRepliesKeepTheLastAd)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    handler->sendAdRequest(false);
    settle(*handler);
    auto first = handler->adData();
    ASSERT_TRUE(first);
    // Cuts the next connection before the reply is complete.
    server.dropNext("/br/v3/req");
    handler->sendAdRequest(false);
    settle(*handler);
    // A 502 status with an HTML body that cannot be parsed as a reply.
    server.script("/br/v3/req", "<html>busy</html>", 502);
    handler->sendAdRequest(false);
    settle(*handler);
    EXPECT_EQ(handler->adData(), first);
    // Failed replies leave no partial byte count behind.
    EXPECT_EQ(handler->adBytesReceived(), 0u);
    server.script("/br/v3/req", reply(",\"rt\":5"));
    handler->sendAdRequest(false);
    settle(*handler);
    ASSERT_NE(handler->adData(), first);
    EXPECT_EQ(handler->nextRequestInterval(), 5);
    // 2 counts the first and last replies; neither failed reply added to the counter.
    EXPECT_EQ(handler->requestCounter(), 2u);
}

TEST_F(LMADBannerRequestHandlerTest, DisplayAndClickReports)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    handler->sendAdRequest(false);
    settle(*handler);
    auto ad = handler->adData();
    ASSERT_TRUE(ad);

    std::optional<std::pair<bool, std::shared_ptr<LMAdBannerAckData>>> shown, second;
    handler->sendDisplayRequest(ad, [&](bool ok, auto reply) { shown.emplace(ok, reply); });
    // A second one while the first runs hears NO at once; the first goes on.
    handler->sendDisplayRequest(ad, [&](bool ok, auto reply) { second.emplace(ok, reply); });
    // The refusal callback has already run inside sendDisplayRequest.
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->first);
    EXPECT_TRUE(handler->isRequestingForDisplay());
    ASSERT_TRUE(runUntil([&] { return shown.has_value(); }));
    EXPECT_TRUE(shown->first);
    ASSERT_TRUE(shown->second);
    EXPECT_EQ(shown->second->code(), 0);
    EXPECT_EQ(received("/br/v3/shw").count(), 1u);

    // Base time in seconds. The header fields are millisecond gaps between consecutive times:
    // clicked 1.5 s after display gives 1500, loaded 1.75 - 1.5 = 0.25 s gives 250, and dismissed
    // 11.75 - 1.75 = 10 s gives 10000.
    double display = 1767225600;
    std::optional<bool> clicked;
    handler->sendClickRequest(ad, display, display + 1.5, display + 1.75, display + 11.75,
                              [&](bool ok, auto) { clicked = ok; });
    ASSERT_TRUE(runUntil([&] { return clicked.has_value(); }));
    EXPECT_TRUE(*clicked);
    pf::Value click = lastReceived("/br/v3/clk");
    EXPECT_EQ(click["header"]["loaded"].intValue(), 250);
    EXPECT_EQ(click["header"]["clicked"].intValue(), 1500);
    EXPECT_EQ(click["header"]["dismissed"].intValue(), 10000);

    // Without an ad or a network: NO at once.
    std::optional<bool> none;
    // A null ad is refused inside the call.
    handler->sendDisplayRequest(nullptr, [&](bool ok, auto) { none = ok; });
    EXPECT_EQ(none, false);
    // With the network gone, click and stat reports are refused at once, even for a valid ad.
    setReachable(false);
    none.reset();
    handler->sendClickRequest(ad, display, display, display, display, [&](bool ok, auto) { none = ok; });
    EXPECT_EQ(none, false);
    none.reset();
    handler->sendStatRequest("1ff", [&](bool ok, auto) { none = ok; });
    EXPECT_EQ(none, false);
}

// A handler let go takes its refresh timer and its connections with it.
TEST_F(LMADBannerRequestHandlerTest, AReleasedHandlerStops)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    server.script("/br/v3/req", reply(",\"rt\":2"));
    handler->sendAdRequest(true);
    settle(*handler);
    // The timer is armed from rt 2 because the request was sent with true.
    ASSERT_TRUE(handler->hasRefreshTimer());
    std::weak_ptr<LMADBannerRequestHandler> weak = handler;
    // This was the only strong reference; the weak pointer expiring shows that the timer did not
    // keep the handler alive.
    handler.reset();
    EXPECT_TRUE(weak.expired());
    int before = adRequests();
    // 5 s covers two 2-second intervals, yet no request goes out.
    advance(5);
    EXPECT_EQ(adRequests(), before);

    // Stopped with cancel: the running request goes and the handler can start again.
    auto other = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    // A slow reply keeps the request running when the stop comes.
    server.scriptSlow("/br/v3/req", reply(""), 0.3);
    other->sendAdRequest(true);
    other->stopAdRequest(true);
    EXPECT_FALSE(other->isRequestingForAd());
    EXPECT_FALSE(other->isAutoAdRequest());
    other->sendAdRequest(false);
    // After the cancel, a new send starts at once.
    EXPECT_TRUE(other->isRequestingForAd());
    settle(*other);
    EXPECT_TRUE(other->adData());
}

TEST_F(LMADBannerRequestHandlerTest, SizesAndTheManager)
{
    struct Case {
        const char* key;
        int identifier;
        pf::Size size;
        const char* title;
    };
    // The five known keys map to identifiers 1 to 5. The unknown key, and a bare "320x50" without
    // the prefix, both map to 0 and 0x0.
    const Case cases[] = {
        { "kADBannerContentSizeIdentifier320x50", 1, { 320, 50 }, "320x50" },
        { "kADBannerContentSizeIdentifier200x200", 2, { 200, 200 }, "200x200" },
        { "kADBannerContentSizeIdentifier300x250", 3, { 300, 250 }, "300x250" },
        { "kADBannerContentSizeIdentifier468x60", 4, { 468, 60 }, "468x60" },
        { "kADBannerContentSizeIdentifier728x90", 5, { 728, 90 }, "728x90" },
        { "kADBannerContentSizeIdentifierUnknow", 0, { 0, 0 }, "0x0" },
        { "320x50", 0, { 0, 0 }, "0x0" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LMADBannerRequestHandler::converContentSizeIdentifierFromString(c.key), c.identifier) << c.key;
        EXPECT_EQ(lml_banner_content_size(c.identifier), c.size) << c.key;
        EXPECT_EQ(LMADBannerRequestHandler::initWithContentSizeIdentifier(c.key)->titleForCurrentContentSizeIdentifier(), c.title);
    }
    // A handler made without a key takes the unknown key.
    EXPECT_EQ(LMADBannerRequestHandler::init()->contentSizeIdentifier(), "kADBannerContentSizeIdentifierUnknow");

    auto& manager = LMADGlobalBannerManager::sharedGlobalRequestManager();
    auto pane = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    auto again = LMADBannerRequestHandler::initWithContentSizeIdentifier(kPane);
    auto bar = LMADBannerRequestHandler::initWithContentSizeIdentifier("kADBannerContentSizeIdentifier320x50");
    manager.addRequest(pane);
    manager.addRequest(bar);
    manager.addRequest(again); // replaces the first of its size
    EXPECT_EQ(manager.count(), 2u);
    EXPECT_EQ(manager.requestForContentSizeIdentifier(kPane), again);
    // Matched by identifier, so the replaced handler still counts as present.
    EXPECT_TRUE(manager.hasRequest(pane)); // by its identifier
    manager.removeRequest(bar);
    EXPECT_FALSE(manager.hasRequestForContentSizeIdentifier("kADBannerContentSizeIdentifier320x50"));
    // Only the 300x250 key remains after the 320x50 handler is removed.
    EXPECT_EQ(manager.allContentSizeIdentifiers(), std::vector<std::string> { kPane });
    EXPECT_EQ(manager.allRequests().size(), 1u);
}

} // namespace
} // namespace tk::test
