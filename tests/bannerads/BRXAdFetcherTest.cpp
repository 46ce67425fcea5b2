/*
 * Tests the ad fetcher and click tracking against a local HTTP server started by FakeAdServer.
 * Each fetch builds a fetcher with a FetchRecorder delegate and requests a server page whose query
 * names the status, headers and body to send back. It then pumps the run loop until the recorder
 * hears an ad, an overlay or a failure. The tests check how statuses and failures become error
 * codes, which X-Brxs headers are applied and which numbers are rejected. They also check the
 * reply size limit and the wait for the activation overlay. Further tests check that pings leave
 * no files on disk and what a click's signal record contains with tracking on and off.
 */
#include "BannerRunLoop.h"
#include "BannerTestHome.h"
#include "bannerads/BRXAdFetcher.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSettings.h"
#include "bannerads/BRXSignal.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/AdvertisingIdentifier.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/CommaDecimalLocale.h"
#include "tests/support/FakeAdServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using tk::test::FakeAdServer;

// Dereferences the parsed URL unchecked, so only texts that parse may be passed.
pf::URL url(const std::string& text) { return *pf::URL::URLWithString(text); }

// Keeps the last value given to each delegate setter; an empty optional means that setter was
// never called. calls holds the order of the ad, overlay and failure callbacks.
struct FetchRecorder : BRXAdFetcherDelegate {
    std::vector<std::string> calls;
    std::optional<std::string> html, overlay;
    std::optional<pf::Error> error;
    std::vector<std::string> tracking, clicks;
    std::optional<double> refresh;
    int orientation = 0;
    bool mediating = false;
    std::optional<BRXCGSize> size;
    std::optional<std::string> debugDialog;
    std::optional<bool> disabledActivation;
    void setAdDebugDialog(const std::optional<std::string>& text) override { debugDialog = text; }
    void didDisableScrollingAndActivationOverlay(bool disabled) override { disabledActivation = disabled; }
    // An absent list adds nothing, as does an empty one.
    void addClickTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override
    {
        for (const auto& u : urls.value_or(std::vector<pf::URL> {}))
            clicks.push_back(u.absoluteString());
    }
    void addTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override
    {
        for (const auto& u : urls.value_or(std::vector<pf::URL> {}))
            tracking.push_back(u.absoluteString());
    }
    void setRequestedOrientation(int o) override { orientation = o; }
    void setRefreshRate(double r) override { refresh = r; }
    void setIsMediating(bool m) override { mediating = m; }
    bool isMediating() const override { return mediating; }
    void setNewAdSize(BRXCGSize s) override { size = s; }
    void handleAdResponse_withBaseURL(const std::string& text, const pf::URL&) override
    {
        html = text;
        calls.push_back("ad");
    }
    void handleActivationOverlayResponse_withBaseURL(const std::string& text, const pf::URL&) override
    {
        overlay = text;
        calls.push_back("overlay");
    }
    void didFailToReceiveAdWithError(const pf::Error& e) override
    {
        error = e;
        calls.push_back("fail");
    }
    // True once any of the ad, overlay or failure callbacks has been recorded.
    bool done() const { return !calls.empty(); }
};

class BRXAdFetcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test needs the server running; a failed start ends the test with the reason.
        ASSERT_TRUE(server.start()) << "python3 is needed for the fake ad server";
        // The kit's once-per-process line (how to get test ads) is said before a test counts lines.
        BRXRequest::initialize();
    }
    // A path starting with '/' is resolved against the local server, and anything else is used as
    // a full URL. If runUntil gives up, a failure naming the path is recorded and the recorder is
    // still returned.
    std::shared_ptr<FetchRecorder> fetch(const std::string& pathAndQuery, const std::optional<std::string>& overlay = std::nullopt)
    {
        auto recorder = std::make_shared<FetchRecorder>();
        auto fetcher = BRXAdFetcher::initWithDelegate(recorder);
        std::optional<pf::URL> overlayURL;
        if (overlay)
            overlayURL = url(server.url(*overlay));
        fetcher->fetchFrom_usingActivationOverlayURL_forRequest(url(pathAndQuery[0] == '/' ? server.url(pathAndQuery) : pathAndQuery),
            overlayURL, BRXRequest::request());
        EXPECT_TRUE(runUntil([&] { return recorder->done(); })) << pathAndQuery;
        return recorder;
    }
    // The settings with one number setting, or none when the value is 0.
    void setNumber(const char* key, double value)
    {
        // A zero limit writes settings without the key, so the kit falls back to its default.
        if (value)
            home.writeSettings({}, { { key, value } });
        else
            home.writeSettings({});
    }
    BannerTestHome home;
    FakeAdServer server;
};

