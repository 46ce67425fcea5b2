/*
 * Tests the mediation manager's walk through a reply's ad networks. Adapters are registered under
 * test names and deliver, report no ad, fail, or stay silent; any answer comes half a second of
 * virtual time after the adapter is asked. A glue delegate records every callback as a string and
 * keeps slot statistics, which feed the exit codes and durations into the pings. The fixture
 * starts a fake ad server that takes the impression, click and no-fill pings, and switches the
 * clock to virtual time. Tests move that time forward by spinning the run loop until an event or a
 * ping count is seen. The custom-event tests also register classes by name and capture the kit's
 * log messages.
 */
#include "../BannerRunLoop.h"
#include "../BannerTestHome.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "bannerads/mediation/BRXMAdapterCustomEvents.h"
#include "bannerads/mediation/BRXMAdapterRegistry.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/View.h"
#include "tests/support/FakeAdServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

// Parses JSON text with the kit's reader. It is used both for config replies and for the fake
// server's record of its last hit, whose "query" field the tests search.
pf::Value json(const std::string& text) { return *BRXMacros::readJsonIntoDictionary(text); }

// How a test network answers: after `after` seconds of (virtual) time, or never.
enum class Answer { Deliver, NoAd, Fail, Silent };

// Each registered name has one log, captured by its factory, so every adapter made under that name
// shares it: how many times it was asked, the last banner size, and whether it was told to stop.
struct NetworkLog {
    int asked = 0;
    std::optional<BRXAdSize> size;
    bool stopped = false;
};

// "Nowhere" is never registered, so the walk skips it with exit code 4. NoAd answers with the
// kit's request error and gives code 1. Fails answers with an error of another domain and gives
// code 2. Silent never answers and ends at the 2.5 s time-out with code 3. Delivers gives code 0.
class TestAdapter : public BRXMAdNetworkAdapter {
public:
    TestAdapter(Answer answer, std::shared_ptr<NetworkLog> log) : answer_(answer), log_(std::move(log)) { }
    void getBannerWithSize(BRXAdSize size) override
    {
        ++log_->asked;
        log_->size = size;
        if (answer_ == Answer::Silent)
            return;
        // Only a weak reference is held, so a connector that is let go before the half second
        // passes (time-out, cancel, a later walk) hears nothing.
        std::weak_ptr<BRXMAdNetworkConnector> weak = connector();
        // The request is keyed on this adapter so that the destructor can cancel it; the lambda
        // captures this.
        pf::DelayedPerform::performAfterDelay(this, "answer", 0.5, [this, weak] {
            auto c = weak.lock();
            if (!c)
                return;
            if (answer_ == Answer::Deliver)
                c->adapter_didReceiveAdView(*this, view_);
            else if (answer_ == Answer::NoAd)
                c->adapter_didFailAd(*this, BRXRequestError::errorWithCode(1));
            else
                c->adapter_didFailAd(*this, pf::Error::make("other", 1, "broken"));
        });
    }
    // Interstitials are answered at once, inside the call, and only by Deliver; every other answer
    // leaves the interstitial unanswered.
    void getInterstitial() override
    {
        ++log_->asked;
        if (auto c = connector(); c && answer_ == Answer::Deliver)
            c->adapter_didReceiveInterstitial(*this, std::make_shared<int>(7));
    }
    void stopBeingDelegate() override { log_->stopped = true; }
    // Cancels a pending answer so its lambda never runs on a destroyed adapter.
    ~TestAdapter() override { pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this); }
    // Exposes the connector so tests can play the network's own later reports (clicks, refreshes,
    // modals).
    std::shared_ptr<BRXMAdNetworkConnector> reportTo() const { return connector(); }
    // The same view goes out on every delivery, so a refresh hands back the identical view.
    std::shared_ptr<pf::View> view_ = std::make_shared<pf::View>();

private:
    Answer answer_;
    std::shared_ptr<NetworkLog> log_;
};

