#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLMapView.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerConfirmClickView.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Random.h"
#include "platform/host/HeadlessHost.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/telephony/CallCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/offerwall/ads/AdsFixture.h"
#include "tests/support/ImageServer.h"

namespace tk::test {
namespace {

// Keeps what a banner view tells.
class DelegateRecorder : public LumoDelegate {
public:
    void didReceiveAd(LumoView&) override { events.push_back("receive"); }
    void didFailToReceiveAd_error(LumoView&, const pf::Error& error) override { events.push_back("fail " + std::to_string(error.code)); }
    void willPresentScreen(LumoView&) override { events.push_back("willPresent"); }
    void didPresentScreen(LumoView&) override { events.push_back("didPresent"); }
    void willDismissScreen(LumoView&) override { events.push_back("willDismiss"); }
    void didDismissScreen(LumoView&) override { events.push_back("didDismiss"); }
    std::vector<std::string> events;
};

// A headless app with a root controller whose view holds the banners, the fake offer-wall server,
// a picture server and the fake web engine, on virtual time.
class LMADBannerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        pf::NetworkReachability::setBackend(backend);
        backend->setFlags(pf::ReachabilityFlag::Reachable);
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        engine = pf::FakeWebEngine::install();
        window = std::make_shared<pf::Window>();
        root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        startServer();
        LMLDeviceInfo::sharedInstance();
        images.setBody("/icon.png", "image/png", "icon bytes");
        images.setBody("/mark.png", "image/png", "mark bytes");
        images.setBody("/content.png", "image/png", "content bytes");
        host->runPending();
    }
    void TearDown() override
    {
        views.clear();
        pf::Random::script({});
        host->runPending();
        LMADGlobalBannerManager::resetSharedInstance();
        pf::URLSchemeRegistry::unregisterScheme("tel");
        window.reset();
        root.reset();
        pf::WebView::setEngine(nullptr);
        host.reset();
        AdsFixture::TearDown();
        pf::NetworkReachability::setBackend(nullptr);
    }

    // A banner view of the size in the root view at (0, y).
    std::shared_ptr<LumoView> place(int identifier = 1, double y = 300)
    {
        auto view = LumoView::initWithContentSizeIdentifier_delegate(identifier, delegate);
        view->setFrame({ { 0, y }, view->frame().size });
        root->view()->addSubview(view);
        views.push_back(view);
        host->runPending();
        return view;
    }
    static constexpr const char* kLanding = "\"ic\":0,\"tu\":\"http://127.0.0.1:9/landing\"";
    // The "d" record of an ad reply: a text ad of the open type and destination, with extra fields.
    std::string ad(const std::string& extra = "", const std::string& dest = kLanding, int openType = 11) const
    {
        return "{\"id\":\"ad1\",\"t\":1,\"ot\":" + std::to_string(openType) + ",\"bo\":0,\"e\":\"BE1\",\"src\":{\"il\":1,\"iu\":\""
            + images.url("/icon.png") + "\",\"mu\":\"" + images.url("/mark.png") + "\",\"cu\":\"" + images.url("/content.png")
            + "\",\"text\":{\"tt\":\"Title\",\"st\":\"Sub\"}},\"dest\":{" + dest + "}" + extra + "}";
    }
    // The handler answers the next ad request with the record; the request is made and the new
    // content swapped in (the transition's time passed) and its display report settled.
    void serve(LumoView& view, const std::string& record, const std::string& code = "0")
    {
        server.set("/br/v3/req", { { "d", record }, { "c", code } });
        auto banner = view.banner();
        auto handler = banner->request();
        auto before = banner->internal();
        handler->sendAdRequest(false);
        ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd() && banner->pendingContentJobs() == 0; }));
        host->runPending();
        host->advance(0.6);
        ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForDisplay(); }));
        host->runPending();
    }
    int hits(const char* path) { return server.hits(path); }
    std::vector<std::string> opened() const
    {
        std::vector<std::string> urls;
        for (const auto& opening : host->urlOpener().openings())
            urls.push_back(opening.url);
        return urls;
    }
    void tap(const std::shared_ptr<LMADBanner>& banner, pf::Point point)
    {
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*banner, point));
    }
    void tapMiddle(const std::shared_ptr<LMADBanner>& banner) { tap(banner, { banner->bounds().midX(), banner->bounds().midY() }); }
    // Waits for the click report, then returns its decoded header.
    pf::Value clickReport(int count = 1)
    {
        EXPECT_TRUE(runUntil([&] { return hits("/br/v3/clk") >= count; }));
        return lastReceived("/br/v3/clk")["header"];
    }

    std::shared_ptr<pf::InjectedReachabilityBackend> backend = std::make_shared<pf::InjectedReachabilityBackend>();
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> root;
    ImageServer images;
    std::shared_ptr<DelegateRecorder> delegate = std::make_shared<DelegateRecorder>();
    std::vector<std::shared_ptr<LumoView>> views;
};