TEST_F(BRXAdFetcherTest, FailuresBecomeTheKitsErrors)
{
    struct Case {
        std::string url;
        long code;
    };
    tk::test::ClosedLoopbackPort closed;
    ASSERT_NE(closed.port(), 0);
    // Traced codes: 400 gives 0, while 404 and 500 give 3. A refused connection, with no status at
    // all, gives 2. A mediation header on an HTML reply gives 3. Each case sends exactly one
    // callback and no HTML.
    const Case cases[] = {
        { "/page?status=400", 0 },
        { "/page?status=404", 3 },
        { "/page?status=500", 3 },
        { "http://127.0.0.1:" + std::to_string(closed.port()) + "/", 2 }, // no status at all
        { "/page?h_X-Brxs-Mediation=true&h_Content-Type=text/html&body=%3Cp%3E", 3 },
    };
    for (const Case& c : cases) {
        auto r = fetch(c.url);
        ASSERT_TRUE(r->error) << c.url;
        EXPECT_EQ(r->error->code, c.code) << c.url;
        EXPECT_FALSE(r->html) << c.url;
        EXPECT_EQ(r->calls.size(), 1u) << c.url;
    }
}

TEST_F(BRXAdFetcherTest, AppliesTheAdServersHeaders)
{
    std::string imp = server.url("/imp"), clk = server.url("/clk");
    // The tracking header holds two URLs separated by a space, and each becomes its own entry. The
    // interstitial time-out is not passed to the delegate but stored in user defaults as
    // "applicationTimeout".
    auto r = fetch("/page?body=%3Cb%3Ead%3C%2Fb%3E&h_X-Brxs-Tracking-Urls=" + BRXNetworkUtilities::encodeURL(imp + " " + imp + "?2")
        + "&h_X-Brxs-Click-Tracking-Urls=" + BRXNetworkUtilities::encodeURL(clk) + "&h_X-Brxs-Orientation=landscape"
        + "&h_X-Brxs-Refresh-Rate=30&h_X-Brxs-Ad-Size=300x250&h_X-Brxs-Interstitial-Timeout=2.5");
    EXPECT_EQ(r->html, "<b>ad</b>");
    EXPECT_EQ(r->tracking, (std::vector<std::string> { imp, imp + "?2" }));
    EXPECT_EQ(r->clicks, (std::vector<std::string> { clk }));
    EXPECT_EQ(r->orientation, 3);
    EXPECT_EQ(r->refresh, 30);
    ASSERT_TRUE(r->size);
    EXPECT_EQ(*r->size, (BRXCGSize { 300, 250 }));
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->doubleForKey("applicationTimeout"), 2.5);

    // A negative rate never reaches setRefreshRate, while "0" and text that is not a number both
    // set 0.
    const std::pair<const char*, std::optional<double>> rates[] = { { "-5", std::nullopt }, { "0", 0.0 }, { "abc", 0.0 } };
    for (auto [rate, expected] : rates)
        EXPECT_EQ(fetch(std::string("/page?h_X-Brxs-Refresh-Rate=") + rate)->refresh, expected) << rate;
    // A mediation header on a JSON reply sets the delegate's mediating flag.
    EXPECT_TRUE(fetch("/page?h_X-Brxs-Mediation=true&h_Content-Type=application/json&body=%7B%7D")->mediating);
}

