#include "../AdServerFixture.h"
#include "../AdServerWebKitTest.h"
#include "../HeadlessWebKitSupport.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "bannerads/BRXMRAIDScriptCache.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebAppWebViewDelegate.h"
#include "bannerads/BRXWebView.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitEngine.h"
#include "tests/platform/web/WebKitTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// The banner's publisher, also hearing the screens the ad opens.
struct Heard : BannerEvents {
    void adViewWillPresentScreen(BRXBannerView&) override { events.push_back("will present"); }
    void adViewWillDismissScreen(BRXBannerView&) override { events.push_back("will dismiss"); }
    void adViewDidDismissScreen(BRXBannerView&) override { events.push_back("did dismiss"); }
};

// The game's banner on WebKitGTK (under Xvfb when there is no display) showing the fake ad server's
// MRAID creative, its "mraid.js" relative to the page: the kit's script host is the server's TLS
// port, so the MRAID scripts come from there. On the real clock: the interceptor's fetch runs on the
// proxy's thread against a real server, and its time-out must not run ahead of it.
//
// The tests of the ad's screens launch a headless app (launchApp), whose virtual time then runs
// the kit's timers and animations. Virtual time never runs ahead of the real clock (pumpWithEngine):
// the fetch's time-out counts the real fetch.
class ScreensWebKitMRAID : public AdServerWebKitTest {
protected:
    void SetUp() override
    {
        AdServerWebKitTest::SetUp();
        pf::WebKitEngine::acceptServerCertificate(server.certificatePEM(), "127.0.0.1");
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
        if (host)
            host->advance(1);
        banner.reset();
        parent.reset();
        window.reset();
        host.reset();
        BRXJavaScriptController::clear();
        BRXMRAIDScriptCache::clear();
        if (!wasAllowed_)
            BRXMRAIDInterceptor::disallow();
        AdServerWebKitTest::TearDown();
    }
    // The banner's ad from the request's direct ad URL (which also allows the interceptor).
    bool showAdFrom(const std::string& adURL)
    {
        banner->loadRequest(requestForAdAt(adURL));
        if (host)
            return pumpWithEngine(*host, [&] { return !heard->events.empty(); }, 60);
        return runUntil([&] { return !heard->events.empty(); }, 0.001, 60);
    }
    // The publisher's screen in the key window of a launched headless app, holding the banner.
    void launchApp()
    {
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        window = std::make_shared<pf::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->addSubview(parent);
        host->runPending();
    }
    bool pump(const std::function<bool()>& condition) { return pumpWithEngine(*host, condition); }
    static pf::Point centreOf(pf::WebView& view, const std::string& id) { return centreOfElement(view, id); }
    // Runs the app until the page is laid out at the view's present size (the engine follows the
    // view's frame in real time): a tap before that may land on the old layout.
    bool settle(pf::WebView& view)
    {
        return pump([&] {
            return pf::test::pageAnswer(view, "innerWidth+'x'+innerHeight")
                == std::to_string(int(view.bounds().width())) + "x" + std::to_string(int(view.bounds().height()));
        });
    }
    // The kit's messages to the page ("expanding", "onshow", ...), noted by the page from now on.
    static void listenToTheKit(pf::WebView& view)
    {
        pf::test::pageAnswer(view, 
            "window.heardFromKit=[];if(!window.kitListened){window.kitListened=true;(function(){var f=window.BRXS_ReceiveMessage;"
            "window.BRXS_ReceiveMessage=function(n){heardFromKit.push(n);if(f)return f.apply(this,arguments);};})();}''");
    }
    static std::string heardFromKit(pf::WebView& view) { return pf::test::pageAnswer(view, "heardFromKit.join(' ')"); }
    // The banner in the launched app, showing the MRAID creative with the kit's script.
    bool showTheMRAIDAd()
    {
        launchApp();
        return showAdFrom(server.url("/creative/mraid.html")) && title() == "mraid banner";
    }
    // A finger on the ad's page, which calls mraid.expand(): the screen shown.
    std::shared_ptr<BRXWebAppViewController> expandTheAd()
    {
        auto adView = banner->privateObject()->webView();
        if (!settle(*adView)) {
            ADD_FAILURE() << "the page is not laid out at the banner's size";
            return nullptr;
        }
        host->advance(0.3); // past the click rule's wait after the ad is shown
        listenToTheKit(*adView);
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*adView, centreOf(*adView, "ad")));
        std::shared_ptr<BRXWebAppViewController> screen;
        if (!pump([&] { return bool(screen = std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController())); })) {
            ADD_FAILURE() << "no screen after the tap";
            return nullptr;
        }
        host->advance(0.7); // slid in
        if (!settle(*adView)) {
            ADD_FAILURE() << "the page is not laid out at the screen's size";
            return nullptr;
        }
        return screen;
    }
    std::string title() { return pf::test::pageAnswer(*banner->privateObject()->webView(), "document.title"); }

    std::shared_ptr<pf::View> parent;
    std::shared_ptr<BRXBannerView> banner;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<pf::ViewController> root = std::make_shared<pf::ViewController>();
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::Window> window;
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