// ---- Showing ads

TEST_F(LMADBannerTest, AViewIsSizedByItsIdentifierAndHoldsOneBannerOnTheSharedHandler)
{
    struct Case {
        int identifier;
        double width, height;
        const char* key;
    };
    const Case cases[] = { { 1, 320, 50, "kADBannerContentSizeIdentifier320x50" }, { 3, 300, 250, "kADBannerContentSizeIdentifier300x250" },
                           { 5, 728, 90, "kADBannerContentSizeIdentifier728x90" }, { 9, 0, 0, "kADBannerContentSizeIdentifierUnknow" } };
    for (const auto& c : cases) {
        auto view = LumoView::initWithContentSizeIdentifier_delegate(c.identifier, delegate);
        EXPECT_EQ(view->frame().width(), c.width);
        EXPECT_EQ(view->frame().height(), c.height);
        ASSERT_EQ(view->subviews().size(), 1u);
        EXPECT_EQ(view->subviews()[0]->tag(), LumoView::kBannerTag);
        EXPECT_EQ(view->banner()->request(), LMADGlobalBannerManager::sharedGlobalRequestManager().requestForContentSizeIdentifier(c.key));
        EXPECT_EQ(view->banner()->frame().size.width, c.width);
        // Bars are square-cornered by default, panes rounded.
        EXPECT_EQ(view->isIndicateRounded(), c.identifier != 1) << c.identifier;
        EXPECT_EQ(view->delegate(), delegate);
    }
    EXPECT_EQ(LumoView::init()->contentSizeIdentifier(), 0);
    auto a = LumoView::initWithContentSizeIdentifier_delegate(1, delegate);
    auto b = LumoView::initWithContentSizeIdentifier_delegate(1, delegate);
    EXPECT_EQ(a->banner()->request(), b->banner()->request());
    a->addKeyword("");
    a->addKeyword("word");
    EXPECT_EQ(a->banner()->request()->keywords(), std::vector<std::string> { "word" });
    a->setTextColor(pf::Color::red());
    EXPECT_EQ(a->textColor(), pf::Color::red());
    a->setTextColor(std::nullopt); // ignored
    EXPECT_EQ(a->banner()->textColor(), pf::Color::red());
}

TEST_F(LMADBannerTest, ATextAdIsBuiltShownReportedAndThenClickable)
{
    auto view = place(1);
    auto banner = view->banner();
    EXPECT_TRUE(banner->isObserving());
    EXPECT_FALSE(banner->canBeClicked());
    serve(*view, ad());
    ASSERT_TRUE(banner->internal());
    EXPECT_EQ(banner->internal()->title(), "Title");
    EXPECT_EQ(banner->internal()->subTitle(), "Sub");
    ASSERT_TRUE(banner->internal()->iconImageData());
    EXPECT_EQ(pf::stringFromData(*banner->internal()->iconImageData()), "icon bytes");
    EXPECT_EQ(banner->internal()->outerBorderWidth(), 2.0);
    EXPECT_EQ(banner->internal()->outerCornerRadius(), 0.0); // identifier 1 is not rounded by default
    EXPECT_EQ(banner->internal()->alpha(), 1.0);
    EXPECT_EQ(hits("/br/v3/shw"), 1);
    EXPECT_TRUE(banner->canBeClicked());
    EXPECT_EQ(banner->forClickData(), banner->request()->adData());
    EXPECT_EQ(delegate->events, std::vector<std::string> { "receive" });
    EXPECT_NE(view->layer()->shadowOpacity(), 0.0);
}