// Stands in for the engine's glue: slot statistics for the timings, and a record of the calls.
class TestGlue : public BRXMDelegate {
public:
    void brxmDidReceiveAd(const std::shared_ptr<pf::View>& view) override { events.push_back("ad"), lastView = view; }
    void brxmDidReceiveInterstitial(const BRXMNetworkInterstitial&) override { events.push_back("interstitial"); }
    void brxmDidFailToReceiveAdWithError(const pf::Error& error) override { events.push_back("fail " + std::to_string(error.code)); }
    void brxmWillPresentFullScreenModal() override { events.push_back("will present"); }
    void brxmDidDismissFullScreenModal() override { events.push_back("did dismiss"); }
    void brxmDidLetGoOfFullScreenAds(int count) override { events.push_back("let go " + std::to_string(count)); }
    void brxmWillLeaveApplication() override { events.push_back("will leave"); }
    void brxmWillPresentInterstitial() override { events.push_back("will present interstitial"); }
    void brxmWillDismissInterstitial() override { events.push_back("will dismiss interstitial"); }
    void brxmDidDismissInterstitial() override { events.push_back("did dismiss interstitial"); }
    std::optional<BRXLocation> userLocation() override { return location; }
    // Hands out the extras only when their class name matches the one asked for, and null
    // otherwise.
    std::shared_ptr<BRXAdNetworkExtras> networkExtrasFor(const std::string& name) override { return extras && extras->className() == name ? extras : nullptr; }
    void startTimingAdapter() override { stats.startTimingAdapter(); }
    void resetTimingAdapters() override { stats.resetTimingAdapters(); }
    // Feeds the slot statistics, which build the aec and adt ping parameters, and appends to a
    // plain string. For example, codes 4 then 1 give "4,1".
    void endTimingAdapterWithExitCode(unsigned code) override
    {
        stats.endTimingAdapterWithExitCode(code);
        exitCodes += (exitCodes.empty() ? "" : ",") + std::to_string(code);
    }
    std::optional<std::string> adapterDurationsParameter() override { return stats.adapterDurationsParameter(); }
    std::optional<std::string> adapterExitCodesParameter() override { return stats.adapterExitCodesParameter(); }

    BRXSlotStatistics stats;
    std::vector<std::string> events;
    std::string exitCodes; // every code recorded, across resets
    std::shared_ptr<pf::View> lastView;
    std::optional<BRXLocation> location;
    std::shared_ptr<BRXAdNetworkExtras> extras;
};

class BRXMAdManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        home = std::make_unique<BannerTestHome>(std::map<std::string, std::string> { { "bannerMediationPingHost", server.host() } });
        // Under virtual time, the 0.5 s answers and the 2.5 s time-out come only as spinUntil
        // advances the clock.
        pf::Clock::useVirtualTime();
        for (const auto& entry : { std::pair { "Delivers", Answer::Deliver }, { "NoAd", Answer::NoAd }, { "Fails", Answer::Fail }, { "Silent", Answer::Silent } }) {
            const auto name = entry.first;
            const auto answer = entry.second;
            // The same log goes into the map and into the factory's capture, so tests read what
            // the adapters recorded.
            auto log = logs[name] = std::make_shared<NetworkLog>();
            BRXMAdapterRegistry::registerAdapter(name, [answer, log] { return std::make_shared<TestAdapter>(answer, log); });
        }
        // The manager member is built with the fixture; only its delegate is set here.
        manager->setDelegate(glue);
    }
    void TearDown() override
    {
        // Runs before the manager is dropped and the adapters are unregistered, so that pings
        // still in flight can finish.
        EXPECT_TRUE(runUntilPingsEnd()) << "a ping that never ended";
        manager.reset();
        for (const auto& [name, log] : logs)
            BRXMAdapterRegistry::unregisterAdapter(name);
        // Restores the real clock for any test that runs after this fixture.
        pf::Clock::useRealTime();
    }
    // Builds a reply with qdata "q&1" and a 2500 ms network time-out. The networks argument is a
    // comma-joined list of entries, and an empty one gives an empty array. An extra must start
    // with a comma, since it is appended inside "settings".
    std::shared_ptr<const BRXMConfig> config(const std::string& networks, const std::string& extra = "")
    {
        pf::Error error;
        auto parsed = BRXMConfig::initWithAppKey_configDict_errorReturn("unit/1",
            json("{\"qdata\":\"q&1\",\"settings\":{\"ad_network_timeout_millis\":2500" + extra + "},\"ad_networks\":[" + networks + "]}"), &error);
        EXPECT_TRUE(parsed) << error.localizedDescription();
        return std::make_shared<const BRXMConfig>(*parsed);
    }
    // One entry with a single adapter name; the data defaults to the JSON string "pub", and the
    // allocation id is "a " followed by the id.
    static std::string network(const std::string& id, const std::string& adapter, const std::string& data = "\"pub\"")
    {
        return "{\"id\":\"" + id + "\",\"adapters\":[\"" + adapter + "\"],\"data\":" + data + ",\"allocation_id\":\"a " + id + "\"}";
    }
    // Runs the loop without blocking, moving virtual time on by `step` each pass (so the networks'
    // answers and time-outs come), until the condition holds; at most 20 s of real time.
    static bool spinUntil(const std::function<bool()>& condition, double step)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // Time is advanced before each pass, so a step of 0.05 reaches a 0.5 s answer in 10
            // passes and the 2.5 s time-out in 50.
            pf::Clock::advance(step);
            // A zero time-out makes each pass non-blocking.
            pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, false);
        }
        return true;
    }
    // Pings run on real sockets: time moves slowly while they do.
    bool waitForHits(const std::string& path, int count)
    {
        // A tiny step keeps virtual time nearly still while the real sockets finish. The tracker
        // collection must be empty and the hit count exact, so an extra ping fails the wait too.
        return spinUntil([&] { return BRXClickTrackerCollection::sharedInstance()->count() == 0 && server.hits(path) == count; }, 0.0001);
    }
    bool waitForEvent(const std::string& event)
    {
        return spinUntil([&] { return std::find(glue->events.begin(), glue->events.end(), event) != glue->events.end(); }, 0.05);
    }

    tk::test::FakeAdServer server;
    std::unique_ptr<BannerTestHome> home;
    std::map<std::string, std::shared_ptr<NetworkLog>> logs;
    std::shared_ptr<TestGlue> glue = std::make_shared<TestGlue>();
    std::shared_ptr<BRXMAdManager> manager = std::make_shared<BRXMAdManager>();
};