TEST_F(BRXAdFetcherTest, ReadsTheAdServersHeadersInAnyCase)
{
    std::string imp = server.url("/imp");
    // Each header name written in the given case ("Brxs" given as "BRXS", "brxs", ...).
    const std::pair<const char*, std::string (*)(std::string)> cases[] = {
        { "lower", [](std::string n) { return pf::lowercase(n); } },
        { "upper", [](std::string n) { return pf::uppercase(n); } },
        { "mixed", [](std::string n) { return pf::replacingOccurrences(pf::lowercase(n), "x-brxs-", "x-bRxS-"); } },
    };
    for (const auto& [what, name] : cases) {
        // Builds one "&h_<name>=<value>" query part with both name and value URL-encoded.
        auto h = [&, &name = name](const char* header, const std::string& value) {
            return "&h_" + BRXNetworkUtilities::encodeURL(name(header)) + "=" + BRXNetworkUtilities::encodeURL(value);
        };
        auto r = fetch("/page?body=ad" + h("X-Brxs-Tracking-Urls", imp) + h("X-Brxs-Click-Tracking-Urls", imp + "?c")
            + h("X-Brxs-Orientation", "landscape") + h("X-Brxs-Refresh-Rate", "45") + h("X-Brxs-Interstitial-Timeout", "7")
            + h("X-Brxs-Ad-Size", "300x250") + h("X-Brxs-Debug-Dialog", "dbg") + h("X-Brxs-Disable-Activation-And-Scroll", "1"));
        EXPECT_EQ(r->html, "ad") << what;
        EXPECT_EQ(r->tracking, (std::vector<std::string> { imp })) << what;
        EXPECT_EQ(r->clicks, (std::vector<std::string> { imp + "?c" })) << what;
        EXPECT_EQ(r->orientation, 3) << what;
        EXPECT_EQ(r->refresh, 45) << what;
        EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->doubleForKey("applicationTimeout"), 7) << what;
        EXPECT_EQ(r->size, (BRXCGSize { 300, 250 })) << what;
        EXPECT_EQ(r->debugDialog, "dbg") << what;
        EXPECT_EQ(r->disabledActivation, true) << what;
        // Removed so that the next case's check reads a value stored by that case.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey("applicationTimeout");

        // A mediation configuration is taken as one, not shown as an ad page.
        auto mediation = fetch("/page?body=%7B%7D" + h("X-Brxs-Mediation", "true") + h("Content-Type", "application/json"));
        EXPECT_TRUE(mediation->mediating) << what;
        auto wrongType = fetch("/page?body=x" + h("X-Brxs-Mediation", "true") + h("Content-Type", "text/html"));
        ASSERT_TRUE(wrongType->error) << what;
        EXPECT_EQ(wrongType->error->code, 3) << what;
        EXPECT_FALSE(wrongType->html) << what;
    }
}

TEST_F(BRXAdFetcherTest, NumbersThatAreNotFiniteCountAsAbsent)
{
    std::vector<std::string> logged;
    // Receives each log message the kit writes once it is set through BRXMacros::setLogChecker.
    struct Checker : BRXLogChecker {
        std::vector<std::string>* out = nullptr;
        void message(const std::string& text) override { out->push_back(text); }
    };
    auto checker = std::make_shared<Checker>();
    checker->out = &logged;
    BRXMacros::setLogChecker(checker);
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // "1e39" is finite, but not as the float the defaults keep.
    for (const char* number : { "inf", "-inf", "nan", "1e309", "-1e309", "1e39", "Infinity" }) {
        logged.clear();
        std::string value = BRXNetworkUtilities::encodeURL(number);
        auto r = fetch("/page?body=ad&h_X-Brxs-Refresh-Rate=" + value + "&h_X-Brxs-Interstitial-Timeout=" + value);
        EXPECT_EQ(r->html, "ad") << number;
        if (std::string(number) != "1e39") {
            EXPECT_FALSE(r->refresh) << number;
        }
        EXPECT_TRUE(defaults->objectForKey("applicationTimeout").isNull()) << number;
        EXPECT_FALSE(logged.empty()) << number;
    }
    // Unset before the test returns, since the checker writes into the local logged vector.
    BRXMacros::setLogChecker({});
    // 1e39 parses to a finite double, so it is taken as a refresh rate even though the time-out
    // rejects it.
    EXPECT_EQ(fetch("/page?h_X-Brxs-Refresh-Rate=1e39")->refresh, 1e39) << "a finite refresh rate is a double";
}

