/*
 * Tests the statistics attached to ad requests: single timings on the virtual clock, the saved
 * key-value store, the process-wide shared figures and the per-slot figures, and the parsing of
 * the SDK's web action URLs. Before each test the fixture pins the clock to 1.8e9 and resets the
 * signal collector. Afterwards it releases the shared statistics, so counts and the sequence
 * number start over. parameters() changes state as it reports: the shared object takes a sequence
 * number on each call, and the slot object reports each figure only once, so the order of calls in
 * these tests matters.
 */
#include "BannerTestHome.h"
#include "bannerads/BRXNotification.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Parses a literal URL. The text must be valid, because the optional is dereferenced.
pf::URL url(const char* text) { return *pf::URL::URLWithString(text); }

class BRXStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pf::Clock::useVirtualTime(1.8e9);
        brx_signal_reset_for_testing();
    }
    void TearDown() override
    {
        BRXSharedStatistics::releaseSharedStatistics();
        brx_signal_reset_for_testing();
        pf::Clock::useRealTime();
    }
    BannerTestHome home { std::map<std::string, std::string> {} };
};

TEST_F(BRXStatisticsTest, TimingsMeasureOnTheMonotonicClock)
{
    struct Case {
        bool explicitEnd;
        bool ended;
        std::uint64_t expected;
    };
    // Each row gives explicitEnd, whether end() is called, and the expected milliseconds. With
    // explicitEnd set, a timing that was never ended reads 0; without it, a running timing reads
    // the time so far. In both cases 1.5 s gives 1500.
    const Case cases[] = { { false, true, 1500 }, { true, true, 1500 }, { false, false, 1500 }, { true, false, 0 } };
    for (const Case& c : cases) {
        BRXTiming t("x");
        t.setExplicitEnd(c.explicitEnd);
        EXPECT_EQ(t.elapsedMilliseconds(), 0u);
        t.start();
        EXPECT_TRUE(t.isActive());
        pf::Clock::advance(1.5);
        if (c.ended)
            t.end();
        EXPECT_EQ(t.elapsedMilliseconds(), c.expected) << c.explicitEnd << c.ended;
        t.reset();
        EXPECT_EQ(t.elapsedMilliseconds(), 0u);
    }
    BRXTiming t("y");
    t.setValue_forKey(std::nullopt, "k");
    // Setting nullopt leaves userData null.
    EXPECT_EQ(t.dictionaryRepresentation()["userData"], pf::Value());
    t.setValue_forKey(pf::Value("v"), "k");
    // The dictionary form round-trips user values. A dictionary holding only "start", or a missing
    // category, yields no timing.
    auto copy = BRXTiming::initWithDictionaryRepresentation(t.dictionaryRepresentation());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->valueForKey("k").string(), "v");
    EXPECT_FALSE(BRXTiming::initWithDictionaryRepresentation(pf::Value::makeDictionary({ { "start", 1 } })));
    EXPECT_FALSE(BRXTiming::initWithCategory(std::nullopt));
}

TEST_F(BRXStatisticsTest, StoresKeepTypedValuesAndSaveAllButTransientOnes)
{
    {
        // Keys given to the constructor are transient: they are kept in memory but not saved.
        BRXStatisticsCore core({ "t" });
        core.setIdentifier("slot1");
        core.setString_forKey(pf::Value(5), "s"); // wrong kind: dropped
        core.setString_forKey(pf::Value("x"), "s");
        // addValue_numberForKey returns the running total: 2, then 2 + 3 = 5.
        EXPECT_EQ(core.addValue_numberForKey(2, "n"), 2);
        EXPECT_EQ(core.addValue_numberForKey(3, "n"), 5);
        core.appendValue_arrayForKey(pf::Value("a"), "list");
        core.appendValue_arrayForKey(pf::Value("b"), "list");
        core.appendValue_arrayForKey(pf::Value("c"), "s"); // not an array: unchanged
        core.setNumber_forKey(1, "t");
        pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kApplicationWillTerminateNotification, nullptr);
    }
    // A second store given the same identifier reads back what the first saved under "slot1".
    BRXStatisticsCore again({ "t" });
    // "t" is set before the identifier and is expected to be gone once setIdentifier loads the
    // saved values.
    again.setNumber_forKey(9, "t");
    again.setIdentifier("slot1");
    EXPECT_EQ(again.objectForKey("s").string(), "x");
    EXPECT_EQ(again.objectForKey("n").int64Value(), 5);
    EXPECT_EQ(again.objectForKey("list"), pf::Value::makeArray({ "a", "b" }));
    EXPECT_FALSE(again.contains("t")); // transient: dropped on load
    BRXStatisticsCore unnamed;
    unnamed.setNumber_forKey(1, "z");
    unnamed.synchronize(); // no identifier: nothing saved
    // Neither a save nor a key with an empty identifier suffix may appear.
    EXPECT_FALSE(pf::UserDefaults::standardUserDefaults()->dictionaryRepresentation().contains("banrix_stats_"));
}

