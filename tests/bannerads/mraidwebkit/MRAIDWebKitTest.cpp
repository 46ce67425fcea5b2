#include "../AdServerFixture.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXMRAIDScriptCache.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebView.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebKitEngine.h"
#include "tests/platform/web/WebKitTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// The game's banner on WebKitGTK (under Xvfb when there is no display) showing the fake ad server's
// MRAID creative, its "mraid.js" relative to the page: the kit's script host is the server's TLS
// port, so the MRAID scripts come from there. On the real clock: the interceptor's fetch runs on the
// proxy's thread against a real server, and its time-out must not run ahead of it.
class ScreensWebKitMRAID : public pf::test::WebKitTest {
protected:
    static void SetUpTestSuite()
    {
        WebKitTest::SetUpTestSuite();
        certificates_ = new tk::test::TestCertificates;
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override
    {
        WebKitTest::SetUp();
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_->authority().certificate));
        ASSERT_TRUE(server.startWithTLS(*certificates_)) << "python3 is needed for the fake ad server";
        pf::WebKitEngine::acceptServerCertificate(server.certificatePEM(), "127.0.0.1");
        home.writeSettings({ { "bannerScriptHost", server.secureHost() }, { "bannerAdRequestHost", server.host() } });
        wasAllowed_ = BRXMRAIDInterceptor::isAllowed();
        parent = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 480 });
        banner = BRXBannerView::initWithFrame({ 0, 0, 320, 50 });
        parent->addSubview(banner);
        banner->setDelegate(heard);
        banner->setRootViewController(root);
        banner->setAdUnitID("a1c7f0e925b3d48");
    }
    void TearDown() override
    {
        banner.reset();
        parent.reset();
        BRXJavaScriptController::clear();
        BRXMRAIDScriptCache::clear();
        if (!wasAllowed_)
            BRXMRAIDInterceptor::disallow();
        pf::TlsContext::removeAllTrustedCertificates();
        WebKitTest::TearDown();
    }
    // The banner's ad from the request's direct ad URL (which also allows the interceptor).
    bool showAdFrom(const std::string& adURL)
    {
        auto request = BRXRequest::request();
        request->setTestDevices(std::vector<std::string> { "Simulator" });
        pf::Dictionary extra;
        extra.set("_requestUrl", adURL);
        auto extras = std::make_shared<BRXBanrixExtras>();
        extras->setAdditionalParameters(extra);
        request->registerAdNetworkExtras(extras);
        banner->loadRequest(request);
        return runUntil([&] { return !heard->events.empty(); }, 0.001, 60);
    }
    std::string title() { return banner->privateObject()->webView()->stringByEvaluatingJavaScriptFromString("document.title"); }

    static inline tk::test::TestCertificates* certificates_ = nullptr;
    BannerTestHome home;
    tk::test::FakeAdServer server;
    std::shared_ptr<pf::View> parent;
    std::shared_ptr<BRXBannerView> banner;
    std::shared_ptr<BannerEvents> heard = std::make_shared<BannerEvents>();
    std::shared_ptr<pf::ViewController> root = std::make_shared<pf::ViewController>();
    bool wasAllowed_ = false;
};

TEST_F(ScreensWebKitMRAID, AnMraidCreativeGetsTheKitsBannerScript)
{
    ASSERT_TRUE(showAdFrom(server.url("/creative/mraid.html")));
    EXPECT_EQ(heard->events, (Events { "received" }));
    EXPECT_EQ(title(), "mraid banner") << "the page ran the kit's banner script";
    EXPECT_TRUE(banner->privateObject()->isMRAID());
    EXPECT_EQ(server.hits(tk::test::FakeAdServer::mraidScriptPath("banner")), 1) << "fetched once from the script host";
    EXPECT_EQ(server.hits("/creative/mraid.js"), 0) << "the page's own server never asked";
}

TEST_F(ScreensWebKitMRAID, AnHttpsCreativeIsNotIntercepted)
{
    ASSERT_TRUE(showAdFrom(server.secureURL("/creative/mraid.html")));
    EXPECT_EQ(heard->events, (Events { "received" }));
    EXPECT_EQ(title(), "no mraid") << "its mraid.js came from its own server";
    EXPECT_FALSE(banner->privateObject()->isMRAID());
    EXPECT_EQ(server.hits("/creative/mraid.js"), 1);
    EXPECT_EQ(server.hits(tk::test::FakeAdServer::mraidScriptPath("banner")), 0);
}

} // namespace
