/*
 * Tests the ad browser on the fixture's fake web engine. Each case opens a page through openAd,
 * sends bridge URLs with the fixture's call, and reads the answer through replied, which unwraps
 * the single reply script. SetUp resets the shared LMDevConfiguration and gives it an app id
 * before any page opens. TearDown drops the view, clears the system version override and resets
 * the configuration again, so one test's settings never reach the next. The cases check which
 * interactors the browser installs, what its info interactor tells a kit page, and that foreign
 * callers get no answer.
 */
#include "offerwall/SharedLibrary/LMLWebViewInteractorInfo.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorStorage.h"
#include "offerwall/SharedLibrary/LMLWebViewInteractorUtil.h"
#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LMADWebViewInfoExtension.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/URL.h"
#include "tests/offerwall/SharedLibrary/WebViewFixture.h"

namespace tk::test {
namespace {

using Scripts = std::vector<std::string>;

// The ad browser on the fake engine: pages call its bridge as in the kit's browser tests.
class LMADWebViewTest : public WebViewFixture {
protected:
    void SetUp() override
    {
        WebViewFixture::SetUp();
        // The reset comes before setAppID, so every test starts from the configuration's defaults
        // with only this id changed.
        LMDevConfiguration::resetSharedInstance();
        LMDevConfiguration::sharedInstance().setAppID("b47e20d9c3a8165f");
    }
    void TearDown() override
    {
        // The last opened view is released before the override and configuration it was built
        // under are cleared.
        adView.reset();
        pf::DeviceInfo::setSystemVersionOverride(std::nullopt);
        LMDevConfiguration::resetSharedInstance();
        WebViewFixture::TearDown();
    }
    std::shared_ptr<LMADWebView> openAd(const std::string& url)
    {
        adView = LMADWebView::initWithFrame({ 0, 0, 320, 480 });
        adView->loadRequest(pf::URLRequest(*pf::URL::URLWithString(url)));
        // Lets the load run on the fake host before the test calls into the page.
        host->advance(0.5);
        return adView;
    }
    // The text a reply script handed its callback.
    static std::string replied(const Scripts& scripts, const std::string& callback)
    {
        // Exactly one script must come back, and it must start with the callback name followed by
        // an opening parenthesis and quote; rfind at position 0 is a prefix test.
        if (scripts.size() != 1 || scripts[0].rfind(callback + "(\"", 0) != 0)
            return "(no reply)";
        // Drops the callback name plus two characters in front and two at the end: for callback
        // "v" and the script v("4.81") of 9 characters, substr(3, 9 - 1 - 4) gives "4.81".
        std::string escaped = scripts[0].substr(callback.size() + 2, scripts[0].size() - callback.size() - 4);
        // The payload arrives percent-escaped; text that cannot be unescaped shows as
        // "(malformed)" so the comparison fails with a readable value.
        return pf::removingPercentEscapes(escaped).value_or("(malformed)");
    }

