#include "../AdTestSupport.h"
#include "../BannerTestHome.h"
#include "../ScriptTestSupport.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/web/BridgeCases.h"
#include "tests/platform/web/WebKitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Events = std::vector<std::string>;

// An ad page: a red block with a link over the whole banner; it then tries, on its own, to reach
// the store, the telephone and the kit's "open" action, and says when it has.
const char* kAdPage = R"(<!DOCTYPE html><html><head><title>ad</title></head>
<body style="margin:0;background:#fff">
<a href="http://land.test/offer" style="display:block;width:320px;height:50px;background:#c00;color:#000;font-size:36px">AD AD AD</a>
<script>
function go(url, delay) { setTimeout(function () { var f = document.createElement('iframe'); f.style.display = 'none'; f.src = url; document.body.appendChild(f); }, delay); }
go('itms-apps://app.test/id1', 50);
go('tel:555123', 100);
go('bxmsg://x/open?a=browser&u=' + encodeURIComponent('http://land.test/script'), 150);
</script></body></html>)";

// Dark or red pixels of an image (in points) within a rectangle.
int inkIn(const pf::Image& image, pf::Rect rect)
{
    int ink = 0;
    for (double y = rect.origin.y; y < rect.origin.y + rect.size.height; y += 1)
        for (double x = rect.origin.x; x < rect.origin.x + rect.size.width; x += 1) {
            pf::Color c = image.pixelAt(int(x * image.scale()), int(y * image.scale()));
            ink += c.a > 0.5 && c.g < 0.5 && c.b < 0.5;
        }
    return ink;
}

struct Heard : BRXBannerViewDelegate {
    void adViewDidReceiveAd(BRXBannerView&) override { events.push_back("received"); }
    void adView_didFailToReceiveAdWithError(BRXBannerView&, const pf::Error& e) override { events.push_back("failed " + std::to_string(e.code)); }
    Events events;
};

// The banner on WebKitGTK (under Xvfb when there is no display), on the virtual clock.
class AdWebKit : public pf::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        pf::Clock::useVirtualTime();
        parent = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 480 });
        banner = BRXBannerView::initWithFrame({ 0, 0, 320, 50 });
        parent->addSubview(banner);
        banner->setDelegate(heard);
        banner->setRootViewController(root);
        engine = banner->privateObject();
        engine->webViewDelegate()->setOpener(opener);
        opener->setAdController(engine);
        token = BRXNotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock("didReceiveWebAction",
            engine->webView().get(), nullptr, [this](const pf::Notification& n) { announced.push_back(n.userInfo["u"].string()); });
    }
    void TearDown() override
    {
        EXPECT_TRUE(runUntilPingsEnd()) << "a ping that never ended";
        BRXNotificationCenter::defaultCenter().removeObserver(token);
        banner.reset();
        parent.reset();
        pf::Clock::useRealTime();
        WebKitTest::TearDown();
    }
    // Shows the page as the engine shows an ad: handed over (state 5) until its load ends.
    bool show(const std::string& html)
    {
        engine->changeState(4);
        engine->handleAdResponse_withBaseURL(html, *pf::URL::URLWithString("http://ads.test/ad"));
        return runUntil([&] { return !heard->events.empty(); }, 0.001, 60);
    }
    // Once the shown ad's red block is drawn (a tap on a page not laid out yet hits nothing), taps
    // it as a finger does: the view touched, past the time an ad must be up before a click. What
    // was announced before is forgotten. False when the block is never drawn.
    bool tapDrawnAd()
    {
        auto view = engine->webView();
        if (!runUntil([&] { return view->pageImage() && inkIn(*view->pageImage(), { { 0, 0 }, { 320, 50 } }) > 2000; }, 0.001, 30))
            return false;
        announced.clear();
        pf::Clock::advance(0.2);
        view->setTouched(true);
        view->tapPageAtPoint({ 100, 25 });
        return true;
    }

    BannerTestHome home;
    std::shared_ptr<pf::View> parent;
    std::shared_ptr<BRXBannerView> banner;
    std::shared_ptr<BRXObjectPrivate> engine;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<pf::ViewController> root = std::make_shared<pf::ViewController>();
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    Events announced;
    pf::NotificationCenter::ObserverToken token;
};

