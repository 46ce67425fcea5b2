/*
 * Runs ad requests end to end through the shared script controller and a fake ad server.
 * TestAdObject is the delegate of both the script controller and the ad fetcher. loadRequest runs
 * the script, which reads requestParameters for its query, calls setRequestId and then loadAdURL;
 * loadAdURL starts a fetch whose headers and body come back through the tracking, refresh and
 * response callbacks. Every callback appends to events, and ended() treats "html", any "error …"
 * or "no script" as the last event, so runUntil can wait for it. The fake server's reply settings
 * travel as ordinary request parameters, so each test picks the reply through its page dictionary.
 */
#include "ScriptTestSupport.h"
#include "bannerads/BRXAdFetcher.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXSignal.h"
#include "platform/foundation/AdvertisingIdentifier.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the ad engine: has the script build its ad URL from the request's parameters,
// fetches the page, keeps what the headers say and, once the HTML is there, pings the impression
// trackers (as the ad web view's load end will).
class TestAdObject : public BRXJavaScriptControllerDelegate, public BRXAdFetcherDelegate, public std::enable_shared_from_this<TestAdObject> {
public:
    // `page` is what the fake ad server's "/page" should answer: "body", "status" and "h_<Header>".
    TestAdObject(std::string slot, pf::Dictionary page) : slot_(std::move(slot)), page_(std::move(page)) { }

    // The request is stored before the script starts because requestParameters reads it.
    // shared_from_this needs the object to be owned by a shared_ptr, which load() provides.
    void loadRequest(std::shared_ptr<BRXRequest> request)
    {
        request_ = std::move(request);
        BRXJavaScriptController::sharedInstance()->executeJavaScriptFileFromURL_withDelegate(BRXJavaScriptController::scriptURL(), shared_from_this());
    }

    std::optional<pf::Dictionary> requestParameters() override
    {
        // The page entries are set last, so a page key with the same name as a request parameter
        // replaces it.
        pf::Dictionary p = request_->parameters();
        p.set("slotname", slot_);
        p.set("request_id", requestId);
        for (const auto& [key, value] : page_)
            p.set(key, value);
        return p;
    }
    void setRequestId(const std::string& id) override { requestId = id; }
    void loadAdURL(const pf::Notification& n) override
    {
        events.push_back("ad url");
        // Each loadAdURL makes a new fetcher and holds it in fetcher_, replacing any earlier one.
        // The URL comes from the notification's "url" entry and must parse, because the optional
        // is dereferenced.
        fetcher_ = BRXAdFetcher::initWithDelegate(std::static_pointer_cast<BRXAdFetcherDelegate>(shared_from_this()));
        fetcher_->fetchFrom_usingActivationOverlayURL_forRequest(*pf::URL::URLWithString(n.userInfo["url"].string()), std::nullopt, request_);
    }
    void invalidJavaScriptRequest() override { events.push_back("invalid"); }
    void failedJavaScriptFile() override { events.push_back("no script"); }

    void addTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override { append(tracking, urls); }
    void addClickTrackingURLs(const std::optional<std::vector<pf::URL>>& urls) override { append(clicks, urls); }
    void setRefreshRate(double seconds) override { refresh = seconds; }
    void handleAdResponse_withBaseURL(const std::string& text, const pf::URL&) override
    {
        html = text;
        events.push_back("html");
        // Tracking URLs are handed to the click tracker only when the HTML arrives. Pings
        // therefore rely on the tracking header callback coming before the response callback.
        std::vector<pf::Value> pings;
        for (const auto& url : tracking)
            pings.emplace_back(url);
        BRXClickTrackerCollection::sharedInstance()->trackURLs(pings);
    }
    void didFailToReceiveAdWithError(const pf::Error& error) override { events.push_back("error " + std::to_string(error.code)); }

    std::string requestId;
    std::vector<std::string> events;
    std::optional<std::string> html;
    std::vector<std::string> tracking, clicks;
    std::optional<double> refresh;

private:
    // A missing list adds nothing; each URL is stored as its absolute string.
    static void append(std::vector<std::string>& list, const std::optional<std::vector<pf::URL>>& urls)
    {
        for (const auto& url : urls.value_or(std::vector<pf::URL> {}))
            list.push_back(url.absoluteString());
    }
    std::string slot_;
    pf::Dictionary page_;
    std::shared_ptr<BRXRequest> request_;
    std::shared_ptr<BRXAdFetcher> fetcher_;
};

class BRXScriptEndToEndTest : public ScriptControllerTest {
protected:
    void TearDown() override
    {
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(true);
        ScriptControllerTest::TearDown();
    }
    std::shared_ptr<TestAdObject> load(const std::string& slot, pf::Dictionary page)
    {
        auto ad = std::make_shared<TestAdObject>(slot, std::move(page));
        ad->loadRequest(BRXRequest::request());
        return ad;
    }
    // rfind at position 0 is a prefix test, so "error 0", "error 3" and any other error code all
    // end the wait.
    static bool ended(const std::shared_ptr<TestAdObject>& ad)
    {
        for (const auto& e : ad->events)
            if (e == "html" || e.rfind("error", 0) == 0 || e == "no script")
                return true;
        return false;
    }
    // Reads the fake server's record of the last "/page" hit as JSON. It must parse, because the
    // optional is dereferenced.
    pf::Value lastAdRequest() const { return *BRXMacros::readJsonIntoDictionary(server.last("/page")); }
};