TEST_F(BRXStatisticsTest, SharedFiguresCountRequestsAndShareOneSequence)
{
    BRXSharedStatistics& shared = BRXSharedStatistics::sharedInstance();
    shared.incrementAdRequestCount();
    shared.startTimingNamed_withExplicitEnd("ptime", false);
    pf::Clock::advance(2);
    // The first parameters() call takes sequence number 1 and reports ptime as 2000 for the 2
    // seconds the timing has run without an explicit end.
    pf::Dictionary p = *shared.parameters();
    // preqs is expected to read 0 here even after incrementAdRequestCount.
    EXPECT_EQ(p.get("preqs").int64Value(), 0);
    EXPECT_EQ(p.get("seq_num").string(), "1");
    EXPECT_EQ(p.get("ptime").string(), "2000");
    EXPECT_EQ(p.get("session_id").string(), shared.sessionIdAsString());
    EXPECT_FALSE(p.contains("oar"));
    EXPECT_EQ(shared.incrementAndReturnSequenceNumberAsString(), "2"); // a ping takes the next number
    shared.incrementParameterCount("oar");
    p = *shared.parameters();
    EXPECT_EQ(p.get("seq_num").string(), "3");
    EXPECT_EQ(p.get("oar").int64Value(), 1);
    // Key order: session_id, seq_num, the timing, the counter, and preqs last.
    EXPECT_EQ(p.keys(), (std::vector<std::string> { "session_id", "seq_num", "ptime", "oar", "preqs" }));
}

TEST_F(BRXStatisticsTest, SlotFiguresAreReportedOnce)
{
    BRXSlotStatistics slot;
    slot.setIdentifier("unit-a");
    slot.startTimingNamed_withExplicitEnd("prl", true);
    slot.startTimingNamed_withExplicitEnd("prnl", true);
    slot.startTimingNamed_withExplicitEnd("plpl", true); // started, never ended: nothing
    pf::Clock::advance(0.25);
    slot.endTimingNamed("prl");
    slot.endTimingNamed("prnl");
    slot.incrementPageNavigationCount();
    pf::Dictionary p = *slot.parameters();
    EXPECT_EQ(p.get("prl").string(), "250");
    EXPECT_EQ(p.get("prnl").string(), "250");
    EXPECT_FALSE(p.contains("plpl"));
    EXPECT_EQ(p.get("plpnc").int64Value(), 1);
    // The ended timings and the navigation count were all reported by the first call, so the
    // second call has nothing left.
    p = *slot.parameters();
    EXPECT_TRUE(p.empty()) << pf::Value(p).description();
}

TEST_F(BRXStatisticsTest, CountsClicksAndSignsAdServerClicks)
{
    // The server's domain list is a comma-separated setting. Its blank entries must not make other
    // hosts count as ad hosts.
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value("ads.test, ,"), "as_domains");
    BRXSlotStatistics slot;
    slot.setIdentifier("unit-b");
    struct Case {
        const char* url;
        bool counted;
        bool signed_;
    };
    // Non-HTTP URLs are neither counted nor changed. Every HTTP click is counted. Only an
    // ad-domain click with a non-empty ai is signed, with "&ms=" inserted before "&adurl=".
    const Case cases[] = {
        { "bxmsg://x/click?u=1", false, false },
        { "about:blank", false, false },
        { "http://elsewhere.test/c/t1/t2/x?ai=1", true, false },
        { "http://www.ads.test/c/t1/t2/x?ai=", true, false },
        { "http://www.ads.test/c/t1/t2/x?ai=AI1&adurl=http://shop.test/", true, true },
    };
    for (const Case& c : cases) {
        std::uint64_t before = slot.valueForParameter("pcc");
        pf::URL out = slot.updateStatsAndReturnSpamClickURL(url(c.url));
        EXPECT_EQ(slot.valueForParameter("pcc"), before + (c.counted ? 1 : 0)) << c.url;
        std::string text = out.absoluteString();
        if (c.signed_) {
            size_t ms = text.find("&ms=");
            ASSERT_NE(ms, std::string::npos) << text;
            EXPECT_LT(ms, text.find("&adurl=")) << text;
        } else {
            EXPECT_EQ(text, c.url);
        }
    }
    // For the counted click path /c/t1/t2/x, the click timing keeps "t1/t2" as pit.
    EXPECT_EQ(slot.timingNamed("pcl")->valueForKey("pit").string(), "t1/t2");
    // The click left the app: the next request reports the gap since the click.
    slot.setClickBackgroundedApp();
    pf::Clock::advance(3);
    pf::Dictionary p = *slot.parameters();
    EXPECT_EQ(p.get("pclb").int64Value(), 1);
    // The report comes 3 s after the click, giving 3000 ms. pcc is 3 from the three HTTP clicks.
    EXPECT_EQ(p.get("pcl").uint64Value(), 3000u);
    EXPECT_EQ(p.get("pit").string(), "t1/t2");
    EXPECT_EQ(p.get("pcc").int64Value(), 3);
    // A host that only begins with a listed domain is not an ad host.
    EXPECT_FALSE(slot.isBanrixAdUrl(url("http://ads.test.evil/")));
}