// A size the server gives is taken only within the settings' largest ad side: a banner built at
// any size a server names would take what memory that needs.
TEST_F(BRXAdFetcherTest, AnAdSizePastTheLargestAdSideIsIgnored)
{
    struct Case {
        const char* header;
        double limit; // "bannerMaxAdSide", 0 for the default
        BRXCGSize size;
        bool logged;
    };
    // With the default limit, a side of 1366 is taken and 1367 is not. Negative and huge sides are
    // rejected with one log line. A limit of 500 admits 480 and rejects 600, and a limit of 1e9
    // falls back to the default.
    const Case cases[] = {
        { "300x250", 0, { 300, 250 }, false },
        { "1366x90", 0, { 1366, 90 }, false },
        { "1367x90", 0, {}, true },
        { "5000x5000", 0, {}, true },
        { "30000x30000", 0, {}, true },
        { "320x1e30", 0, {}, true },
        { "-320x50", 0, {}, true },
        { "600x50", 500, {}, true },
        { "480x50", 500, { 480, 50 }, false },
        { "320x50", 1e9, { 320, 50 }, false }, // a setting out of its range gives the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The setting is rewritten for each case, and the log capture is opened afresh so that
        // only this fetch's lines count.
        setNumber("bannerMaxAdSide", c.limit);
        LogCapture log;
        auto r = fetch("/page?body=ad&h_X-Brxs-Ad-Size=" + BRXNetworkUtilities::encodeURL(c.header));
        EXPECT_EQ(r->html, "ad");
        EXPECT_EQ(r->size, c.size);
        EXPECT_EQ(log.messages().size(), c.logged ? 1u : 0u);
    }
}

// The splash keeps its time-out in whole seconds: a value no int holds is ignored.
TEST_F(BRXAdFetcherTest, AnInterstitialTimeOutPastTheIntRangeIsIgnored)
{
    struct Case {
        const char* header;
        std::optional<double> stored;
    };
    // 2147483520 is the largest float below 2^31 and is stored. -2147483648 is exact as a float
    // and is stored too. Each rejected value logs one line naming the header.
    const Case cases[] = {
        { "1e10", std::nullopt }, { "-3e9", std::nullopt }, { "2147483647", std::nullopt }, // a float holds 2^31 there
        { "2147483520", 2147483520.0 }, { "-2147483648", -2147483648.0 }, { "30", 30.0 },
    };
    auto defaults = pf::UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Cleared first so that isNull really shows this fetch stored nothing.
        defaults->removeObjectForKey("applicationTimeout");
        LogCapture log;
        auto r = fetch(std::string("/page?body=ad&h_X-Brxs-Interstitial-Timeout=") + c.header);
        EXPECT_EQ(r->html, "ad");
        pf::Value stored = defaults->objectForKey("applicationTimeout");
        if (c.stored) {
            EXPECT_EQ(stored.doubleValue(), *c.stored);
            EXPECT_TRUE(log.messages().empty());
        } else {
            EXPECT_TRUE(stored.isNull());
            ASSERT_EQ(log.messages().size(), 1u);
            EXPECT_NE(log.messages()[0].find("Ignoring the header X-Brxs-Interstitial-Timeout"), std::string::npos);
        }
    }
}

// A desktop's toolkit sets the process locale from the environment at start; the headers' numbers
// are decimal text all the same, and not hexadecimal.
TEST_F(BRXAdFetcherTest, TheHeadersNumbersAreDecimalTextInAnyLocale)
{
    // A comma-decimal locale is switched on for the test. Numbers with a decimal point must still
    // parse in full, including the fractional ad size 300.5x50.25.
    tk::test::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active()) << "localedef is needed for a locale with a decimal comma";
    auto r = fetch("/page?body=ad&h_X-Brxs-Refresh-Rate=30.5&h_X-Brxs-Interstitial-Timeout=2.5&h_X-Brxs-Ad-Size=300.5x50.25");
    EXPECT_EQ(r->refresh, 30.5);
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->doubleForKey("applicationTimeout"), 2.5);
    EXPECT_EQ(r->size, (BRXCGSize { 300.5f, 50.25f }));
    // Hexadecimal text gives a refresh rate of 0.
    EXPECT_EQ(fetch("/page?body=ad&h_X-Brxs-Refresh-Rate=0x2D")->refresh, 0) << "no hexadecimal";
    pf::UserDefaults::standardUserDefaults()->removeObjectForKey("applicationTimeout");
}

