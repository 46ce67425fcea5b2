#include "AdServerFixture.h"
#include "bannerads/BRXClickTracker.h"
#include "bannerads/BRXInterstitial.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXViewController.h"
#include "bannerads/BRXWebView.h"
#include "bannerads/mediation/BRXMAdManager.h"
#include "bannerads/mediation/BRXMAdapterRegistry.h"
#include "bannerads/mediation/BRXMToBRXGlue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

class AdEngine : public AdServerFixture {
protected:
    // The game's banner showing its first ad, which the server says to refresh every 30 s.
    std::shared_ptr<BRXBannerView> refreshingBanner()
    {
        auto banner = gameBanner();
        answer = adPage("&h_X-Brxs-Refresh-Rate=30");
        banner->loadRequest(gameRequest());
        EXPECT_TRUE(heardEvent());
        return banner;
    }
};

pf::Notification answerWith(pf::Dictionary info)
{
    pf::Notification n;
    n.name = "loadAdURL";
    n.userInfo = pf::Value(std::move(info));
    return n;
}

// One row of the transition table: the engine is brought to `from`, the cause acts, and the engine
// ends in `to` with the delegate having heard `heard`.
TEST_F(AdEngine, TheTransitionTable)
{
    auto banner = gameBanner();
    auto engine = banner->privateObject();
    auto page = [&](const std::string& url) { return pf::URL::URLWithString(url).value(); };
    struct Row {
        const char* cause;
        int from;
        std::function<void()> act;
        int to;
        Events heard;
    };
    const std::vector<Row> rows = {
        { "the script cannot be had", 2, [&] { engine->failedJavaScriptFile(); }, 1, { "failed 2" } },
        { "the script refuses the request", 2, [&] { engine->invalidJavaScriptRequest(); }, 7, { "failed 0" } },
        { "the answer holds errors", 2, [&] { engine->loadAdURL(answerWith({ { "errors", "x" } })); }, 7, { "failed 0" } },
        { "a fetch fails", 4, [&] { engine->didFailToReceiveAdWithError(BRXRequestError::errorWithCode(2)); }, 7, { "failed 2" } },
        { "empty HTML", 4, [&] { engine->handleAdResponse_withBaseURL(" \n\t ", page(server.url("/a"))); }, 7, { "failed 1" } },
        { "HTML handed to the web view", 4, [&] { engine->handleAdResponse_withBaseURL("<p>ad</p>", page("http://pages.test/ok")); }, 5, {} },
        { "the page loaded", 5, [&] { settle(0.3); }, 6, { "received" } },
        { "the page failed", 5, [&] { settle(0.3); }, 7, { "failed 2" } },
        { "a bad mediation reply", 4, [&] { engine->setIsMediating(true), engine->handleAdResponse_withBaseURL("{]", page("http://pages.test/m")); }, 7, { "failed 7" } },
        { "a load passes its checks", 0, [&] { engine->loadRequest(gameRequest()); }, 2, {} },
        { "a second load while one is under way does nothing", 2, [&] { engine->loadRequest(gameRequest()); }, 2, {} },
        { "cancel", 2, [&] { engine->cancelPendingActions(); }, 0, {} },
        { "the script's late answer after a cancel", 0, [&] { engine->loadAdURL(answerWith({ { "url", server.url("/page") } })); }, 0, {} },
        { "cancel for good", 6, [&] { engine->cancelPendingAndFutureActions(); }, 8, {} },
        { "no load after that", 8, [&] { engine->loadRequest(gameRequest()); }, 8, {} },
    };
    this->engine->page("http://pages.test/bad").failure = pf::Error::make("x", 1, "broken");
    for (const Row& row : rows) {
        settle(0.3); // the last row's page has finished: a load it replaced would fail
        engine->setIsMediating(false);
        engine->changeState(row.from);
        if (row.from == 5) {
            // A page in the web view that loads or fails as the row says.
            engine->changeState(4);
            engine->handleAdResponse_withBaseURL("<p>ad</p>", page(std::string("http://pages.test/") + (row.to == 7 ? "bad" : "ok")));
        }
        delegate->events.clear();
        row.act();
        EXPECT_EQ(engine->state(), row.to) << row.cause;
        EXPECT_EQ(delegate->events, row.heard) << row.cause;
    }
}