TEST_F(BRXMAdManagerTest, WalksTheNetworksInOrderWithExitCodesAndPingsTheImpression)
{
    manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner),
        config(network("n0", "Nowhere") + "," + network("n1", "NoAd") + "," + network("n2", "Fails") + "," + network("n3", "Silent") + ","
            + network("n4", "Delivers")));
    // n0 is skipped at once and n1 has been asked but has not yet answered, so a request is in
    // progress.
    EXPECT_TRUE(manager->isRequesting());
    ASSERT_TRUE(waitForEvent("ad"));
    // Codes follow the order of the reply: the unregistered n0, then NoAd, Fails, the silent
    // time-out, and the delivery.
    EXPECT_EQ(glue->exitCodes, "4,1,2,3,0");
    EXPECT_EQ(manager->receivedConnector()->networkConfig().nid(), "n4");
    EXPECT_FALSE(manager->isRequesting());
    EXPECT_FALSE(manager->hasTimeoutTimer());
    EXPECT_TRUE(logs["Silent"]->stopped); // the timed-out network was told to stop
    // The banner size given to the walk reaches the adapter unchanged.
    EXPECT_TRUE(BRXAdSizeEqualToSize(*logs["Delivers"]->size, kBRXAdSizeBanner));

    ASSERT_TRUE(waitForHits("/imp", 1));
    pf::Value last = json(server.last("/imp"));
    std::string query = last["query"].string();
    // The app key and qdata come URL-encoded ("/" as %2F, "&" as %26), followed by the id of the
    // network that delivered.
    EXPECT_NE(query.find("ad_loc=unit%2F1&qdata=q%261&ad_network_id=n4&"), std::string::npos) << query;
    // nr=0 marks the first receipt; the click test sees nr=1 for a refresh.
    EXPECT_NE(query.find("&nr=0&"), std::string::npos) << query;
    EXPECT_NE(query.find("&aec=4%2C1%2C2%2C3%2C0"), std::string::npos) << query;
    // Durations: none for the skipped network, half a second for the answers, the time-out for the silent one.
    auto adt = query.find("adt=");
    ASSERT_NE(adt, std::string::npos);
    std::string durations = query.substr(adt + 4, query.find('&', adt) - adt - 4);
    // The skipped network took no time, so the list starts with 0.
    EXPECT_EQ(durations.substr(0, 4), "0%2C") << durations;
    // A value beginning with 25 stands for the silent network's 2.5 s time-out.
    EXPECT_NE(durations.find("%2C25"), std::string::npos) << durations;
    // A delivered walk sends no no-fill ping.
    EXPECT_EQ(server.hits("/nofill"), 0);
}