TEST_F(AdWebKit, AnAdPageShowsInItsBannerAndOnlyATapLeavesIt)
{
    ASSERT_TRUE(show(kAdPage));
    EXPECT_EQ(heard->events, (Events { "received" }));
    EXPECT_EQ(engine->state(), 6);
    EXPECT_FALSE(engine->webView()->isHidden());

    // Its ink is inside the banner.
    auto view = engine->webView();
    ASSERT_TRUE(runUntil([&] { return view->pageImage() && inkIn(*view->pageImage(), { { 0, 0 }, { 320, 50 } }) > 2000; }, 0.001, 30));
    auto shot = pf::Renderer::renderView(*parent, 2, pf::Color::white());
    ASSERT_TRUE(shot);
    EXPECT_GT(inkIn(*shot, { { 0, 0 }, { 320, 50 } }), 2000) << "the ad's red block";
    EXPECT_EQ(inkIn(*shot, { { 0, 52 }, { 320, 400 } }), 0) << "nothing below the banner";

    // The page's own tries to leave: each reaches the kit, none opens anything, the page stays.
    ASSERT_TRUE(runUntil([&] { return announced.size() >= 3; }, 0.001, 30)) << announced.size();
    EXPECT_TRUE(opener->calls.empty());
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "ad");

    // A tap on the shown ad: a click (a link click with the user's gesture) opens the browser on
    // the click URL; the banner's page stays.
    pf::Clock::advance(0.2);
    view->setTouched(true); // what a finger's touch on the view does (the touch itself is the host's)
    view->tapPageAtPoint({ 100, 25 });
    ASSERT_TRUE(runUntil([&] { return !opener->calls.empty(); }, 0.001, 30));
    EXPECT_EQ(opener->calls, (Events { "browser http://land.test/offer 1" }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "ad");
    EXPECT_EQ(view->request()->url().absoluteString(), "http://ads.test/ad");
}

TEST_F(AdWebKit, AfterATapTheOpenerIsAskedForTheOtherWaysOut)
{
    const char* page = R"(<html><head><title>tel</title></head><body style="margin:0">
<a href="tel:555123" style="display:block;width:320px;height:50px;background:#00c">call</a></body></html>)";
    ASSERT_TRUE(show(page));
    auto view = engine->webView();
    // The link is on screen before the first tap (a tap on a page not laid out yet hits nothing),
    // and that tap's refusal is heard before the view is touched (the engine decides later).
    auto linkDrawn = [&] {
        auto image = view->pageImage();
        if (!image)
            return false;
        pf::Color c = image->pixelAt(int(100 * image->scale()), int(25 * image->scale()));
        return c.b > 0.6 && c.r < 0.3;
    };
    ASSERT_TRUE(runUntil(linkDrawn, 0.001, 30)) << "the blue link";
    announced.clear();
    view->tapPageAtPoint({ 100, 25 });
    ASSERT_TRUE(runUntil([&] { return std::find(announced.begin(), announced.end(), "tel:555123") != announced.end(); }, 0.001, 30));
    EXPECT_TRUE(opener->calls.empty()) << "an untouched ad, too soon: nothing";
    announced.clear();
    pf::Clock::advance(0.2);
    view->setTouched(true);
    view->tapPageAtPoint({ 100, 25 });
    ASSERT_TRUE(runUntil([&] { return !opener->calls.empty(); }, 0.001, 30));
    EXPECT_EQ(opener->calls, (Events { "app tel:555123" }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "tel");
}

// A tap whose handler plants frames navigating to a way out (each removed at once, so their
// requests never come) banks no tap: the page's image, fetch and navigation to the same URL a
// little later (past the second for which the engine lends a tap to the page's timers), made
// without one, open nothing.
TEST_F(AdWebKit, APlantedTapOpensNothingLater)
{
    const std::string out = "bxmsg://x/open?a=app&u=tel%3A10086";
    const std::string later = "var i = new Image(); i.src = '" + out + "'; document.body.appendChild(i); fetch('" + out
        + "').catch(function () {}); location.href = '" + out + "';";
    const std::string page = "<html><head><title>ad</title></head><body style=\"margin:0\"><a href=\"#\" onclick=\"for (var n = 0; n < 8; n++) "
                             "{ var f = document.createElement('iframe'); f.src = '"
        + out + "'; document.body.appendChild(f); f.remove(); } setTimeout(function () { " + later
        + " }, 1100); return false;\" style=\"display:block;width:320px;height:50px;background:#c00\">AD</a></body></html>";
    ASSERT_TRUE(show(page));
    auto view = engine->webView();
    ASSERT_TRUE(tapDrawnAd());
    // The navigation is announced (and refused); the image and the fetch came before it.
    ASSERT_TRUE(runUntil([&] { return !announced.empty(); }, 0.001, 30));
    EXPECT_EQ(announced, (Events { out }));
    EXPECT_TRUE(view->touched());
    EXPECT_TRUE(opener->calls.empty()) << opener->calls.front();
}

// A form is a way out as a link is: the ad's form, posted to the kit's "open" action, opens once
// tapped.
TEST_F(AdWebKit, ATappedFormLeavesTheAd)
{
    const char* page = R"(<html><head><title>form</title></head><body style="margin:0">
<form method="post" action="bxmsg://x/open?a=app&amp;u=tel%3A10086" style="margin:0">
<input type="submit" value="AD" style="display:block;width:320px;height:50px;background:#c00;border:0"></form></body></html>)";
    ASSERT_TRUE(show(page));
    auto view = engine->webView();
    ASSERT_TRUE(tapDrawnAd());
    ASSERT_TRUE(runUntil([&] { return !opener->calls.empty(); }, 0.001, 30));
    EXPECT_EQ(opener->calls, (Events { "open open" }));
    EXPECT_EQ(announced, (Events { "bxmsg://x/open?a=app&u=tel%3A10086" }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "form");
}