TEST_F(AdEngine, ShowingAnAdKeepsTheOldOneUntilTheNewPageHasLoaded)
{
    auto banner = gameBanner();
    auto engine = banner->privateObject();
    auto view = engine->webView();
    EXPECT_TRUE(view->isHidden()) << "hidden until its first page has loaded";
    answer = adPage("&h_X-Brxs-Refresh-Rate=30");
    banner->loadRequest(gameRequest());
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (Events { "received" }));
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(engine->hasReloadTimer());

    // The refresh: the page stays shown while the next one is fetched.
    delegate->events.clear();
    pf::Clock::advance(30);
    ASSERT_TRUE(runUntil([&] { return engine->state() == 2 || engine->state() == 4; }));
    EXPECT_TRUE(banner->hasAutoRefreshed());
    EXPECT_FALSE(view->isHidden()) << "the old ad stays up";
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (Events { "received" }));
}

TEST_F(AdEngine, TheRefreshTimerWaitsTheWholeIntervalAndOnlyWhileTheBannerCanBeSeen)
{
    auto banner = refreshingBanner();
    auto engine = banner->privateObject();
    int pages = server.hits("/page");

    // Inactive, then active again: a fresh 30 s from then.
    auto& center = pf::NotificationCenter::defaultCenter();
    pf::Clock::advance(20);
    center.postNotificationName_object(pf::kApplicationWillResignActiveNotification, nullptr);
    EXPECT_FALSE(engine->hasReloadTimer());
    pf::Clock::advance(60);
    settle(0.1);
    EXPECT_EQ(server.hits("/page"), pages) << "no refresh while inactive";
    center.postNotificationName_object(pf::kApplicationDidBecomeActiveNotification, nullptr);
    pf::Clock::advance(29);
    settle(0.1);
    EXPECT_EQ(engine->state(), 6) << "not before the whole interval";

    // A full-screen ad stops it; its end arms it again.
    BRXObjectPrivate::fullScreenAdWillPresent(nullptr);
    EXPECT_FALSE(engine->hasReloadTimer());
    BRXObjectPrivate::fullScreenAdDidDismiss(nullptr);
    EXPECT_TRUE(engine->hasReloadTimer());

    // Hidden when it fires: no load, and the timer is not armed again.
    banner->setHidden(true);
    pf::Clock::advance(30);
    settle(0.1);
    EXPECT_EQ(engine->state(), 6);
    EXPECT_FALSE(engine->hasReloadTimer());
    EXPECT_EQ(server.hits("/page"), pages);

    // Detached from its view: the same.
    banner->setHidden(false);
    engine->activateReloadTimer();
    banner->removeFromSuperview();
    pf::Clock::advance(30);
    settle(0.1);
    EXPECT_EQ(engine->state(), 6);
    EXPECT_FALSE(engine->hasReloadTimer());
}