TEST_F(BRXMAdManagerTest, NoNetworkDeliversSendsNoFillAndErrorNineAndALaterWalkStartsAgain)
{
    struct Case {
        std::string networks;
        std::string codes;
    };
    // The cases are an empty list, only unregistered adapters, and networks that answer badly.
    // Each must end in error 9 with the listed codes.
    const Case cases[] = {
        { "", "" },
        { network("a", "Nowhere") + "," + network("b", "Also missing"), "4,4" },
        { network("a", "NoAd") + "," + network("b", "Fails"), "1,2" },
    };
    // The server's hit counts carry over between cases, so the expected number of no-fill pings
    // grows by one each time.
    int expected = 0;
    for (const Case& c : cases) {
        // The same manager walks again, so the records from the last case are cleared first.
        glue->events.clear();
        glue->exitCodes.clear();
        manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(c.networks));
        ASSERT_TRUE(waitForEvent("fail 9")) << c.networks;
        EXPECT_EQ(glue->exitCodes, c.codes);
        EXPECT_FALSE(manager->isRequesting());
        ASSERT_TRUE(waitForHits("/nofill", ++expected));
        std::string query = json(server.last("/nofill"))["query"].string();
        // With no networks the query holds "&aec=&adt=", and the parameter is still sent, empty.
        EXPECT_NE(query.find("&aec=" + pf::replacingOccurrences(c.codes, ",", "%2C") + "&adt="), std::string::npos) << query;
    }
}

TEST_F(BRXMAdManagerTest, ClicksPingOncePerReceivedNetworkAndAFailureAfterAnAdKeepsIt)
{
    // Both networks use Delivers, so the second is asked only if the first fails to deliver.
    manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(network("n1", "Delivers") + "," + network("n2", "Delivers")));
    ASSERT_TRUE(waitForEvent("ad"));
    auto connector = manager->receivedConnector();
    // The cast holds because only TestAdapter is registered under "Delivers".
    auto adapter = std::static_pointer_cast<TestAdapter>(connector->adapter());
    adapter->reportTo()->adapter_clickDidOccurInBanner(*adapter, adapter->view_);
    adapter->reportTo()->adapterWillPresentFullScreenModal(*adapter);
    adapter->reportTo()->adapterWillLeaveApplication(*adapter);
    ASSERT_TRUE(waitForHits("/clk", 1));
    EXPECT_NE(json(server.last("/clk"))["query"].string().find("ad_network_id=n1"), std::string::npos);

    // The network refreshes on its own (an impression with nr=1), then fails: the shown ad stays.
    adapter->reportTo()->adapter_didReceiveAdView(*adapter, adapter->view_);
    ASSERT_TRUE(waitForHits("/imp", 2));
    EXPECT_NE(json(server.last("/imp"))["query"].string().find("&nr=1&"), std::string::npos);
    glue->events.clear();
    // A failure after delivery keeps the received connector. It sends no fail event, asks no
    // further network, and sends no no-fill ping.
    adapter->reportTo()->adapter_didFailAd(*adapter, pf::Error::make("other", 5, "gone"));
    EXPECT_EQ(manager->receivedConnector(), connector);
    EXPECT_TRUE(glue->events.empty());
    EXPECT_EQ(logs["Delivers"]->asked, 1); // the second network was never asked
    EXPECT_EQ(server.hits("/clk"), 1);
    EXPECT_EQ(server.hits("/nofill"), 0);
}