// Without the server's list, the ad domains are the settings' own, read whole also from a settings
// file written a moment ago (which the bundle reads afresh at every call).
TEST_F(BRXStatisticsTest, AdDomainsComeFromTheSettingsWhenTheServerGaveNone)
{
    // The settings list has an empty entry between the two domains, and both real domains must
    // still match.
    std::ofstream(home.root() + "/app/settings.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>bannerAdDomainSuffixes</key>"
           "<array><string>ads.test</string><string></string><string>other.test</string></array></dict></plist>\n";
    BRXSlotStatistics slot;
    EXPECT_TRUE(slot.isBanrixAdUrl(url("http://www.ads.test/c")));
    EXPECT_TRUE(slot.isBanrixAdUrl(url("http://other.test/c")));
    EXPECT_FALSE(slot.isBanrixAdUrl(url("http://elsewhere.test/c")));
}

TEST_F(BRXStatisticsTest, RecordsAdapterExitsAndDurations)
{
    BRXSlotStatistics slot;
    slot.startTimingAdapter();
    pf::Clock::advance(0.5);
    slot.endTimingAdapterWithExitCode(2);
    slot.startTimingAdapter();
    pf::Clock::advance(1);
    slot.endTimingAdapterWithExitCode(0);
    // Exit codes and durations are joined with commas in call order: 0.5 s gives 500 and 1 s gives
    // 1000.
    EXPECT_EQ(slot.adapterExitCodesParameter(), "2,0");
    EXPECT_EQ(slot.adapterDurationsParameter(), "500,1000");
    slot.resetTimingAdapters();
    EXPECT_EQ(slot.adapterExitCodesParameter(), "");
}

TEST(BRXNotification, ParsesWebActions)
{
    struct Case {
        const char* url;
        std::optional<std::string> name;
        std::optional<pf::Value> parameters;
    };
    const Case cases[] = {
        { "bxmsg://any/click?u=1", "click", pf::Value::makeDictionary({ { "u", "1" } }) },
        { "bxmsg://x/loadAdURL?request_id=2&url=http%3A%2F%2Fa.test%2F", "loadAdURL",
            pf::Value::makeDictionary({ { "request_id", "2" }, { "url", "http://a.test/" } }) },
        { "banrix://launch?url=http%3A%2F%2Fb.test", "open", pf::Value::makeDictionary({ { "a", "browser" }, { "u", "http://b.test" } }) },
        { "banrix://closecanvas", "close", std::nullopt },
        { "banrix://log?msg=hi", "log", pf::Value::makeDictionary({ { "msg", "hi" } }) },
        { "banrix://other?x=1", std::nullopt, std::nullopt },
        { "http://a.test/click", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        auto n = BRXNotification::notificationFromURL(url(c.url));
        // When no notification is expected, none may come back, and the loop skips the name and
        // parameter checks.
        ASSERT_EQ(n.has_value(), c.name.has_value()) << c.url;
        if (!n)
            continue;
        EXPECT_EQ(n->name(), *c.name);
        ASSERT_EQ(n->parameters().has_value(), c.parameters.has_value()) << c.url;
        if (c.parameters) {
            EXPECT_EQ(pf::Value(*n->parameters()), *c.parameters) << c.url;
        }
    }
}

} // namespace