// Forms a tap's handler posts to a way out into frames removed at once (their requests never
// come) bank no tap: the page's fetches and XMLHttpRequests of the same URL a little later, also
// dressed as a form's, are no calls, and its own form then, sent without a tap, opens nothing.
TEST_F(AdWebKit, PlantedFormsOpenNothingLater)
{
    const std::string out = "bxmsg://x/open?a=app&u=tel%3A10086";
    const std::string plant = "for (var n = 0; n < 8; n++) { var f = document.createElement('iframe'); f.name = 'p' + n; "
                              "document.body.appendChild(f); var s = document.createElement('form'); s.method = 'post'; s.action = '"
        + out + "'; s.target = f.name; document.body.appendChild(s); s.submit(); setTimeout(f.remove.bind(f), 0); }";
    const std::string later = pf::test::scriptRequestsOf(out) + " document.getElementById('own').submit();";
    const std::string page = "<html><head><title>ad</title></head><body style=\"margin:0\"><form id=\"own\" method=\"post\" action=\"" + out
        + "\"></form><a href=\"#\" onclick=\"" + plant + " setTimeout(function () { " + later
        + " }, 1100); return false;\" style=\"display:block;width:320px;height:50px;background:#c00\">AD</a></body></html>";
    ASSERT_TRUE(show(page));
    auto view = engine->webView();
    ASSERT_TRUE(tapDrawnAd());
    // The page's own form is announced (and refused); the script's requests came before it. (The
    // planting frames' own blank documents are announced too.)
    auto actions = [&] {
        Events found;
        std::copy_if(announced.begin(), announced.end(), std::back_inserter(found), [](const std::string& u) { return u.rfind("bxmsg:", 0) == 0; });
        return found;
    };
    ASSERT_TRUE(runUntil([&] { return !actions().empty(); }, 0.001, 30));
    EXPECT_EQ(actions(), (Events { out }));
    EXPECT_TRUE(opener->calls.empty()) << opener->calls.front();
}

// The game's banner at the foot of a screen, with the served script and an ad page of the fake ad
// server.
TEST_F(AdWebKit, TheGamesBannerFromTheFakeServer)
{
    tk::test::TestCertificates certificates;
    pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates.authority().certificate));
    tk::test::FakeAdServer server;
    ASSERT_TRUE(server.startWithTLS(certificates)) << "python3 is needed for the fake ad server";
    home.writeSettings({ { "bannerScriptHost", server.secureHost() }, { "bannerAdRequestHost", server.host() } });

    parent->setBackgroundColor(pf::Color::rgba(0.93, 0.95, 0.98));
    auto title = std::make_shared<pf::View>(pf::Rect { 20, 60, 280, 120 });
    title->setBackgroundColor(pf::Color::rgba(0.25, 0.45, 0.8));
    parent->addSubview(title);
    banner->setFrame({ 0, 430, 320, 50 });
    banner->setAdUnitID("a1c7f0e925b3d48");
    auto request = BRXRequest::request();
    request->setTestDevices(std::vector<std::string> { "Simulator" });
    // The ad comes from the request's direct ad URL: the fake server answers with the page and the
    // impression header that URL names.
    const char* ad = R"(<html><body style="margin:0"><div style="width:320px;height:50px;background:linear-gradient(#f7b733,#fc4a1a);)"
                     R"(font:bold 26px sans-serif;color:#fff;text-align:center;line-height:50px">Tiskaverun Pro</div></body></html>)";
    pf::Dictionary extra;
    extra.set("_requestUrl", server.url("/page?body=" + escapedComponent(ad) + "&h_X-Brxs-Tracking-Urls=" + escapedComponent(server.url("/imp"))));
    auto extras = std::make_shared<BRXBanrixExtras>();
    extras->setAdditionalParameters(extra);
    request->registerAdNetworkExtras(extras);
    banner->loadRequest(request);
    ASSERT_TRUE(runUntil([&] { return !heard->events.empty(); }, 0.001, 60));
    EXPECT_EQ(heard->events, (Events { "received" }));
    ASSERT_TRUE(runUntil([&] { return server.hits("/imp") == 1; }, 0.001, 30)) << "the impression";
    auto view = engine->webView();
    ASSERT_TRUE(runUntil([&] { return view->pageImage() && inkIn(*view->pageImage(), { { 0, 0 }, { 320, 50 } }) > 2000; }, 0.001, 30));
    auto shot = pf::Renderer::renderView(*parent, 2, pf::Color::white());
    ASSERT_TRUE(shot);
    EXPECT_GT(inkIn(*shot, { { 0, 430 }, { 320, 50 } }), 2000) << "the ad at the foot of the screen";
    BRXJavaScriptController::clear();
    pf::TlsContext::removeAllTrustedCertificates();
}

} // namespace