// Whatever would arm the refresh timer while a full-screen ad is up (a screen over a screen
// included) leaves it stopped; the end of the last one arms it.
TEST_F(AdEngine, NoRefreshRunsUnderAFullScreenAd)
{
    auto banner = refreshingBanner();
    auto engine = banner->privateObject();
    auto& center = pf::NotificationCenter::defaultCenter();
    auto post = [&](const char* name) { center.postNotificationName_object(name, nullptr); };
    struct Case {
        const char* what;
        std::function<void()> arm;
    };
    const Case cases[] = {
        { "the app becomes active again",
          [&] {
              post(pf::kApplicationWillResignActiveNotification);
              post(pf::kApplicationDidBecomeActiveNotification);
          } },
        { "the app comes back from the background",
          [&] {
              post(pf::kApplicationDidEnterBackgroundNotification);
              post(pf::kApplicationWillEnterForegroundNotification);
          } },
        { "a screen over the full-screen ad goes",
          [&] {
              BRXObjectPrivate::fullScreenAdWillPresent(nullptr);
              BRXObjectPrivate::fullScreenAdDidDismiss(nullptr);
          } },
        { "a fetch fails", [&] { engine->didFailToReceiveAdWithError(BRXRequestError::errorWithCode(2)); } },
        { "an empty ad reply", [&] { engine->showAd_withBaseURL(" ", *pf::URL::URLWithString(server.url("/a"))); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BRXObjectPrivate::fullScreenAdWillPresent(nullptr);
        EXPECT_FALSE(engine->hasReloadTimer());
        int pages = server.hits("/page");
        c.arm();
        EXPECT_FALSE(engine->hasReloadTimer());
        pf::Clock::advance(60);
        settle(0.1);
        EXPECT_EQ(server.hits("/page"), pages) << "no refresh under the full-screen ad";
        EXPECT_EQ(engine->reloadSeconds(), 30) << "the rate is kept";
        BRXObjectPrivate::fullScreenAdDidDismiss(nullptr);
        EXPECT_TRUE(engine->hasReloadTimer());
        engine->changeState(6);
    }
}

// A banner made and first loaded while a full-screen ad is up (an interstitial's screen, or a
// network's ad shown through another banner's mediation glue) shows its ad, but refreshes only once
// that ad has gone, and then at its rate.
TEST_F(AdEngine, ABannerMadeUnderAFullScreenAdRefreshesOnlyOnceItHasGone)
{
    auto window = std::make_shared<pf::Window>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto glue = gameBanner()->privateObject()->adMediationGlue();
    auto interstitial = BRXInterstitial::init();
    auto screen = [&] { return std::dynamic_pointer_cast<BRXViewController>(root->presentedViewController()); };
    struct Case {
        const char* what;
        std::function<void()> up, down;
    };
    const Case cases[] = {
        { "an interstitial's screen",
          [&] {
              auto adEngine = interstitial->privateObject();
              adEngine->changeState(4);
              adEngine->handleAdResponse_withBaseURL("<p>interstitial</p>", *pf::URL::URLWithString("http://pages.test/ok"));
              ASSERT_TRUE(runUntil([&] { return interstitial->isReady(); }));
              interstitial->presentFromRootViewController(root);
              ASSERT_TRUE(screen());
          },
          [&] { screen()->relinquishScreen(); } },
        { "a network's full-screen ad", [&] { glue->brxmWillPresentFullScreenModal(); }, [&] { glue->brxmDidDismissFullScreenModal(); } },
        { "a network's interstitial", [&] { glue->brxmWillPresentInterstitial(); }, [&] { glue->brxmDidDismissInterstitial(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.up();
        delegate->events.clear();
        auto banner = refreshingBanner();
        auto engine = banner->privateObject();
        EXPECT_FALSE(engine->hasReloadTimer());
        int pages = server.hits("/page");
        pf::Clock::advance(90);
        settle(0.1);
        EXPECT_EQ(engine->state(), 6) << "no refresh under the full-screen ad";
        EXPECT_EQ(engine->reloadSeconds(), 30) << "the rate is kept";

        c.down();
        EXPECT_TRUE(engine->hasReloadTimer()) << "armed when the ad has gone";
        pf::Clock::advance(29);
        settle(0.1);
        EXPECT_EQ(engine->state(), 6) << "after the whole interval";
        delegate->events.clear();
        pf::Clock::advance(1);
        ASSERT_TRUE(heardEvent());
        EXPECT_EQ(delegate->events, (Events { "received" }));
        EXPECT_TRUE(banner->hasAutoRefreshed());
        EXPECT_EQ(server.hits("/page"), pages + 1);
        banner->removeFromSuperview();
    }
    EXPECT_FALSE(root->presentedViewController()) << "the interstitial's screen has gone";
}

// Each full-screen ad counts once for every banner: a network's dismissal of an ad it never showed
// leaves another ad up, and a banner whose network's ad is up when its loads are cancelled, or when
// it goes, will never hear that ad's end: it is told then, so the other banners refresh again.
TEST_F(AdEngine, EachFullScreenAdCountsOnceWhateverItsNetworkDoes)
{
    auto banner = refreshingBanner();
    auto engine = banner->privateObject();
    auto stranger = gameBanner()->privateObject()->adMediationGlue();
    struct Case {
        const char* what;
        std::function<void(std::shared_ptr<BRXBannerView>&)> act;
        bool adGone;
    };
    const Case cases[] = {
        { "another network dismisses an ad it never showed", [&](auto&) { stranger->brxmDidDismissFullScreenModal(); }, false },
        { "the showing banner's loads are cancelled", [&](auto& showing) { showing->privateObject()->cancelPendingActions(); }, true },
        { "the showing banner is cancelled for good", [&](auto& showing) { showing->privateObject()->cancelPendingAndFutureActions(); }, true },
        { "the showing banner goes",
          [&](auto& showing) {
              std::weak_ptr<BRXObjectPrivate> gone = showing->privateObject();
              showing->removeFromSuperview();
              showing.reset();
              EXPECT_TRUE(gone.expired());
          },
          true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto showing = gameBanner();
        auto glue = showing->privateObject()->adMediationGlue();
        glue->brxmWillPresentFullScreenModal();
        EXPECT_FALSE(engine->hasReloadTimer());
        int pages = server.hits("/page");
        c.act(showing);
        EXPECT_EQ(engine->hasReloadTimer(), c.adGone);
        delegate->events.clear();
        pf::Clock::advance(30);
        settle(0.01); // long enough for the timer, too short for a whole refresh
        EXPECT_EQ(engine->state() != 6, c.adGone) << "a refresh only once the ad has gone";
        if (!c.adGone) {
            glue->brxmDidDismissFullScreenModal();
            EXPECT_TRUE(engine->hasReloadTimer());
            pf::Clock::advance(30);
        }
        ASSERT_TRUE(heardEvent());
        EXPECT_EQ(delegate->events, (Events { "received" }));
        EXPECT_EQ(server.hits("/page"), pages + 1);
        if (showing)
            showing->removeFromSuperview();
    }
}

// A network whose banner comes as soon as it is asked for, and whose full-screen ad the test puts
// up and takes down as the network would.
class FullScreenNetwork : public BRXMAdNetworkAdapter {
public:
    using BRXMAdNetworkAdapter::connector;
    void getBannerWithSize(BRXAdSize) override
    {
        if (auto c = connector())
            c->adapter_didReceiveAdView(*this, std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 50 }));
    }
    void putUp()
    {
        if (auto c = connector())
            c->adapterWillPresentFullScreenModal(*this);
    }
    void takeDown()
    {
        if (auto c = connector())
            c->adapterDidDismissFullScreenModal(*this);
    }
};

// The networks the registry made under the name "FullScreenNetwork" while it lives.
struct FullScreenNetworks {
    FullScreenNetworks()
    {
        BRXMAdapterRegistry::registerAdapter("FullScreenNetwork", [this] { return made.emplace_back(std::make_shared<FullScreenNetwork>()); });
    }
    ~FullScreenNetworks() { BRXMAdapterRegistry::unregisterAdapter("FullScreenNetwork"); }
    std::vector<std::shared_ptr<FullScreenNetwork>> made;
};

// A mediated banner loaded again while its network's full-screen ad is up. When another network's
// banner comes, the kit lets go of the old network's connector, and the end of its ad can reach no
// one: the ad's count comes back then, so every banner refreshes again, also one made afterwards.
// When an ad page comes instead, the kit keeps that connector, and the ad holds every refresh back
// until the network takes it down.
TEST_F(AdEngine, ANetworksFullScreenAdHoldsRefreshesBackOnlyWhileItsEndCanBeHeard)
{
    FullScreenNetworks networks;
    const std::string mediation = R"({"ad_type":"banner","ad_networks":[{"id":"0","adapters":["FullScreenNetwork"],"data":"net"}]})";
    // The reply the ad fetcher hands the banner's engine for its load (a mediation reply, or an ad
    // page with the server's refresh rate); the script's own answer to the load then counts no more.
    auto reply = [&](const std::shared_ptr<BRXBannerView>& banner, bool mediated, double refresh = 0) {
        auto engine = banner->privateObject();
        if (!engine->request())
            banner->loadRequest(gameRequest());
        engine->changeState(4);
        engine->setIsMediating(mediated);
        engine->setRefreshRate(refresh);
        engine->handleAdResponse_withBaseURL(mediated ? mediation : "<p>ad</p>", *pf::URL::URLWithString("http://pages.test/ok"));
        ASSERT_TRUE(runUntil([&] { return engine->state() == 6; }));
    };
    struct Case {
        const char* what;
        bool anotherNetworkComes; // else an ad page
    };
    for (const Case c : { Case { "another network's banner comes", true }, Case { "an ad page comes", false } }) {
        SCOPED_TRACE(c.what);
        auto showing = gameBanner();
        reply(showing, false, 30);
        auto mediated = gameBanner();
        reply(mediated, true);
        auto network = networks.made.back();
        network->putUp();
        ASSERT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 1);
        EXPECT_FALSE(showing->privateObject()->hasReloadTimer());

        reply(mediated, c.anotherNetworkComes);
        if (c.anotherNetworkComes) {
            EXPECT_EQ(networks.made.back()->connector(), mediated->privateObject()->adMediationGlue()->mediationManager()->receivedConnector());
            EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0) << "given back as the kit lets go of the network";
        } else {
            EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 1) << "the network is still heard";
            pf::Clock::advance(90);
            settle(0.01);
            EXPECT_EQ(showing->privateObject()->state(), 6) << "no refresh while its ad is up";
        }
        network->takeDown();
        EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0);
        EXPECT_TRUE(showing->privateObject()->hasReloadTimer());

        auto later = gameBanner();
        reply(later, false, 30);
        EXPECT_TRUE(later->privateObject()->hasReloadTimer()) << "a banner made afterwards";
        pf::Clock::advance(30);
        settle(0.01);
        for (const auto& banner : { showing, later }) {
            EXPECT_TRUE(banner->hasAutoRefreshed());
            banner->removeFromSuperview();
        }
        mediated->removeFromSuperview();
    }
}