// A reply is taken up to the settings' largest reply; past it, announced or not, the fetch fails as
// a network failure with a log line.
TEST_F(BRXAdFetcherTest, AReplyPastTheLargestIsANetworkFailure)
{
    struct Case {
        const char* what;
        std::string query;
        double limit; // "bannerMaxAdReplyBytes", 0 for the default
        bool taken;
    };
    // The body is "ad" plus the fill bytes, so a reply is 2 + fill bytes long. With a limit of
    // 5000, fill 4998 gives exactly 5000 bytes and is taken, while 4999 gives 5001 and fails.
    // unsized=1 cases send the same reply without an announced length.
    const Case cases[] = {
        { "within the default", "fill=100000", 0, true },
        { "past the default", "fill=" + std::to_string(BRXSettings::kDefaultMaxAdReplyBytes), 0, false },
        { "past the default, not announced", "unsized=1&fill=" + std::to_string(BRXSettings::kDefaultMaxAdReplyBytes), 0, false },
        { "within a set limit", "fill=4000", 5000, true },
        { "at a set limit", "fill=4998", 5000, true },
        { "past a set limit", "fill=4999", 5000, false },
        { "past a set limit, not announced", "unsized=1&fill=6000", 5000, false },
        { "within a set limit, not announced", "unsized=1&fill=4000", 5000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setNumber("bannerMaxAdReplyBytes", c.limit);
        LogCapture log;
        auto r = fetch("/page?body=ad&" + c.query);
        if (c.taken) {
            ASSERT_TRUE(r->html);
            // The HTML length is the 2 bytes of "ad" plus the fill count read back from the query.
            EXPECT_EQ(r->html->size(), 2 + std::stoul(c.query.substr(c.query.find("fill=") + 5)));
            EXPECT_TRUE(log.messages().empty());
        } else {
            EXPECT_FALSE(r->html);
            ASSERT_TRUE(r->error);
            EXPECT_EQ(r->error->code, 2) << "a network failure";
            EXPECT_EQ(r->calls, (std::vector<std::string> { "fail" }));
            ASSERT_EQ(log.messages().size(), 1u);
            EXPECT_NE(log.messages()[0].find("is larger than"), std::string::npos) << log.messages()[0];
        }
    }
}

TEST_F(BRXAdFetcherTest, WaitsForTheActivationOverlay)
{
    // With an overlay URL the overlay callback comes before the ad callback.
    auto both = fetch("/page?body=ad", std::string("/page?body=overlay"));
    EXPECT_EQ(both->calls, (std::vector<std::string> { "overlay", "ad" }));
    EXPECT_EQ(both->overlay, "overlay");

    // An empty overlay body fails the whole fetch with code 3, and no ad is delivered.
    auto empty = fetch("/page?body=ad", std::string("/page?body="));
    EXPECT_EQ(empty->calls, (std::vector<std::string> { "fail" }));
    EXPECT_EQ(empty->error->code, 3);

    // With activation disabled by the header, the overlay that never answers is not waited for,
    // and only the ad is delivered.
    auto disabled = fetch("/page?body=ad&h_X-Brxs-Disable-Activation-And-Scroll=1", std::string("/page?delay=hang"));
    EXPECT_EQ(disabled->calls, (std::vector<std::string> { "ad" }));
}

// Counts redirect and failure callbacks so the tests can check each happens the expected number of
// times.
struct PingRecorder : BRXClickTrackerDelegate {
    int redirects = 0, failures = 0;
    void tracker_didRedirect(BRXClickTracker&, const std::optional<pf::URL>&) override { ++redirects; }
    void tracker_didFailWithError(BRXClickTracker&, const std::optional<pf::Error>&) override { ++failures; }
};

TEST_F(BRXAdFetcherTest, PingsLeaveNothingOnDisk)
{
    // What an earlier run left goes when the collection is made.
    std::filesystem::create_directories(BRXClickTracker::trackerFolder() + "/old.test");
    std::ofstream(BRXClickTracker::trackerFolder() + "/old.test/1234") << "left over";
    auto collection = BRXClickTrackerCollection::sharedInstance();
    EXPECT_FALSE(std::filesystem::exists(BRXClickTracker::trackerFolder() + "/old.test"));

    // Of the four values only the two URL strings become pings, which is why the count is 2. Plain
    // text that is not a URL and a number add nothing.
    collection->trackURLs({ pf::Value(server.url("/imp")), pf::Value(server.url("/clk?x=1")), pf::Value("not a url"), pf::Value(5) });
    EXPECT_EQ(collection->count(), 2u);
    ASSERT_TRUE(runUntil([&] { return collection->count() == 0; }));
    EXPECT_EQ(server.hits("/imp"), 1);
    EXPECT_EQ(server.hits("/clk"), 1);
    std::error_code ec;
    size_t files = 0;
    // Passing the error_code means a missing folder ends the walk instead of throwing. Only
    // regular files are counted, and none may be left.
    for (auto it = std::filesystem::recursive_directory_iterator(BRXClickTracker::trackerFolder(), ec); it != std::filesystem::recursive_directory_iterator(); ++it)
        files += it->is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
}

TEST_F(BRXAdFetcherTest, APingRedirectedToAnotherSchemeIsDeliveredOnce)
{
    auto recorder = std::make_shared<PingRecorder>();
    auto tracker = std::make_shared<BRXClickTracker>();
    tracker->setDelegate(recorder);
    // The server redirects the ping to a market URL; exactly one redirect and no failure are
    // expected.
    tracker->trackURL(url(server.url("/redirect?to=market%3A%2F%2Fdetails%3Fid%3D1")));
    ASSERT_TRUE(runUntil([&] { return tracker->hasTracked(); }));
    runUntil([] { return true; });
    EXPECT_EQ(recorder->redirects, 1);
    EXPECT_EQ(recorder->failures, 0);
}

TEST_F(BRXAdFetcherTest, APingThatNeverAnswersTimesOut)
{
    // Virtual time lets the test move past the ping's time-out without waiting for it.
    pf::Clock::useVirtualTime();
    auto recorder = std::make_shared<PingRecorder>();
    auto tracker = std::make_shared<BRXClickTracker>();
    tracker->setDelegate(recorder);
    tracker->trackURL(url(server.url("/page?delay=hang")));
    // Waits until the server has seen the request, so the clock advance falls after the ping was
    // sent.
    ASSERT_TRUE(runUntil([&] { return server.hits("/page") == 1; }));
    pf::Clock::advance(61);
    EXPECT_TRUE(runUntil([&] { return tracker->hasTracked(); }));
    EXPECT_EQ(recorder->failures, 1);
    // The tracker is released while virtual time is still on, then real time is restored for later
    // tests.
    tracker.reset();
    pf::Clock::useRealTime();
}

} // namespace