// Whichever way the manager lets go of a connector while its network has full-screen ads up (two
// shown, one taken down), that connector tells the delegate how many it leaves up, once; from then
// on the network's reports reach no one. A connector the manager keeps tells nothing.
TEST_F(BRXMAdManagerTest, AConnectorLetGoWithFullScreenAdsUpTellsHowMany)
{
    using Events = std::vector<std::string>;
    struct Case {
        const char* what;
        const char* network;
        bool interstitial;
        std::function<void()> letGo;
        bool kept;
    };
    const Case cases[] = {
        { "a later walk's network delivers", "Delivers", false,
          [&] {
              manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(network("n2", "Delivers")));
              ASSERT_TRUE(waitForEvent("ad"));
          },
          false },
        { "a later walk's interstitial comes", "Delivers", true,
          [&] {
              manager->mediateForAdType_config(BRXAdType::interstitialAdType(), config(network("n2", "Delivers")));
              ASSERT_TRUE(waitForEvent("interstitial"));
          },
          false },
        { "it times out", "Silent", false, [&] { ASSERT_TRUE(waitForEvent("fail 9")); }, false },
        { "it fails", "Fails", false, [&] { ASSERT_TRUE(waitForEvent("fail 9")); }, false },
        { "the manager is cancelled", "Delivers", false, [&] { manager->cancel(); }, false },
        { "the manager's delegate is cleared", "Delivers", false, [&] { manager->setDelegate({}); }, false },
        { "the manager goes", "Delivers", false, [&] { manager.reset(); }, false },
        { "a later walk finds no ad", "Delivers", false,
          [&] {
              manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(network("n2", "NoAd")));
              ASSERT_TRUE(waitForEvent("fail 9"));
          },
          true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh manager, since one case drops the manager altogether.
        manager = std::make_shared<BRXMAdManager>();
        manager->setDelegate(glue);
        manager->mediateForAdType_config(c.interstitial ? BRXAdType::interstitialAdType() : BRXAdType(kBRXAdSizeBanner), config(network("n1", c.network)));
        // A delivering network is waited for, which makes its connector the received one. Silent
        // and Fails have not answered yet right after the call, so theirs is still the requesting
        // connector.
        bool delivers = std::string(c.network) == "Delivers";
        if (delivers) {
            ASSERT_TRUE(waitForEvent(c.interstitial ? "interstitial" : "ad"));
        }
        auto connector = delivers ? manager->receivedConnector() : manager->requestingConnector();
        ASSERT_TRUE(connector);
        auto adapter = connector->adapter();
        // Two shows and one dismissal leave one full-screen ad up, hence "let go 1".
        auto putUp = [&] { c.interstitial ? connector->adapterWillPresentInterstitial(*adapter) : connector->adapterWillPresentFullScreenModal(*adapter); };
        auto takeDown = [&] { c.interstitial ? connector->adapterDidDismissInterstitial(*adapter) : connector->adapterDidDismissFullScreenModal(*adapter); };
        putUp();
        putUp();
        takeDown();
        glue->events.clear();
        c.letGo();
        Events letGo;
        // Only the "let go" events count here; a later walk also adds its own "ad", "interstitial"
        // or "fail" events.
        std::copy_if(glue->events.begin(), glue->events.end(), std::back_inserter(letGo), [](const std::string& e) { return e.rfind("let go", 0) == 0; });
        EXPECT_EQ(letGo, c.kept ? Events {} : Events { "let go 1" });
        glue->events.clear();
        takeDown();
        // After being let go, the connector's dismissal reaches no one. A kept connector, whose ad
        // stays when a later walk finds none, still passes it on.
        EXPECT_EQ(glue->events, c.kept ? Events { c.interstitial ? "did dismiss interstitial" : "did dismiss" } : Events {}) << "heard only while kept";
    }
}

TEST_F(BRXMAdManagerTest, ACancelledManagerIsNoLongerRequesting)
{
    manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(network("n1", "Silent")));
    ASSERT_TRUE(manager->isRequesting());
    // Cancelling stops the silent adapter and drops the time-out timer at once, without waiting
    // for virtual time.
    manager->cancel();
    EXPECT_FALSE(manager->isRequesting());
    EXPECT_FALSE(manager->hasTimeoutTimer());
    EXPECT_TRUE(logs["Silent"]->stopped);
    // The next response is walked instead of waiting for the cancelled one.
    manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(network("n2", "Delivers")));
    ASSERT_TRUE(waitForEvent("ad"));
    // The cancelled silent network is not asked again by the new walk.
    EXPECT_EQ(logs["Silent"]->asked, 1);
}

TEST_F(BRXMAdManagerTest, AnInvalidBannerSizeAsksNothingAndTheWalkMovesOnAtTheTimeOut)
{
    // No adapter is asked for an invalid banner size, yet the walk still waits out the 2.5 s
    // time-out before moving on.
    manager->mediateForAdType_config(BRXAdType(kBRXAdSizeInvalid), config(network("n1", "Delivers")));
    EXPECT_EQ(logs["Delivers"]->asked, 0);
    ASSERT_TRUE(waitForEvent("fail 9"));
    // The unasked network ends with the time-out code 3.
    EXPECT_EQ(glue->exitCodes, "3");
}

