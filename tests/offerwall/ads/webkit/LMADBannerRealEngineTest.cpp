#include "AdsRealEngineFixture.h"

#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LumoView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"

#include <cmath>

namespace tk::test {
namespace {

using Events = std::vector<std::string>;

struct Heard : LumoDelegate {
    void didReceiveAd(LumoView&) override { events.push_back("received"); }
    void didFailToReceiveAd_error(LumoView&, const pf::Error&) override { events.push_back("failed"); }
    void willPresentScreen(LumoView&) override
    {
        events.push_back("willPresent");
        if (onWillPresent)
            onWillPresent();
    }
    void didPresentScreen(LumoView&) override { events.push_back("didPresent"); }
    void willDismissScreen(LumoView&) override { events.push_back("willDismiss"); }
    void didDismissScreen(LumoView&) override { events.push_back("didDismiss"); }
    Events events;
    std::function<void()> onWillPresent;
};

// A 320 x 50 banner in the key window, on the real engine, showing the ads the fake server is
// scripted with.
class LMADBannerRealEngine : public AdsRealEngineFixture {
protected:
    void TearDown() override
    {
        if (view)
            view->removeFromSuperview();
        view.reset();
        AdsRealEngineFixture::TearDown();
    }
    // Starts a banner on the scripted ad and waits until it takes clicks (its display was reported).
    std::shared_ptr<LMADBanner> start(FakeBannerAd ad)
    {
        ad.refresh = 3000; // no second ad while the test runs
        server.scriptAd(ad);
        view = LumoView::initWithContentSizeIdentifier_delegate(1, heard);
        view->setFrame({ 0, 100, 320, 50 });
        view->setIndicateTranslucency(false);
        view->setIndicateBorder(false);
        window->addSubview(view);
        view->start();
        auto banner = view->banner();
        EXPECT_TRUE(pump([&] { return banner->canBeClicked(); })) << "the display report";
        return banner;
    }
    void tap(const LMADBanner& banner) { host->tapAtPoint(pf::HeadlessHost::screenPoint(banner, { 160, 25 })); }
    std::shared_ptr<LMADWebView> landingPage(const LMADBanner& banner) { return std::dynamic_pointer_cast<LMADWebView>(banner.dialog()); }

    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<LumoView> view;
};

// A click on a landing-page ad shows the page only once it has loaded, runs the ad's script and
// init() there with the reply's seed, 5, the app id and "e", and reports the click. A link tapped
// in the page runs _lumo_click_.request() first, and the server gets the URL it names once.
TEST_F(LMADBannerRealEngine, ALandingPageShowsAfterItsFirstLoadAndItsLinksReportTheirClick)
{
    FakeBannerAd ad = server.adOpening(11, server.landingURL(server.url("/clicked-by-page")));
    ad.javaScript = server.clickScriptURL(server.url("/clicked-by-script"));
    auto banner = start(ad);
    ASSERT_TRUE(banner->forClickData());
    ASSERT_TRUE(pump([&] { return banner->forClickData()->javaScript().has_value(); })) << "the ad's script is fetched";

    std::string titleWhenShown;
    heard->onWillPresent = [&] {
        if (auto page = landingPage(*banner))
            titleWhenShown = pf::test::pageAnswer(*page->webView(), "document.title");
    };
    tap(*banner);
    ASSERT_TRUE(banner->isShowingFullScreenAd());
    auto page = landingPage(*banner);
    ASSERT_TRUE(page);
    ASSERT_TRUE(pump([&] { return page->isShowing(); }));
    EXPECT_EQ(titleWhenShown, "landing") << "shown only after its first load";
    EXPECT_EQ(heard->events, (Events { "received", "willPresent" }));
    ASSERT_TRUE(pump([&] { return json(server.clickInits()).count() == 1; }));
    pf::Value init = json(server.clickInits())[0];
    EXPECT_EQ(init["args"], pf::Value::makeArray({ ad.seed, "5", *LMDevConfiguration::appID(), ad.encrypted }));
    EXPECT_EQ(init["src"], pf::Value("js")) << "the ad's script ran before init";
    ASSERT_TRUE(pump([&] { return received("/br/v3/clk").count() == 1; }));
    EXPECT_EQ(lastReceived("/br/v3/clk")["ad"], pf::Value(ad.id));
    EXPECT_EQ(server.hits("/clicked-by-script"), 0) << "nothing named before a link is followed";

    // A link in the page: one request to what request() names, then the next page.
    host->advance(0.5); // the page's show ends
    page->webView()->tapPageAtPoint({ 100, 100 });
    ASSERT_TRUE(pump([&] { return server.hits("/clicked-by-script") >= 1; }));
    ASSERT_TRUE(pump([&] { return json(server.clickInits()).count() == 2; })) << "the next page loaded and ran init";
    EXPECT_EQ(server.hits("/clicked-by-script"), 1);
    EXPECT_EQ(server.hits("/clicked-by-page"), 0) << "the ad's script replaced the page's object";
    EXPECT_EQ(server.hits("/landing-next.html"), 1);

    // Closing the page ends the click.
    page->hideWithAnimation(0);
    ASSERT_TRUE(pump([&] { return !banner->isShowingFullScreenAd(); }));
    EXPECT_EQ(heard->events, (Events { "received", "willPresent", "didPresent", "willDismiss", "didDismiss" }));
}

// A landing page whose load fails is never shown: the click ends quietly, unreported.
TEST_F(LMADBannerRealEngine, ALandingPageThatFailsToLoadIsNeverShown)
{
    auto banner = start(server.adOpening(11, server.landingURL("", "download", "/landing/broken.html")));
    tap(*banner);
    ASSERT_TRUE(banner->isShowingFullScreenAd());
    ASSERT_TRUE(pump([&] { return !banner->isShowingFullScreenAd(); }));
    EXPECT_TRUE(banner->canBeClicked());
    auto page = landingPage(*banner);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isShowing());
    EXPECT_EQ(heard->events, (Events { "received" }));
    EXPECT_EQ(server.hits("/br/v3/clk"), 0);
    EXPECT_EQ(server.hits("/landing/broken.html"), 1);
}

// An ad whose content is a web page: the engine draws the page inside the banner.
TEST_F(LMADBannerRealEngine, AContentPageAdIsDrawnByTheEngine)
{
    auto banner = start(server.adOpening(11, server.landingURL(), 4));
    auto internal = banner->internal();
    ASSERT_TRUE(internal);
    auto content = std::dynamic_pointer_cast<pf::WebView>(internal->contentView());
    ASSERT_TRUE(content);
    auto shade = [](const pf::Image& image, double x, double y) { return image.pixelAt(int(x * image.scale()), int(y * image.scale())); };
    auto isPageColour = [](pf::Color c) {
        return std::abs(c.r - 0xcc / 255.0) < 0.05 && std::abs(c.g - 0xdd / 255.0) < 0.05 && std::abs(c.b - 0xee / 255.0) < 0.05;
    };
    ASSERT_TRUE(pump([&] { return content->pageImage() && isPageColour(shade(*content->pageImage(), 160, 25)); }));
    auto shot = pf::Renderer::renderView(*window, 2, pf::Color::white());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(isPageColour(shade(*shot, 160, 125))) << "the page's colour in the banner";
    EXPECT_FALSE(isPageColour(shade(*shot, 160, 160))) << "and not below it";
    EXPECT_EQ(server.hits("/landing/content.html"), 1);
}

// A tap on the banner just after it refreshed. A finger that goes down while the new ad turns in
// aimed at the ad leaving: it takes nothing, and the next tap is the new ad's. One that goes down
// after the turn, while the new ad's display report is still on its way (the server slow to answer
// it), is not lost: it is taken on the new ad once its display has been reported. Either way the
// landing page opens on the new ad's click.
TEST_F(LMADBannerRealEngine, ATapJustAfterARefreshTakesOnlyTheAdThePlayerSaw)
{
    for (bool duringTheTurn : { true, false }) {
        SCOPED_TRACE(duringTheTurn ? "while the new ad turns in" : "while its display report is on its way");
        auto banner = start(server.adOpening(11, server.landingURL()));
        ASSERT_TRUE(banner);
        const auto shownBefore = banner->internal();
        FakeBannerAd next = server.adOpening(11, server.landingURL());
        next.refresh = 3000;
        server.scriptAd(next);
        if (!duringTheTurn)
            server.delay("/br/v3/shw", 0.5);
        const int clicks = static_cast<int>(received("/br/v3/clk").count());
        auto handler = banner->request();
        handler->sendAdRequest(false);
        auto contents = [&] {
            int count = 0;
            for (const auto& child : banner->subviews())
                count += dynamic_cast<LMADBannerInternal*>(child.get()) != nullptr;
            return count;
        };
        ASSERT_TRUE(pump([&] {
            if (duringTheTurn)
                return contents() == 2;
            return banner->internal() != shownBefore && handler->isRequestingForDisplay();
        })) << "the new ad coming in";
        tap(*banner);
        EXPECT_FALSE(banner->isShowingFullScreenAd()) << "no click before the new ad's display is reported";
        if (duringTheTurn) {
            ASSERT_TRUE(pump([&] { return !handler->isRequestingForDisplay() && banner->canBeClicked(); }, 10))
                << "the new ad in, the tap taking nothing";
            EXPECT_FALSE(banner->isShowingFullScreenAd());
            tap(*banner);
        }
        ASSERT_TRUE(pump([&] { return banner->isShowingFullScreenAd(); }, 10)) << "the tap taken";
        ASSERT_TRUE(banner->forClickData());
        EXPECT_EQ(banner->forClickData()->encryptedString, next.encrypted) << "on the new ad";
        auto page = landingPage(*banner);
        ASSERT_TRUE(page);
        ASSERT_TRUE(pump([&] { return page->isShowing() && static_cast<int>(received("/br/v3/clk").count()) == clicks + 1; }));
        EXPECT_EQ(lastReceived("/br/v3/clk")["ad"], pf::Value(next.id));
        page->hideWithAnimation(0);
        ASSERT_TRUE(pump([&] { return !banner->isShowingFullScreenAd(); }));
        view->removeFromSuperview();
        view.reset();
        LMADGlobalBannerManager::resetSharedInstance();
        heard->events.clear();
    }
}

} // namespace
} // namespace tk::test