namespace {

// A tap on an ad-server link goes out with the click's signal record; the fake server decodes it
// itself. With tracking off the identifier fields never reach it, the other groups do.
TEST(BRXClickSignal, TheServerDecodesTheRecordAndSeesNoDigestWhileTrackingIsOff)
{
    tk::test::FakeAdServer server;
    ASSERT_TRUE(server.start());
    BannerTestHome home;
    // Makes the local server's host count as an ad-server domain for the click.
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value("127.0.0.1"), "as_domains");
    // Resets the signal state and starts it with the SDK version, which field "2" is then expected
    // to carry.
    brx_signal_reset_for_testing();
    brx_signal_init(BRXRequest::sdkVersion());
    BRXSlotStatistics slot;
    auto collection = BRXClickTrackerCollection::sharedInstance();
    for (bool tracking : { true, false }) {
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(tracking);
        int before = server.hits("/aclk");
        // The slot returns the URL to track, which carries the signal record the server decodes.
        pf::URL click = slot.updateStatsAndReturnSpamClickURL(*pf::URL::URLWithString(server.url("/aclk?ai=AbC123&num=1")));
        collection->trackURL(click);
        // Waits until the collection is empty and the server has one more hit, so lastSignal reads
        // this click's record.
        ASSERT_TRUE(runUntil([&] { return collection->count() == 0 && server.hits("/aclk") == before + 1; }));
        pf::Value fields = *BRXMacros::readJsonIntoDictionary(server.lastSignal("/aclk"));
        EXPECT_FALSE(fields.dictionary().contains("error")) << fields.description();
        EXPECT_EQ(fields["2"].string(), BRXRequest::sdkVersion());
        EXPECT_TRUE(fields.dictionary().contains("11")) << fields.description(); // the network group
        // Fields "24", "26" and "28" are present only while tracking is on.
        EXPECT_EQ(fields.dictionary().contains("24"), tracking) << fields.description();
        EXPECT_EQ(fields.dictionary().contains("26"), tracking);
        EXPECT_EQ(fields.dictionary().contains("28"), tracking);
        if (tracking) {
            // With tracking on, field "24" is 22 characters long and field "26" is 3.
            EXPECT_EQ(fields["24"].string().size(), 22u);
            EXPECT_EQ(fields["26"].int64Value(), 3);
        }
        for (const char* integrity : { "19", "22" })
            EXPECT_EQ(fields[integrity].int64Value(), 0) << integrity;
        EXPECT_EQ(fields["13"], pf::Value(""));
    }
    // Restores tracking and the signal state so later tests start from the defaults.
    pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
    brx_signal_reset_for_testing();
}

} // namespace