TEST_F(LMADBannerTest, ContentThatCannotBeBuiltNeverReplacesWhatIsShown)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    auto shown = banner->internal();
    images.setStatus("/gone.png", 404);
    struct Case {
        const char* what;
        std::string record;
    };
    const Case cases[] = {
        { "text ad without texts", "{\"id\":\"a\",\"t\":1,\"ot\":11,\"src\":{\"text\":{\"tt\":\"\",\"st\":\"\"}},\"dest\":{}}" },
        { "image ad whose picture is missing", "{\"id\":\"b\",\"t\":2,\"ot\":11,\"src\":{\"cu\":\"" + images.url("/gone.png") + "\"},\"dest\":{}}" },
    };
    for (const auto& c : cases) {
        serve(*view, c.record);
        EXPECT_EQ(banner->internal(), shown) << c.what;
        EXPECT_EQ(banner->subviews().size(), size_t(1 + (banner->coverView() ? 1 : 0) + (banner->confirmClickView() ? 1 : 0))) << c.what;
    }
}

TEST_F(LMADBannerTest, TheSubtitleOfABarShowsUpToTwentyCharacters)
{
    for (auto [length, shown] : { std::pair { 20, true }, std::pair { 21, false } }) {
        auto view = place(1);
        std::string subtitle;
        for (int i = 0; i < length; ++i)
            subtitle += "字";
        serve(*view, "{\"id\":\"s" + std::to_string(length) + "\",\"t\":1,\"ot\":11,\"src\":{\"text\":{\"tt\":\"T\",\"st\":\"" + subtitle
                         + "\"}},\"dest\":{}}");
        ASSERT_TRUE(view->banner()->internal());
        EXPECT_EQ(view->banner()->internal()->subTitle(), shown ? subtitle : "") << length;
    }
}

// The first ad fades in; on a bar later ads turn in as a cube unless the draw is 0, then slide.
TEST_F(LMADBannerTest, SwapsFollowTheDraw)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    for (auto [draw, key] : { std::pair<std::uint32_t, const char*> { 3, "cubeFrom" }, std::pair<std::uint32_t, const char*> { 0, "position" } }) {
        auto old = banner->internal();
        server.set("/br/v3/req", { { "d", ad(",\"x\":" + std::to_string(draw)) } });
        banner->request()->sendAdRequest(false);
        // The reports' salts draw too: every draw until the swap gives the value.
        pf::Random::script(std::vector<std::uint32_t>(40, draw));
        ASSERT_TRUE(runUntil([&] { return banner->subviews().size() >= 2 && banner->pendingContentJobs() == 0; }));
        host->runPending();
        host->advance(0.1);
        EXPECT_TRUE(old->layer()->animationForKey(key)) << key;
        EXPECT_EQ(banner->internal(), old); // until the transition ends
        host->advance(0.5);
        EXPECT_NE(banner->internal(), old);
        EXPECT_FALSE(old->superview()) << key;
        pf::Random::script({});
    }
}

TEST_F(LMADBannerTest, DelegateHearsOfTheFirstFailureAndTheFirstAdOnly)
{
    auto view = place(1);
    serve(*view, ad(), "3000");
    serve(*view, ad(), "3001");
    EXPECT_EQ(delegate->events, std::vector<std::string> { "fail 3000" });
    serve(*view, ad());
    serve(*view, ad(",\"y\":1"));
    serve(*view, ad(), "3002");
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "fail 3000", "receive" }));
}