// The old ad stays in the view while a refresh asks the script: a failed load of that page does
// not end the refresh.
TEST_F(AdEngine, ARefreshGoesOnWhenTheOldPageFailsMeanwhile)
{
    auto banner = refreshingBanner();
    auto engine = banner->privateObject();
    delegate->events.clear();
    pf::Clock::advance(30);
    ASSERT_TRUE(runUntil([&] { return engine->state() != 6; }));
    ASSERT_EQ(engine->state(), 2) << "the refresh asks the script";
    auto view = engine->webView();
    view->delegate()->webView_didFailLoadWithError(*view, pf::Error::make("test", 1, "the old page's load failed"));
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "received" }));
    EXPECT_EQ(engine->state(), 6);
    EXPECT_TRUE(engine->hasReloadTimer()) << "and goes on at its rate";
}

// A shown ad whose page's web process ended (a page that held it, or a crash) leaves a page that
// is gone in the banner: the next ad is asked for without a refresh rate too, once the ad has shown
// for the minimum; under a full-screen ad, once that has gone.
TEST_F(AdEngine, AShownAdWhosePageEndedWithItsProcessAsksForTheNextAd)
{
    auto banner = gameBanner();
    auto engine = banner->privateObject();
    answer = adPage();
    banner->loadRequest(gameRequest());
    ASSERT_TRUE(heardEvent());
    ASSERT_EQ(engine->state(), 6);
    EXPECT_FALSE(engine->hasReloadTimer()) << "no refresh rate";
    auto view = engine->webView();
    auto processEnded = [&] {
        view->delegate()->webView_didFailLoadWithError(
            *view, pf::webViewError(pf::WebViewErrorCode::WebProcessTerminated, "the page's web process ended", "about:blank"));
    };
    for (bool underFullScreenAd : { false, true }) {
        SCOPED_TRACE(underFullScreenAd ? "under a full-screen ad" : "on its own");
        int pages = server.hits("/page");
        delegate->events.clear();
        pf::Clock::advance(2);
        if (underFullScreenAd)
            BRXObjectPrivate::fullScreenAdWillPresent(nullptr);
        processEnded();
        pf::Clock::advance(BRXObjectPrivate::kEndedAdMinimumShow - 2.5);
        settle(0.1);
        EXPECT_EQ(engine->state(), 6) << "not before the ad has shown for the minimum";
        pf::Clock::advance(1);
        settle(0.1);
        if (underFullScreenAd) {
            EXPECT_EQ(engine->state(), 6) << "not under the full-screen ad";
            BRXObjectPrivate::fullScreenAdDidDismiss(nullptr);
        }
        ASSERT_TRUE(heardEvent());
        EXPECT_EQ(delegate->events, (Events { "received" }));
        EXPECT_GT(server.hits("/page"), pages);
        EXPECT_TRUE(banner->hasAutoRefreshed());
        EXPECT_FALSE(engine->hasReloadTimer()) << "the next ad keeps the server's rate: none";
    }
}

