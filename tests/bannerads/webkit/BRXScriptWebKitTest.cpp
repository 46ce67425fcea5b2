#include "../ScriptTestSupport.h"
#include "bannerads/BRXWebViewDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebKitEngine.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The kit's delegate of an ad page, noting that the page sent a web action.
struct SeenActions : BRXWebViewDelegate {
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& view, const pf::URLRequest& request, const pf::WebNavigationInfo& info) override
    {
        sawAction = sawAction || request.url().scheme() == "bxmsg";
        return BRXWebViewDelegate::webView_shouldStartLoadWithRequest_navigationInfo(view, request, info);
    }
    bool sawAction = false;
};

// The served script on the real engine (WebKitGTK, under Xvfb when no display is set): downloaded
// over TLS from the fake ad server, run in the hidden page, answering through its "bxmsg"
// navigations, which the engine reports without origin or frame.
TEST(BRXScriptWebKit, TheServedScriptBuildsTheAdURLInTheHiddenPage)
{
    auto home = std::filesystem::path(::testing::TempDir()) / ("brx-webkit-" + std::to_string(::getpid()));
    pf::test::prepareWebEngineForTests(home);
    tk::test::VirtualDisplay display;
    ASSERT_TRUE(display.failure().empty()) << display.failure();
    pf::WebView::setEngine(pf::WebKitEngine::shared());

    tk::test::TestCertificates certificates;
    pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates.authority().certificate));
    tk::test::FakeAdServer server;
    ASSERT_TRUE(server.startWithTLS(certificates)) << "python3 is needed for the fake ad server";
    BannerTestHome bannerHome({ { "bannerScriptHost", server.secureHost() }, { "bannerAdRequestHost", server.host() } });

    auto first = std::make_shared<ScriptWaiter>(pf::Dictionary { { "slotname", "unit-1" }, { "sz", "320x50" } });
    auto second = std::make_shared<ScriptWaiter>(pf::Dictionary { { "slotname", "unit-2" } });
    auto controller = BRXJavaScriptController::sharedInstance();
    controller->executeJavaScriptFileFromURL_withDelegate(BRXJavaScriptController::scriptURL(), first);
    controller->executeJavaScriptFileFromURL_withDelegate(BRXJavaScriptController::scriptURL(), second);
    // The page's web process starts first: generous on a loaded machine.
    bool answered = pf::test::runMainLoopUntil([&] { return !first->events.empty() && !second->events.empty(); }, 60);
    EXPECT_TRUE(answered);
    EXPECT_EQ(first->events, (std::vector<std::string> { "url " + server.url("/page?slotname=unit-1&sz=320x50&request_id=1") }));
    EXPECT_EQ(second->events, (std::vector<std::string> { "url " + server.url("/page?slotname=unit-2&request_id=2") }));
    EXPECT_EQ(server.downloads(), 1);
    EXPECT_TRUE(pf::test::runMainLoopUntil([] { return pf::UserDefaults::standardUserDefaults()->stringForKey("as_domains").isString(); }, 30))
        << "the script's constants arrived";

    // An ad page in the same engine sends the message the script would send for a waiting object:
    // nothing happens.
    auto third = std::make_shared<ScriptWaiter>();
    third->silent = true; // registered under "3", never answered by the script
    controller->executeJavaScriptFileFromURL_withDelegate(BRXJavaScriptController::scriptURL(), third);
    ASSERT_EQ(third->requestId, "3");
    std::string forged = "bxmsg://message/loadAdURL?request_id=3&url=" + escapedComponent("http://forged.test/");
    auto adDelegate = std::make_shared<SeenActions>();
    auto adPage = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 50 });
    adPage->setDelegate(adDelegate);
    adPage->loadRequest(pf::URLRequest(*pf::URL::URLWithString(
        server.url("/page?body=" + escapedComponent("<html><body><script>location.href = '" + forged + "';</script></body></html>")))));
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return adDelegate->sawAction; }, 30));
    pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.3, false);
    EXPECT_TRUE(third->events.empty()) << "an ad page's message does nothing";
    EXPECT_EQ(controller->delegateCount(), 1u);
    adPage.reset();

    BRXJavaScriptController::clear();
    pf::WebView::setEngine(nullptr);
    pf::TlsContext::removeAllTrustedCertificates();
    std::filesystem::remove_all(home);
}

} // namespace