TEST_F(ScreensWebKitMRAID, ATapThatCallsExpandShowsTheAdsWebViewFullScreen)
{
    ASSERT_TRUE(showTheMRAIDAd());
    auto adView = banner->privateObject()->webView();
    auto place = adView->superview();
    ASSERT_TRUE(place);
    std::shared_ptr<BRXWebAppViewController> screen = expandTheAd();
    ASSERT_TRUE(screen);
    EXPECT_EQ(heard->events, (Events { "received", "will present" }));
    EXPECT_TRUE(screen->isExpandable());
    EXPECT_EQ(screen->webView(), adView) << "the ad's own web view, not a copy";
    EXPECT_EQ(adView->superview(), screen->view());
    EXPECT_EQ(adView->frame().size.width, screen->view()->bounds().width());
    EXPECT_EQ(adView->frame().size.height, screen->view()->bounds().height());
    EXPECT_EQ(adView->delegate(), screen->webViewDelegate());
    EXPECT_EQ(title(), "mraid banner") << "the same page";
    EXPECT_EQ(heardFromKit(*adView), "expanding onshow");

    // The banner keeps a picture of the ad in its place.
    std::shared_ptr<pf::ImageView> standIn;
    for (const auto& view : place->subviews())
        if (auto image = std::dynamic_pointer_cast<pf::ImageView>(view))
            standIn = image;
    ASSERT_TRUE(standIn) << "a picture of the ad stands in";
    EXPECT_EQ(standIn->frame().size.width, 320);
    EXPECT_EQ(standIn->frame().size.height, 50);

    auto close = screen->closeButton();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->superview(), screen->view());
    EXPECT_EQ(close->frame().origin.x, 270);
    EXPECT_EQ(close->frame().origin.y, 0);
    EXPECT_EQ(close->frame().size.width, 50);
    EXPECT_EQ(close->frame().size.height, 50);
    EXPECT_TRUE(close->imageForState(pf::ControlStateNormal));
}

TEST_F(ScreensWebKitMRAID, ClosingTheExpandedAdPutsItsWebViewBackInTheBanner)
{
    ASSERT_TRUE(showTheMRAIDAd());
    auto adView = banner->privateObject()->webView();
    pf::Rect frame = adView->frame();
    auto place = adView->superview();
    auto delegate = adView->delegate();
    ASSERT_TRUE(place);
    ASSERT_TRUE(delegate);
    const char* const ways[] = { "the page's mraid.close()", "the close button" };
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        heard->events.clear();
        std::shared_ptr<BRXWebAppViewController> screen = expandTheAd();
        ASSERT_TRUE(screen);
        ASSERT_EQ(adView->superview(), screen->view());

        if (way == ways[0])
            host->tapAtPoint(pf::HeadlessHost::screenPoint(*adView, centreOf(*adView, "close")));
        else
            host->tapAtPoint(pf::HeadlessHost::screenPoint(*screen->closeButton(), { 25, 25 }));
        ASSERT_TRUE(pump([&] { return root->presentedViewController() == nullptr; }));
        host->advance(1);
        EXPECT_EQ(heard->events, (Events { "will present", "will dismiss", "did dismiss" }));
        EXPECT_EQ(adView->superview(), place);
        EXPECT_EQ(adView->frame().origin.x, frame.origin.x);
        EXPECT_EQ(adView->frame().origin.y, frame.origin.y);
        EXPECT_EQ(adView->frame().size.width, frame.size.width);
        EXPECT_EQ(adView->frame().size.height, frame.size.height);
        EXPECT_EQ(adView->delegate(), delegate);
        EXPECT_EQ(heardFromKit(*adView), "expanding onshow onhide collapsed");
        screen.reset();
        for (const auto& view : place->subviews())
            EXPECT_FALSE(std::dynamic_pointer_cast<pf::ImageView>(view)) << "the picture goes with the screen";
        EXPECT_EQ(title(), "mraid banner") << "the banner's page stays";
    }
    EXPECT_EQ(server.hits(tk::test::FakeAdServer::mraidScriptPath("banner")), 1) << "fetched once";
}

} // namespace