TEST_F(BRXMAdManagerTest, InterstitialsReportWillDismissBeforeDidDismissAndPingOnPresent)
{
    // The interstitial arrives inside getInterstitial, so the walk ends without virtual time
    // passing.
    manager->mediateForAdType_config(BRXAdType::interstitialAdType(), config(network("n1", "Delivers")));
    ASSERT_TRUE(waitForEvent("interstitial"));
    EXPECT_FALSE(manager->requestingConnector());
    auto adapter = std::static_pointer_cast<TestAdapter>(manager->receivedConnector()->adapter());
    auto connector = adapter->reportTo();
    connector->adapterWillPresentInterstitial(*adapter);
    connector->adapter_clickDidOccurInBanner(*adapter, nullptr); // interstitials send no click ping
    // The connector sends the will-dismiss report before passing on did-dismiss.
    connector->adapterDidDismissInterstitial(*adapter);
    EXPECT_EQ(glue->events,
        (std::vector<std::string> { "interstitial", "will present interstitial", "will dismiss interstitial", "did dismiss interstitial" }));
    // Exactly one impression ping is sent, and the click above sends none.
    ASSERT_TRUE(waitForHits("/imp", 1));
    EXPECT_EQ(server.hits("/clk"), 0);
}

TEST_F(BRXMAdManagerTest, ConnectorsShareTheLocationOnlyWhenTheNetworkAllowsIt)
{
    glue->location = BRXLocation::initWithLatitude_longitude_accuracy(52.5f, 13.4f, 30);
    struct Case {
        std::string data;
        bool share;
    };
    // Only the string "1" in mx_share_location shares the location; the number 1, "0" and a
    // missing key do not. The key is taken out of the credentials in every case.
    const Case cases[] = {
        { "{\"pubid\":\"p\",\"mx_share_location\":\"1\"}", true },
        { "{\"pubid\":\"p\",\"mx_share_location\":\"0\"}", false },
        { "{\"pubid\":\"p\",\"mx_share_location\":1}", false },
        { "{\"pubid\":\"p\"}", false },
    };
    for (const Case& c : cases) {
        // A silent network keeps its connector requesting, so it can be inspected; the cancel at
        // the end of each case lets the next walk start fresh.
        manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner), config(network("n", "Silent", c.data)));
        auto connector = manager->requestingConnector();
        ASSERT_TRUE(connector);
        EXPECT_EQ(connector->credentials(), pf::Value::makeDictionary({ { "pubid", "p" } }).dictionary()) << c.data;
        EXPECT_EQ(connector->publisherId(), "p");
        EXPECT_EQ(connector->userHasLocation(), c.share) << c.data;
        // When not shared, the latitude and accuracy read as zero rather than the glue's values.
        EXPECT_FLOAT_EQ(connector->userLatitude(), c.share ? 52.5f : 0) << c.data;
        EXPECT_FLOAT_EQ(connector->userLocationAccuracyInMeters(), c.share ? 30 : 0) << c.data;
        EXPECT_EQ(connector->userLocationDescription().has_value(), c.share) << c.data;
        manager->cancel();
    }
}

// ---- Custom events

struct EventLog {
    std::optional<std::string> parameter, label;
    std::shared_ptr<BRXCustomEventRequest> request;
};

// Delivers a new view at once through its delegate, if one is set, after recording what it was
// asked with.
class TestBannerEvent : public BRXCustomEventBanner {
public:
    explicit TestBannerEvent(std::shared_ptr<EventLog> log) : log_(std::move(log)) { }
    void requestBannerAd_parameter_label_request(BRXAdSize, const std::optional<std::string>& parameter, const std::optional<std::string>& label,
        const std::shared_ptr<BRXCustomEventRequest>& request) override
    {
        log_->parameter = parameter;
        log_->label = label;
        log_->request = request;
        if (auto d = delegate())
            d->customEventBanner_didReceiveAd(*this, std::make_shared<pf::View>());
    }

private:
    std::shared_ptr<EventLog> log_;
};

// A registered custom event that is not a banner event.
class NotABanner : public BRXCustomEvent { };