// A banner with no superview at its first good ad spends its one didReceiveAd: (kept as it stands).
TEST_F(LMADBannerTest, TheFirstAdWithoutASuperviewIsNeverAnnounced)
{
    auto handler = LMADBannerRequestHandler::initWithContentSizeIdentifier("kADBannerContentSizeIdentifier320x50");
    auto banner = LMADBanner::initWithAdRequest(handler);
    banner->setDelegate(delegate);
    server.set("/br/v3/req", { { "d", ad() } });
    handler->sendAdRequest(false);
    ASSERT_TRUE(runUntil([&] { return !handler->isRequestingForAd(); }));
    EXPECT_FALSE(banner->postDidReceiveAdNotification());
    auto view = LumoView::init();
    view->addSubview(banner);
    EXPECT_FALSE(banner->postDidReceiveAdNotification());
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(LMADBannerTest, TwoViewsOfOneSizeShowTheSameAd)
{
    auto a = place(1, 100), b = place(1, 300);
    EXPECT_EQ(a->banner()->request()->observerCount(), 2u);
    serve(*a, ad());
    ASSERT_TRUE(runUntil([&] { return b->banner()->pendingContentJobs() == 0; }));
    host->advance(0.6);
    ASSERT_TRUE(a->banner()->internal() && b->banner()->internal());
    EXPECT_EQ(a->banner()->adData(), b->banner()->adData());
    EXPECT_EQ(b->banner()->internal()->title(), "Title");
}

// Taken out and released, a view goes at once with its banner, timers and all; the handler stays
// and pauses once nobody watches it.
TEST_F(LMADBannerTest, AReleasedViewIsFreedAtOnceAndLeavesItsHandler)
{
    auto view = place(1);
    serve(*view, ad("", "\"ic\":2,\"tu\":\"http://127.0.0.1:9/l\""));
    auto banner = view->banner();
    tap(banner, { 10, 10 }); // outside the corner: the mark comes up with its 5-second hide
    ASSERT_TRUE(banner->isShowingConfirmClick());
    EXPECT_TRUE(banner->hasVisibilityTimer());
    EXPECT_TRUE(banner->hasConfirmClickTimer());
    auto handler = banner->request();
    std::weak_ptr<LMADBanner> weakBanner = banner;
    std::weak_ptr<LumoView> weakView = view;
    view->removeFromSuperview();
    views.clear();
    view.reset();
    banner.reset();
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakBanner.expired());
    EXPECT_EQ(handler->observerCount(), 0u);
    EXPECT_TRUE(handler->isAutoPauseAdRequest());
    EXPECT_EQ(LMADGlobalBannerManager::sharedGlobalRequestManager().requestForContentSizeIdentifier(handler->contentSizeIdentifier()),
              handler);
    host->advance(11); // nothing left to fire
}

TEST_F(LMADBannerTest, AViewNeverInAWindowIsFreedToo)
{
    std::weak_ptr<LMADBanner> weak;
    std::shared_ptr<LMADBannerRequestHandler> handler;
    {
        auto view = LumoView::initWithContentSizeIdentifier_delegate(3, delegate);
        weak = view->banner();
        handler = view->banner()->request();
        EXPECT_EQ(handler->observerCount(), 1u);
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(handler->observerCount(), 0u);
}

TEST_F(LMADBannerTest, ClicksWaitForASuccessfulDisplayReport)
{
    auto view = place(1);
    auto banner = view->banner();
    server.dropNext("/br/v3/shw");
    serve(*view, ad());
    EXPECT_FALSE(banner->canBeClicked());
    tapMiddle(banner);
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    EXPECT_TRUE(engine->loads().empty());
    serve(*view, ad(",\"z\":1"));
    EXPECT_TRUE(banner->canBeClicked());
}

TEST_F(LMADBannerTest, TheConfirmMarkComesUpOutsideTheCornerAndHidesAfterFiveSeconds)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad("", "\"ic\":2,\"tu\":\"http://127.0.0.1:9/l\""));
    EXPECT_EQ(banner->directClickRegion(), (pf::Rect { 270, 0, 50, 50 }));
    tap(banner, { 10, 25 });
    EXPECT_TRUE(banner->isShowingConfirmClick());
    EXPECT_EQ(banner->confirmClickView()->title(), "点击右侧浏览网页");
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    host->advance(5.5);
    EXPECT_FALSE(banner->isShowingConfirmClick());
    // In the corner a tap is a click.
    tap(banner, { 300, 40 });
    EXPECT_TRUE(banner->isShowingFullScreenAd());
}

TEST_F(LMADBannerTest, GoingToTheBackgroundHidesTheFullScreenView)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    tapMiddle(banner);
    host->advance(1);
    ASSERT_TRUE(banner->dialog());
    ASSERT_TRUE(banner->dialog()->isShowing());
    host->pressHomeButton();
    host->advance(1);
    EXPECT_FALSE(banner->dialog()->isShowing());
    EXPECT_FALSE(banner->isShowingFullScreenAd());
}

// ---- Clicks

