/*
 * Tests the banner SDK's notification center and its handling of SDK constants. They cover how
 * `bxmsg` URLs become observer notifications now or after a delay, how messages for web views are
 * written as JavaScript calls, and how server constants change the MRAID script locations and the
 * redirect switch. Timing tests run on the virtual clock and pump the current run loop once so
 * that delayed work runs.
 */
#include "BannerTestHome.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXNotificationCenter.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(BRXNotificationCenter, PostsWebActionsNowOrLater)
{
    pf::Clock::useVirtualTime();
    std::vector<std::string> seen;
    auto& center = BRXNotificationCenter::defaultCenter();
    auto token = center.addObserverForName_object_queue_usingBlock("click", nullptr, nullptr,
        [&](const pf::Notification& n) { seen.push_back(n.userInfo["u"].string()); });
    int sender = 0;
    center.postNotificationFromURL_object(*pf::URL::URLWithString("bxmsg://x/click?u=1"), &sender);
    // Only URLs with the `bxmsg` scheme are posted; this `http` URL produces nothing.
    center.postNotificationFromURL_object(*pf::URL::URLWithString("http://x/click?u=2"), &sender); // no web action
    center.postNotificationFromURL_object_withDelay(*pf::URL::URLWithString("bxmsg://x/click?u=3"), &sender, 0.5);
    // The delayed post has not fired yet; it needs the clock to move on and a run-loop pass.
    EXPECT_EQ(seen, (std::vector<std::string> { "1" }));
    pf::Clock::advance(0.5);
    pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, true);
    EXPECT_EQ(seen, (std::vector<std::string> { "1", "3" }));
    center.removeObserver(token);
    pf::Clock::useRealTime();
}

TEST(BRXNotificationCenter, WritesMessageNamesAsJsonStrings)
{
    // The message name is always written as a JSON string literal, so quotes and backslashes are
    // escaped and cannot end the call's argument early.
    const std::pair<std::string, std::string> cases[] = {
        { "onleaveapp", "BRXS_ReceiveMessage(\"onleaveapp\");" },
        { "x'); alert(1); ('", "BRXS_ReceiveMessage(\"x'); alert(1); ('\");" },
        { "a\"b\\", "BRXS_ReceiveMessage(\"a\\\"b\\\\\");" },
    };
    for (const auto& [name, command] : cases)
        EXPECT_EQ(BRXNotificationCenter::receiveMessageCommand(name, std::nullopt), command);
    // User info, when present, follows as a second argument written as compact JSON.
    EXPECT_EQ(BRXNotificationCenter::receiveMessageCommand("m", pf::Value::makeDictionary({ { "k", 1 } })), "BRXS_ReceiveMessage(\"m\", {\"k\":1});");

    // A message the writer refuses (nested past its ceiling) is not sent at all.
    pf::Value deep = pf::Value::makeDictionary({});
    // 2100 levels of nesting exceed the JSON writer's depth limit.
    for (int i = 0; i < 2100; ++i)
        deep = pf::Value::makeDictionary({ { "d", deep } });
    EXPECT_EQ(BRXNotificationCenter::receiveMessageCommand("m", deep), std::nullopt);
    pf::Clock::useVirtualTime();
    auto engine = pf::FakeWebEngine::install();
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 50 });
    LogCapture log;
    // A refused message leads to one log entry and no script evaluated in the view.
    BRXNotificationCenter::postJSNotification_userInfo_webView("m", deep, *view);
    pf::RunLoop::current().runInMode(pf::kDefaultRunLoopMode, 0, true);
    EXPECT_TRUE(engine->evaluatedScripts().empty());
    EXPECT_EQ(log.messages().size(), 1u);
    // The view is released before the engine is removed.
    view.reset();
    pf::WebView::setEngine(nullptr);
    pf::Clock::useRealTime();
}

TEST(BRXNotificationCenter, AppliesTheScriptsConstants)
{
    BannerTestHome home(std::map<std::string, std::string> { { "bannerScriptHost", "script.test" } });
    BRXMRAIDInterceptor::resetToDefaultPaths();
    EXPECT_EQ(BRXMRAIDInterceptor::bannerImplementationPath(), "https://script.test/mraid/v1/mraid_app_banner.js");
    // The interstitial location is not https, so it is ignored and the default stays.
    // `mraid_disable_redirect` set to "1" turns redirects off.
    BRXApplySdkConstants(pf::Dictionary { { "mraid_banner_path", "https://cdn.test/b.js" }, { "mraid_interstitial_path", "javascript:alert(1)" },
        { "mraid_disable_redirect", "1" }, { "as_domains", "ads.test" }, { "bad_ad_report_path", "" } });
    EXPECT_EQ(BRXMRAIDInterceptor::bannerImplementationPath(), "https://cdn.test/b.js");
    EXPECT_EQ(BRXMRAIDInterceptor::interstitialImplementationPath(), "https://script.test/mraid/v1/mraid_app_interstitial.js");
    EXPECT_FALSE(BRXMRAIDInterceptor::isAllowed());
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->stringForKey("as_domains").string(), "ads.test");
    // An empty value is stored as null rather than as an empty string.
    EXPECT_TRUE(pf::UserDefaults::standardUserDefaults()->stringForKey("bad_ad_report_path").isNull());
    BRXApplySdkConstants(pf::Dictionary {});
    // Constants that are not sent reset the redirect switch to allowed but keep script locations
    // already set.
    EXPECT_TRUE(BRXMRAIDInterceptor::isAllowed());
    EXPECT_EQ(BRXMRAIDInterceptor::bannerImplementationPath(), "https://cdn.test/b.js") << "a location not sent stays";

    // An empty location sent reaches its setter: no script location is left.
    BRXApplySdkConstants(pf::Dictionary { { "mraid_banner_path", "" }, { "mraid_expanded_banner_path", "" } });
    EXPECT_EQ(BRXMRAIDInterceptor::bannerImplementationPath(), "");
    EXPECT_EQ(BRXMRAIDInterceptor::expandedBannerImplementationPath(), "");
    EXPECT_EQ(BRXMRAIDInterceptor::interstitialImplementationPath(), "https://script.test/mraid/v1/mraid_app_interstitial.js");
    BRXMRAIDInterceptor::resetToDefaultPaths();
}

} // namespace