TEST_F(BRXMAdManagerTest, CustomEventsRunOnlyRegisteredConformingClasses)
{
    auto log = std::make_shared<EventLog>();
    BRXMAdapterRegistry::registerCustomEvent("MyBanner", [log] { return std::make_shared<TestBannerEvent>(log); });
    BRXMAdapterRegistry::registerCustomEvent("MyOther", [] { return std::make_shared<NotABanner>(); });
    std::vector<std::string> messages;
    // Captures the kit's log messages so the test can check why each custom event was refused.
    struct Checker : BRXLogChecker {
        std::vector<std::string>* out;
        void message(const std::string& text) override { out->push_back(text); }
    };
    auto checker = std::make_shared<Checker>();
    checker->out = &messages;
    BRXMacros::setLogChecker(checker);

    auto extras = std::make_shared<BRXCustomEventExtras>();
    extras->setExtras_forLabel(pf::Value::makeDictionary({ { "color", "red" } }).dictionary(), "lbl");
    extras->setExtras_forLabel(pf::Dictionary {}, ""); // refused: no label
    EXPECT_EQ(extras->allExtras().size(), 1u);
    // Handed out by the glue only when the extras' class name matches the one the manager asks
    // for.
    glue->extras = extras;


    auto entry = [](const std::string& id, const std::string& data) { return network(id, "BRXMAdapterCustomEvents", data); };
    // The entries give no class_name, an unregistered name, a class that is not a banner, and a
    // working banner with a parameter and label. Only the last delivers.
    manager->mediateForAdType_config(BRXAdType(kBRXAdSizeBanner),
        config(entry("none", "{}") + "," + entry("unknown", "{\"class_name\":\"std::system\"}") + "," + entry("other", "{\"class_name\":\"MyOther\"}") + ","
            + entry("mine", "{\"class_name\":\"MyBanner\",\"parameter\":\"p=1\",\"label\":\"lbl\"}")));
    ASSERT_TRUE(waitForEvent("ad"));
    EXPECT_EQ(glue->exitCodes, "2,2,2,0"); // "ad_mediation" errors are not the kit's no-ad error
    EXPECT_EQ(log->parameter, "p=1");
    EXPECT_EQ(log->label, "lbl");
    ASSERT_TRUE(log->request);
    // The request's additional parameters are the extras stored under the entry's label "lbl".
    EXPECT_EQ(log->request->additionalParameters(), pf::Value::makeDictionary({ { "color", "red" } }).dictionary());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Cannot find Custom Event class named std::system."), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Custom Event class MyOther does not conform to the BRXCustomEventBanner protocol."),
        messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Must specify a label for extras."), messages.end());
    // Cleared here, because TearDown only unregisters the network adapters kept in logs.
    BRXMacros::setLogChecker({});
    BRXMAdapterRegistry::unregisterCustomEvent("MyBanner");
    BRXMAdapterRegistry::unregisterCustomEvent("MyOther");
}

TEST(BRXMAdapterCustomEvents, ReportsAMissingClassNameAsAnAdMediationError)
{
    // A bare connector with empty credentials, so the custom-event adapter finds no class_name; it
    // only records an interstitial failure.
    struct Connector : BRXMAdNetworkConnector {
        pf::Dictionary creds;
        std::optional<pf::Error> failure;
        std::optional<std::string> publisherId() const override { return std::nullopt; }
        const pf::Dictionary& credentials() const override { return creds; }
        bool testMode() const override { return false; }
        std::shared_ptr<BRXAdNetworkExtras> networkExtras() const override { return nullptr; }
        std::shared_ptr<pf::ViewController> viewControllerForPresentingModalView() const override { return nullptr; }
        int userGender() const override { return 0; }
        std::optional<pf::Date> userBirthday() const override { return std::nullopt; }
        bool userHasLocation() const override { return false; }
        double userLatitude() const override { return 0; }
        double userLongitude() const override { return 0; }
        double userLocationAccuracyInMeters() const override { return 0; }
        std::optional<std::string> userLocationDescription() const override { return std::nullopt; }
        std::optional<std::vector<std::string>> userKeywords() const override { return std::nullopt; }
        void adapter_didFailInterstitial(BRXMAdNetworkAdapter&, const pf::Error& e) override { failure = e; }
    };
    auto connector = std::make_shared<Connector>();
    auto adapter = std::make_shared<BRXMAdapterCustomEvents>();
    adapter->initWithBRXMAdNetworkConnector(connector);
    // The failure is reported inside the call, so it can be checked right after.
    adapter->getInterstitial();
    ASSERT_TRUE(connector->failure);
    EXPECT_EQ(connector->failure->domain, "ad_mediation");
    EXPECT_EQ(connector->failure->code, 1);
    EXPECT_EQ(connector->failure->localizedDescription(), "No class name for the Custom Event.");
}

} // namespace