TEST_F(BRXScriptEndToEndTest, ARequestGoesThroughTheScriptToTheAdAndItsPings)
{
    std::string imp = server.url("/imp"), clk = server.url("/clk");
    std::string elsewhere = server.url("/redirect?to=" + escapedComponent("market://details?id=1")); // no load can follow it
    // Entries starting with h_ become response headers. Two tracking URLs separated by a space are
    // expected back as two entries, in the same order.
    auto ad = load("unit-1", pf::Dictionary { { "body", "  <b>ad</b>" }, { "h_X-Brxs-Tracking-Urls", imp + " " + elsewhere },
                                { "h_X-Brxs-Click-Tracking-Urls", clk }, { "h_X-Brxs-Refresh-Rate", "30" } });
    ASSERT_TRUE(runUntil([&] { return ended(ad); }));
    EXPECT_EQ(ad->events, (std::vector<std::string> { "ad url", "html" }));
    // The first request ID the script hands out in a fresh controller is expected to be "1".
    EXPECT_EQ(ad->requestId, "1");
    // The leading spaces of the body reach the ad unchanged.
    EXPECT_EQ(ad->html, "  <b>ad</b>");
    EXPECT_EQ(ad->tracking, (std::vector<std::string> { imp, elsewhere }));
    EXPECT_EQ(ad->clicks, (std::vector<std::string> { clk }));
    EXPECT_EQ(ad->refresh, 30);

    // The ad request carried the request's parameters as the script put them in its query.
    std::string query = lastAdRequest()["query"].string();
    // Passing false keeps each key's case as the script wrote it, so the comparisons below use the
    // same names the request produced.
    pf::Dictionary sent = BRXNetworkUtilities::dictionaryFromQueryString_withLowercaseKeys(query, false);
    EXPECT_EQ(sent.get("slotname").string(), "unit-1");
    EXPECT_EQ(sent.get("request_id").string(), "1");
    EXPECT_EQ(sent.get("js").string(), BRXRequest::sdkVersion());
    EXPECT_TRUE(sent.contains("ms"));

    // The impression pings reach the fake; the one sent to another scheme ends once.
    auto collection = BRXClickTrackerCollection::sharedInstance();
    // The collection reaching zero means every queued ping has finished. settle then gives any
    // further attempts time to reach the server before the counts are checked again.
    ASSERT_TRUE(runUntil([&] { return collection->count() == 0 && server.hits("/imp") == 1 && server.hits("/redirect") == 1; }));
    settle(2);
    EXPECT_EQ(server.hits("/imp"), 1);
    EXPECT_EQ(server.hits("/redirect"), 1);
    EXPECT_EQ(server.hits("/clk"), 0) << "clicks wait for a click";
}

TEST_F(BRXScriptEndToEndTest, FailuresOfTheAdServerReachTheObjectOnce)
{
    struct Case {
        pf::Dictionary page;
        std::vector<std::string> events;
    };
    // A 400 is expected to give error 0, a 404 or 500 error 3, and a redirect to a scheme that
    // cannot load error 2. Each is preceded only by "ad url".
    const Case cases[] = {
        { pf::Dictionary { { "status", "400" } }, { "ad url", "error 0" } },
        { pf::Dictionary { { "status", "404" } }, { "ad url", "error 3" } },
        { pf::Dictionary { { "status", "500" } }, { "ad url", "error 3" } },
        { pf::Dictionary { { "status", "302" }, { "h_Location", "market://details?id=1" } }, { "ad url", "error 2" } },
    };
    for (const Case& c : cases) {
        auto ad = load("unit-1", c.page);
        ASSERT_TRUE(runUntil([&] { return ended(ad); }));
        // Settling after the first terminal event gives a second failure callback time to arrive,
        // so the exact event list shows it came only once.
        settle(1);
        EXPECT_EQ(ad->events, c.events) << pf::Value(c.page).description();
    }
}

TEST_F(BRXScriptEndToEndTest, WithTrackingOffTheAdRequestCarriesNoIdentifierDigest)
{
    // Field "24" of the signal record should appear only in the pass with tracking on.
    for (bool tracking : { true, false }) {
        pf::AdvertisingIdentifier::setAdvertisingTrackingEnabled(tracking);
        // Resetting the collector before each pass makes each load start from a fresh signal state
        // under the new tracking setting.
        brx_signal_reset_for_testing();
        auto ad = load("unit-1", pf::Dictionary { { "body", "ad" } });
        ASSERT_TRUE(runUntil([&] { return ended(ad); }));
        pf::Value fields = *BRXMacros::readJsonIntoDictionary(server.lastSignal("/page"));
        EXPECT_EQ(fields.dictionary().contains("24"), tracking) << fields.description();
        if (tracking) {
            // Field 24 is a 16-byte digest in unpadded web-safe base64, which takes 22 characters.
            EXPECT_EQ(fields["24"].string().size(), 22u);
        }
    }
    // The reset is repeated after the loop so the state from the last pass does not reach later
    // tests.
    brx_signal_reset_for_testing();
}

} // namespace