TEST_F(AdEngine, ABackgroundedAppStartsNoLoadAndFailuresKeepTrying)
{
    auto banner = gameBanner();
    auto engine = banner->privateObject();
    BRXObjectPrivate::setApplicationDidFinishLaunching(true);
    pf::Application::sharedApplication().launch();
    pf::Application::sharedApplication().enterBackground();
    banner->loadRequest(gameRequest());
    EXPECT_EQ(engine->state(), 0);
    pf::Application::sharedApplication().enterForeground();
    pf::Application::sharedApplication().becomeActive();

    // A server error still arms the refresh: a banner with a rate keeps trying.
    answer = "status=500&h_X-Brxs-Refresh-Rate=45";
    banner->loadRequest(gameRequest());
    ASSERT_TRUE(heardEvent());
    EXPECT_EQ(delegate->events, (Events { "failed 3" }));
    EXPECT_TRUE(engine->hasReloadTimer());
    BRXObjectPrivate::setApplicationDidFinishLaunching(false);
}

TEST_F(AdEngine, AThousandRefreshesLeaveNothingBehind)
{
    auto banner = refreshingBanner();
    auto engine = banner->privateObject();
    auto trackers = [] { return BRXClickTrackerCollection::sharedInstance()->count(); };
    ASSERT_TRUE(runUntil([&] { return trackers() == 0; }));
    size_t companions = BRXPrivateUtilities::count();
    for (int i = 0; i < 1000; ++i) {
        delegate->events.clear();
        pf::Clock::advance(30);
        ASSERT_TRUE(heardEvent()) << "refresh " << i;
        ASSERT_EQ(delegate->events, (Events { "received" })) << "refresh " << i;
    }
    ASSERT_TRUE(runUntil([&] { return trackers() == 0; }));
    EXPECT_EQ(BRXPrivateUtilities::count(), companions);
    EXPECT_EQ(server.hits("/imp"), 1001) << "one impression each";
    EXPECT_EQ(engine->pendingTrackingURLs().size(), 1u);
    EXPECT_EQ(banner->subviews().size(), 1u) << "one web view in the banner";
}

} // namespace