    // Holds only the latest view; openAd replaces it, while a caller's own shared_ptr keeps an
    // earlier page alive.
    std::shared_ptr<LMADWebView> adView;
};

TEST_F(LMADWebViewTest, ItsInteractorsAreTheBrowsersWithTheAdFactsOnInfo)
{
    auto browser = LMADWebView::init();
    auto& table = browser->interactors();
    // Exactly three interactors: util, storage and info, with the ad facts plugged into info as
    // its extension.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<LMLWebViewInteractorUtil>(table["util"]));
    EXPECT_TRUE(std::dynamic_pointer_cast<LMLWebViewInteractorStorage>(table["storage"]));
    auto info = std::dynamic_pointer_cast<LMLWebViewInteractorInfo>(table["info"]);
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::dynamic_pointer_cast<LMADWebViewInfoExtension>(info->extension()));
    // A table already filled is left as it is.
    auto before = table["info"];
    browser->_createLMLWebViewInteractors();
    // Compared by pointer, so the second creation call must keep the same info object and not just
    // an equal one.
    EXPECT_EQ(browser->interactors()["info"], before);
    // Besides the ad facts, the browser's own interfaces stay reachable.
    EXPECT_TRUE(browser->hasInterface("lumo://browser/close"));
    EXPECT_TRUE(browser->hasInterface("lumo://util/request"));
}

// A kit page asks the three facts one by one and among all the infos; the in-app store flag
// follows the setting and the system's major version.
TEST_F(LMADWebViewTest, AKitPageReadsTheAdFacts)
{
    // Registers kKit so its pages pass the bridge gate; kForeign is never registered.
    LMLWebView::addKitOrigin(kKit);
    struct Case {
        const char* what;
        bool inAppStore;
        std::optional<std::string> systemVersion;
        std::string appID, inappstore;
    } cases[] = {
        { "this system, the store on", true, std::nullopt, "b47e20d9c3a8165f", "1" },
        { "the store off", false, std::nullopt, "b47e20d9c3a8165f", "0" },
        { "a system of major version 5", true, std::string("5.1"), "b47e20d9c3a8165f", "0" },
        { "major version 6 exactly", true, std::string("6.0"), "b47e20d9c3a8165f", "1" },
        { "no valid app id", true, std::nullopt, "", "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LMDevConfiguration::sharedInstance().setUseInAppStore(c.inAppStore);
        // An empty appID in the table stands for an id that appID() refuses, so "tooShort" is set
        // and the expected id comes out empty, as the next assert checks.
        LMDevConfiguration::sharedInstance().setAppID(c.appID.empty() ? std::string("tooShort") : c.appID);
        // nullopt clears the override and the device's real version is used; the table expects "1"
        // there, so that version is taken to be 6 or above.
        pf::DeviceInfo::setSystemVersionOverride(c.systemVersion);
        // The page must see what appID() returns, not the string given to setAppID.
        const std::string expectedID = LMDevConfiguration::appID().value_or("");
        ASSERT_EQ(expectedID.empty(), c.appID.empty());
        auto page = openAd(std::string(kKit) + "/landing.html");
        EXPECT_EQ(replied(call(*page, "lumo://info/sdkv?callback=v"), "v"), "4.81");
        EXPECT_EQ(replied(call(*page, "lumo://info/lmappid?callback=v"), "v"), expectedID);
        // The flag is "1" only when the store setting is on and the major version is at least 6:
        // "5.1" gives "0", "6.0" gives "1".
        EXPECT_EQ(replied(call(*page, "lumo://info/inappstore?callback=v"), "v"), c.inappstore);
        // A name outside the known facts produces no script at all, not an empty reply.
        EXPECT_EQ(call(*page, "lumo://info/sdkversion?callback=v"), Scripts {}) << "an unknown fact has no answer";
        // The reply is one JSON object with the requested keys in alphabetical order, the
        // browser's own protocol value among the ad facts.
        EXPECT_EQ(replied(call(*page, "lumo://info/infos?sdkv=1&lmappid=1&inappstore=1&protocol=1&callback=h"), "h"),
                  "{\"inappstore\":\"" + c.inappstore + "\",\"lmappid\":\"" + expectedID + "\",\"protocol\":\"1.3\",\"sdkv\":\"4.81\"}");
        // allinfos merges the ad facts into the browser's full set, so both sdkv and bundleid must
        // be present.
        std::string all = replied(call(*page, "lumo://info/allinfos?callback=h"), "h");
        EXPECT_NE(all.find("\"sdkv\":\"4.81\""), std::string::npos) << all;
        EXPECT_NE(all.find("\"bundleid\""), std::string::npos) << "the browser's own facts stay: " << all;
    }
}

// The ad facts pass the browser's gate like every other call: a foreign page, or a foreign frame in
// a kit page, gets nothing.
TEST_F(LMADWebViewTest, ForeignCallersGetNoAdFacts)
{
    LMLWebView::addKitOrigin(kKit);
    auto kitPage = openAd(std::string(kKit) + "/landing.html");
    // The third argument is the calling frame's page: a foreign frame inside a kit page is refused
    // like a foreign page.
    EXPECT_EQ(call(*kitPage, "lumo://info/sdkv?callback=v", std::string(kForeign) + "/frame.html"), Scripts {});
    auto foreignPage = openAd(std::string(kForeign) + "/landing.html");
    EXPECT_EQ(call(*foreignPage, "lumo://info/sdkv?callback=v"), Scripts {});
    EXPECT_EQ(call(*foreignPage, "lumo://info/lmappid?callback=v"), Scripts {});
    // One refusal is logged for each of the three refused calls.
    EXPECT_EQ(logged("bridge call refused"), 3u);
}

} // namespace
} // namespace tk::test