TEST_F(LMADBannerTest, ClickActionsByOpenTypeAndTarget)
{
    enum Outcome { Refused, Landing, Opened, Photos, Map, TextComposer, MailComposer };
    struct Case {
        const char* what;
        std::string dest;
        std::string adFields;
        Outcome outcome;
        std::string openedURL;
    };
    const std::string img = images.url("/content.png");
    const Case cases[] = {
        { "landing page", "\"tu\":\"http://127.0.0.1:9/landing\"", "\"ot\":11", Landing, "" },
        { "landing page of another scheme", "\"tu\":\"file:///etc/passwd\"", "\"ot\":11", Refused, "" },
        { "script target", "\"tu\":\"javascript:alert(1)\"", "\"ot\":11,\"bo\":1", Refused, "" },
        { "outside browser", "\"tu\":\"https://example.org/a\"", "\"ot\":11,\"bo\":1", Opened, "https://example.org/a" },
        { "store, no id", "\"tu\":\"http://127.0.0.1:9/app\",\"asid\":0", "\"ot\":21", Opened, "http://127.0.0.1:9/app" },
        { "store, sheet missing", "\"tu\":\"http://127.0.0.1:9/app2\",\"asid\":77", "\"ot\":21", Opened, "http://127.0.0.1:9/app2" },
        { "store of another scheme", "\"tu\":\"ftp://127.0.0.1/app\",\"asid\":0", "\"ot\":21", Refused, "" },
        { "photos", "\"imgs\":[\"" + img + "\",\"" + img + "\"]", "\"ot\":31", Photos, "" },
        { "photos without pictures", "\"imgs\":[]", "\"ot\":31", Refused, "" },
        { "video", "\"tu\":\"http://127.0.0.1:9/v\"", "\"ot\":32", Refused, "" },
        { "call without a phone", "\"tu\":\"tel:10086\"", "\"ot\":41", Refused, "" },
        { "text", "\"tu\":\"sms:10086&hello%20there\"", "\"ot\":42", TextComposer, "" },
        { "text of three parts", "\"tu\":\"sms:1&2&3\"", "\"ot\":42", Refused, "" },
        { "map", "\"tu\":\"loc:116.4&39.9&Shop&Street\"", "\"ot\":43", Map, "" },
        { "map of one part", "\"tu\":\"loc:116.4\"", "\"ot\":43", Refused, "" },
        { "mail", "\"tu\":\"mailto:a@x.org,b@x.org&c@x.org&&Hi&Body%21&0\"", "\"ot\":44", MailComposer, "" },
        { "wrong prefix", "\"tu\":\"http://127.0.0.1:9/m\"", "\"ot\":44", Refused, "" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = place(1);
        auto banner = view->banner();
        std::string record = "{\"id\":\"c" + std::to_string(++n) + "\",\"t\":1," + c.adFields
            + ",\"e\":\"BE1\",\"src\":{\"text\":{\"tt\":\"T\",\"st\":\"S\"}},\"dest\":{" + c.dest + "}}";
        serve(*view, record);
        ASSERT_TRUE(banner->canBeClicked());
        const int clicks = hits("/br/v3/clk");
        const size_t openings = opened().size();
        host->advance(2);
        tapMiddle(banner);
        ASSERT_TRUE(runUntil([&] { return banner->pendingContentJobs() == 0; }));
        host->runPending();
        host->advance(1);
        switch (c.outcome) {
        case Refused:
            EXPECT_FALSE(banner->isShowingFullScreenAd());
            EXPECT_TRUE(banner->canBeClicked());
            EXPECT_EQ(opened().size(), openings);
            EXPECT_FALSE(root->presentedViewController());
            advance(0.1);
            EXPECT_EQ(hits("/br/v3/clk"), clicks);
            continue;
        case Landing:
            EXPECT_TRUE(std::dynamic_pointer_cast<LMADWebView>(banner->dialog()));
            EXPECT_TRUE(banner->dialog()->isShowing());
            break;
        case Opened:
            ASSERT_EQ(opened().size(), openings + 1);
            EXPECT_EQ(opened().back(), c.openedURL);
            EXPECT_TRUE(banner->canBeClicked());
            break;
        case Photos:
            // The first picture comes through the cache on the banner's queue.
            ASSERT_TRUE(runUntil([&] { return banner->dialog() != nullptr; }));
            host->advance(1);
            EXPECT_TRUE(std::dynamic_pointer_cast<LMLPhotoBrowserView>(banner->dialog()));
            EXPECT_TRUE(banner->dialog()->isShowing());
            break;
        case Map:
            ASSERT_TRUE(std::dynamic_pointer_cast<LMLMapView>(banner->dialog()));
            break;
        case TextComposer: {
            auto composer = std::dynamic_pointer_cast<pf::MessageComposeViewController>(root->presentedViewController());
            ASSERT_TRUE(composer);
            EXPECT_EQ(composer->message().recipients, std::vector<std::string> { "10086" });
            EXPECT_EQ(composer->message().body, "hello there");
            host->advance(3);
            composer->send();
            host->advance(1);
            break;
        }
        case MailComposer: {
            auto composer = std::dynamic_pointer_cast<pf::MailComposeViewController>(root->presentedViewController());
            ASSERT_TRUE(composer);
            EXPECT_EQ(composer->message().to, (std::vector<std::string> { "a@x.org", "b@x.org" }));
            EXPECT_EQ(composer->message().cc, std::vector<std::string> { "c@x.org" });
            EXPECT_EQ(composer->message().subject, "Hi");
            EXPECT_EQ(composer->message().body, "Body!");
            host->advance(3);
            composer->send();
            host->advance(1);
            break;
        }
        }
        pf::Value report = clickReport(clicks + 1);
        EXPECT_NEAR(report["clicked"].intValue(), 2000, 100);
        if (c.outcome == TextComposer || c.outcome == MailComposer)
            EXPECT_NEAR(report["dismissed"].intValue(), 4000, 100); // presented a second after the tap, sent 3 s later
        if (banner->dialog() && banner->dialog()->isShowing()) {
            banner->_dismissFullScreenAd(false);
            host->advance(1);
        }
        view->removeFromSuperview();
        host->advance(1);
    }
}

TEST_F(LMADBannerTest, TheLandingPageShowsAfterItsFirstLoadAndTellsTheDelegate)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    engine->page("http://127.0.0.1:9/landing").loadSeconds = 2;
    tapMiddle(banner);
    host->advance(1);
    EXPECT_FALSE(banner->dialog()->isShowing());
    EXPECT_EQ(hits("/br/v3/clk"), 0);
    host->advance(2);
    EXPECT_TRUE(banner->dialog()->isShowing());
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "receive", "willPresent", "didPresent" }));
    banner->_dismissFullScreenAd(true);
    host->advance(1);
    EXPECT_EQ(delegate->events.back(), "didDismiss");
    EXPECT_TRUE(banner->canBeClicked());
    clickReport();
    // The second click on the same ad counts without a second report.
    tapMiddle(banner);
    host->advance(3);
    EXPECT_EQ(banner->forClickData()->clickedCount, 2u);
    advance(0.1);
    EXPECT_EQ(hits("/br/v3/clk"), 1);
    banner->_dismissFullScreenAd(false); // a page left up keeps its window
    host->advance(1);
}

TEST_F(LMADBannerTest, ALandingPageThatFailsIsNeverShown)
{
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad());
    engine->page("http://127.0.0.1:9/landing").failure = pf::Error { "test", -1, {} };
    tapMiddle(banner);
    host->advance(1);
    EXPECT_FALSE(banner->dialog()->isShowing());
    EXPECT_TRUE(banner->canBeClicked());
    EXPECT_FALSE(banner->isShowingFullScreenAd());
    EXPECT_EQ(delegate->events, std::vector<std::string> { "receive" });
}

// A call is asked for first; only a confirmed one hands "tel:" on, and the call's events stamp
// the click report.
TEST_F(LMADBannerTest, CallsAreConfirmedAndReportedByTheirEvents)
{
    ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("tel", "org.example.phone"));
    auto view = place(1);
    auto banner = view->banner();
    serve(*view, ad("", "\"tu\":\"tel:10086\"", 41));
    for (bool confirm : { false, true }) {
        SCOPED_TRACE(confirm);
        host->advance(2);
        tapMiddle(banner);
        host->advance(0.5);
        auto alert = banner->callAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "10086");
        EXPECT_FALSE(banner->canBeClicked());
        alert->dismissWithClickedButtonIndex_animated(confirm ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex(), false);
        host->advance(0.5);
        EXPECT_TRUE(banner->canBeClicked());
        EXPECT_EQ(opened().size(), confirm ? 1u : 0u);
    }
    EXPECT_EQ(opened().front(), "tel:10086");
    host->advance(3);
    pf::CallCenter::reportCallEvent("c1", pf::CallState::Dialing);
    host->advance(10);
    pf::CallCenter::reportCallEvent("c1", pf::CallState::Disconnected);
    host->runPending();
    pf::Value report = clickReport();
    EXPECT_NEAR(report["clicked"].intValue(), (banner->clickTimestamp() - banner->displayTimestamp()) * 1000, 1);
    EXPECT_NEAR(report["loaded"].intValue(), 4000, 20);
    EXPECT_NEAR(report["dismissed"].intValue(), 10000, 20);
}

} // namespace
} // namespace tk::test
