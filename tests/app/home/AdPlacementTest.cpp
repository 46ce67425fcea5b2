// The game's ads after a launch: the home screen's offer wall, and the game screen's banner from
// either network, against the fake offer-wall server and the fake banner-ad server, on the fake web
// engine and virtual time.

#include "tests/app/home/GameFixture.h"

#include "app/ViewController.h"
#include "app/playViewController.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXJavaScriptController.h"
#include "bannerads/BRXMRAIDInterceptor.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/LMLSharedUDID.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/ads/LMADGlobalWallManager.h"
#include "offerwall/ads/LMADWallManager.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMSpotManager.h"
#include "offerwall/ads/LMSpotView.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LMWallPointsManager.h"
#include "offerwall/ads/LumoView.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/Clock.h"
#include "platform/net/TlsContext.h"
#include "platform/net/TlsIdentity.h"
#include "platform/ui/Button.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/bannerads/ScriptTestSupport.h"
#include "tests/support/FakeAdServer.h"
#include "tests/support/FakeOfferwallServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/TestCertificates.h"

#include <algorithm>
#include <map>

namespace tk::test {
namespace {

// Every offer-wall service forgotten: what a new process of the game starts from.
void forgetOfferwall()
{
    LMWallPointsManager::resetSharedInstance();
    LMStateManager::resetSharedInstance();
    LMDevConfiguration::resetSharedInstance();
    LMLGlobalTracking::resetSharedInstance();
    LMLDeviceInfo::resetSharedInstance();
    LMLSharedUDID::useUserDefaults(nullptr);
    LMLKeyValue::resetSharedInstance();
    LMOnlineConfig::resetSharedInstance();
    LMSpotManager::resetSharedInstance();
    LMLCache::resetSharedInstance();
}

// The spot dialog on screen, if any.
std::shared_ptr<LMSpotView> shownSpot()
{
    std::function<std::shared_ptr<LMSpotView>(const std::shared_ptr<pf::View>&)> find = [&](const std::shared_ptr<pf::View>& view) {
        if (auto spot = std::dynamic_pointer_cast<LMSpotView>(view))
            return spot;
        for (const auto& child : view->subviews())
            if (auto spot = find(child))
                return spot;
        return std::shared_ptr<LMSpotView>();
    };
    for (const auto& window : pf::Application::sharedApplication().windows())
        if (auto spot = find(std::static_pointer_cast<pf::View>(window)))
            return spot;
    return nullptr;
}

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class AdPlacementTest : public GameFixture {
protected:
    static void SetUpTestSuite() { certificates_ = new TestCertificates; }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }

    void SetUp() override
    {
        GameFixture::SetUp();
        forgetOfferwall();
        ASSERT_TRUE(offerwall_.start());
        offerwall_.addApp(AppDelegate::offerwallAppID(), AppDelegate::offerwallAppSecret());
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_->authority().certificate));
        ASSERT_TRUE(ads_.startWithTLS(*certificates_));
        std::ofstream(root_ + "/app/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>statisticsHost</key><string>" << server_.host() << "</string>"
            << "<key>storeHost</key><string>" << kStoreHost << "</string>"
            << "<key>offerwallStatHost</key><string>" << offerwall_.host() << "</string>"
            << "<key>offerwallWallHost</key><string>" << offerwall_.host() << "</string>"
            << "<key>offerwallAdHost</key><string>" << offerwall_.host() << "</string>"
            << "<key>offerwallImageHost</key><string>" << offerwall_.host() << "</string>"
            << "<key>bannerScriptHost</key><string>" << ads_.secureHost() << "</string>"
            << "<key>bannerAdRequestHost</key><string>" << ads_.host() << "</string>"
            << "</dict></plist>\n";
        engine_ = pf::FakeWebEngine::install();
        // The ad script's request goes to the fake ad server's page, which answers with an ad.
        auto base = adScriptPlayer(ads_.host());
        std::string prefix = "url=" + escapedComponent("http://" + ads_.host() + "/page?");
        std::string answer = "body=" + escapedComponent("<html><body>ad</body></html>") + "&";
        engine_->setScriptPlayer([base, prefix, answer](const std::string& script) {
            auto navigation = base(script);
            if (navigation) {
                size_t at = navigation->url.find(prefix);
                if (at != std::string::npos)
                    navigation->url.insert(at + prefix.size(), escapedComponent(answer));
            }
            return navigation;
        });
    }

    void TearDown() override
    {
        GameFixture::TearDown();
        forgetOfferwall();
        BRXJavaScriptController::clear();
        BRXMRAIDInterceptor::resetToDefaultPaths();
        pf::WebView::setEngine(nullptr);
        pf::TlsContext::removeAllTrustedCertificates();
        pf::Screen::mainScreen().setHeight(pf::Screen::kDefaultHeight);
    }

    ViewController& home() const { return *delegate_->viewController(); }
    std::shared_ptr<LMADWallManager> wallEngine() const
    {
        return LMADGlobalWallManager::sharedGlobalWallManager().wallManagerForWall(*home().wall());
    }
    pf::Control& button() const { return *std::dynamic_pointer_cast<pf::Button>(host_->viewWithTag(ViewController::kSoundButtonTag)); }

    // Opens a game screen as the play button does.
    std::shared_ptr<playViewController> openGame()
    {
        home().play(button());
        host_->advance(pf::ViewController::kModalTransitionDuration + 0.1);
        return std::dynamic_pointer_cast<playViewController>(home().presentedViewController());
    }
    void closeGame()
    {
        home().dismissModalViewControllerAnimated(true);
        host_->advance(pf::ViewController::kModalTransitionDuration + 0.1);
    }
    static std::shared_ptr<LumoView> lumoBanner(playViewController& game)
    {
        return std::dynamic_pointer_cast<LumoView>(game.view()->viewWithTag(playViewController::kLumoBannerTag));
    }
    // The wall-page requests the fake received (the spots' list, a record kind, is not one), by page kind.
    std::map<std::string, int> pageRequests() const
    {
        pf::Data data = pf::dataFromString(offerwall_.requests("/v2/init"));
        pf::Value all = LMLJSONToolkit::objectWithJSONData_error(&data, nullptr).value_or(pf::Value());
        std::map<std::string, int> kinds;
        for (size_t i = 0; i < all.count(); ++i) {
            const pf::Value& fields = all[i]["fields"];
            if (fields.count() > 30 && fields[14].stringValue() != "1")
                ++kinds[fields[30].stringValue()];
        }
        return kinds;
    }
    int pageRequestCount() const
    {
        int count = 0;
        for (const auto& [kind, n] : pageRequests())
            count += n;
        return count;
    }
    int adRequests() const { return offerwall_.hits("/br/v3/req") + ads_.hits("/page"); }

    static inline TestCertificates* certificates_ = nullptr;
    FakeOfferwallServer offerwall_;
    FakeAdServer ads_;
    std::shared_ptr<pf::FakeWebEngine> engine_;
};

// After a launch the home screen asks for both pages; neither shows before its reply; each button
// shows its own page once it came.
TEST_F(AdPlacementTest, TheHomeScreenAsksForBothPagesAndShowsEachFromItsButton)
{
    offerwall_.delay("/v2/init", 1.0, 3);
    launch();
    ASSERT_TRUE(home().wall());
    posted_.clear();
    home().initADWall();
    home().apptuijian(button());
    host_->runPending();
    EXPECT_FALSE(wallEngine()->wallView()) << "no page before a reply";
    EXPECT_EQ(posted_, (std::vector<std::string> { "clickwall", "clickfeature" }));

    ASSERT_TRUE(runUntil([&] { return pageRequestCount() == 2 && wallEngine()->offersPageHandler()->responseURL()
                                   && wallEngine()->featuredAppPageHandler()->responseURL(); }));
    home().initADWall();
    host_->advance(1);
    ASSERT_TRUE(wallEngine()->wallView());
    ASSERT_FALSE(engine_->loads().empty());
    EXPECT_EQ(engine_->loads().back(), *wallEngine()->offersPageHandler()->responseURL());
    wallEngine()->wallView()->hideWithAnimation(0);
    host_->advance(1);
    home().apptuijian(button());
    host_->advance(1);
    EXPECT_EQ(engine_->loads().back(), *wallEngine()->featuredAppPageHandler()->responseURL());
    wallEngine()->wallView()->hideWithAnimation(0);
    host_->advance(1);
}

// A page that fails is asked for again twice, no more; the log tells each failure.
TEST_F(AdPlacementTest, EachPageIsRetriedAtMostTwice)
{
    LogCapture log;
    offerwall_.script("/v2/init", "{\"c\":3101}", 200, 10);
    launch();
    ASSERT_TRUE(runUntil([&] { return pageRequestCount() >= 6; }));
    pass(5);
    settle();
    auto kinds = pageRequests();
    ASSERT_EQ(kinds.size(), 2u) << "offers and featured apps";
    for (const auto& [kind, count] : kinds)
        EXPECT_EQ(count, 3) << "three requests of page kind " << kind;
    auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "请求应用列表失败，正在重试"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "请求应用推荐失败，正在重试"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "请求应用列表失败"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "请求应用推荐失败"), 1);
    EXPECT_TRUE(contains(lines, "请求应用列表失败: "));
}

// The banner at 5 s, where the screen's height puts it, checked again every 20 s; when
// "banner_own" names the other network, its banner comes at the next check and slides down to the
// bottom edge in 1 s; the offer-wall banner stays.
TEST_F(AdPlacementTest, TheBannerComesAt5SecondsAndSwitchesAtTheNextCheck)
{
    struct Case {
        double screenHeight;
        double bannerY;
    } cases[] = { { 480, 45 }, { 568, 498 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenHeight);
        pf::Screen::mainScreen().setHeight(c.screenHeight);
        launch();
        double loaded = pf::Clock::now();
        auto game = openGame();
        ASSERT_TRUE(game);
        // The level reply sets "banner_own" (or removes it, as here): it comes before the first check.
        ASSERT_TRUE(settle());
        passTo(loaded + 4.9);
        EXPECT_FALSE(lumoBanner(*game));
        passTo(loaded + 5.05);
        auto banner = lumoBanner(*game);
        ASSERT_TRUE(banner) << "the offer-wall banner without a \"banner_own\"";
        EXPECT_EQ(banner->frame(), (pf::Rect { 0, c.bannerY, 320, 50 }));

        store("banner_own", "lumo");
        passTo(loaded + 25.05);
        EXPECT_EQ(lumoBanner(*game), banner) << "the same banner at the next check";
        EXPECT_FALSE(game->bannerView());
        EXPECT_GE(offerwall_.hits("/br/v3/req"), 1);

        store("banner_own", "other");
        passTo(loaded + 44.9);
        EXPECT_FALSE(game->bannerView()) << "the choice counts at the next check";
        host_->advance(0.15);
        auto other = game->bannerView();
        ASSERT_TRUE(other);
        EXPECT_EQ(other->frame(), (pf::Rect { 0, c.bannerY, 320, 50 }));
        EXPECT_EQ(other->adUnitID(), "a1c7f0e925b3d48");
        EXPECT_EQ(other->superview(), game->view());
        EXPECT_EQ(lumoBanner(*game), banner) << "the other network's banner stays";
        // The kit's script and page loads run on virtual time: a wait that moves it on.
        ASSERT_TRUE(::runUntil([&] { return other->layer()->animationForKey("position") != nullptr; }));
        EXPECT_GE(ads_.hits("/page"), 1);
        EXPECT_EQ(other->layer()->animationForKey("position")->duration(), 1.0) << "a slide of 1 s";
        double bottom = game->view()->frame().height() - 50;
        EXPECT_EQ(other->frame(), (pf::Rect { 0, bottom, 320, 50 })) << "to the bottom edge";
        pass(1.1);
        EXPECT_FALSE(other->layer()->hasAnimations());
        closeGame();
    }
}

// The default screen is 568 points high, and there neither banner lies over a control of the game
// screen: the offer-wall banner under the pad, the banner-ad kit's slid to the bottom edge. On the
// 480-point screen the offer-wall banner (y 45) covers the lower half of the top bar (the back
// button, the level and coin counters, the shop's button) and the banner-ad kit's (y 430) the
// pad's last row.
TEST_F(AdPlacementTest, OnTheDefaultScreenNoBannerCoversTheControls)
{
    EXPECT_EQ(pf::Screen::kDefaultHeight, 568);
    EXPECT_EQ(pf::Screen::mainScreen().bounds().height(), 568) << "the screen a test starts with";
    struct Case {
        double screenHeight;
        size_t topBarViewsCovered;  // by the offer-wall banner, of the top bar's views
        const char* keysCovered;    // by the banner-ad kit's banner, the pad's letters
    } cases[] = { { 568, 0, "" }, { 480, 7, "rstuvwxyz" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenHeight);
        const ScreenHeight screen(c.screenHeight);
        launch();
        double loaded = pf::Clock::now();
        auto game = openGame();
        ASSERT_TRUE(game);
        ASSERT_TRUE(settle());
        passTo(loaded + 5.05);
        store("banner_own", "other");
        passTo(loaded + 25.05);
        auto offerwallBanner = lumoBanner(*game);
        auto adsBanner = game->bannerView();
        ASSERT_TRUE(offerwallBanner && adsBanner);
        ASSERT_TRUE(::runUntil([&] { return adsBanner->layer()->animationForKey("position") != nullptr; })) << "no ad came";
        pass(1.1); // the slide to the bottom edge
        ASSERT_EQ(adsBanner->frame().maxY(), c.screenHeight);

        auto& root = *game->view();
        auto topBar = root.viewWithTag(playViewController::kTopBarTag);
        ASSERT_TRUE(topBar);
        ASSERT_EQ(topBar->subviews().size(), 7u) << "the back button, the two counters with their backs and the coin, the shop's button";
        size_t topBarCovered = 0;
        for (const auto& view : topBar->subviews()) {
            pf::Rect frame = topBar->convertRect_toView(view->frame(), &root);
            topBarCovered += offerwallBanner->frame().intersects(frame) || adsBanner->frame().intersects(frame);
        }
        EXPECT_EQ(topBarCovered, c.topBarViewsCovered);
        std::string keys;
        for (int k = 0; k < playViewController::kKeyCount; ++k) {
            auto key = root.viewWithTag(playViewController::kFirstKeyTag + k);
            ASSERT_TRUE(key);
            EXPECT_FALSE(offerwallBanner->frame().intersects(key->frame())) << "key " << k;
            if (adsBanner->frame().intersects(key->frame()))
                keys += game->keyList()[size_t(k)];
        }
        EXPECT_EQ(keys, c.keysCovered);
        closeGame();
    }
}

// The spot at 180 s; none was ready then, so again at 270 s; then 90 s after each dismissal.
TEST_F(AdPlacementTest, TheSpotComesAt180SecondsThen90SecondsAfterEachTry)
{
    // The spots' list fails at launch and at its retry 120 s later.
    offerwall_.dropNext("/opendata", 2);
    launch();
    double loaded = pf::Clock::now();
    // The first failure is taken before virtual time moves on (the fake answers in real time), so
    // the retry comes 120 s after the launch.
    auto spots = LMSpotManager::sharedInstance();
    ASSERT_TRUE(runUntil([&] { return spots->scheduledCount() >= 1; })) << "the launch's fetch failed";
    auto game = openGame();
    ASSERT_TRUE(game);
    // The retry's first reply ends three seconds late in real time, as on a busy machine: virtual
    // time waits for it instead of running past the request's time-out (60 s) meanwhile.
    awaitReplies();
    offerwall_.delay("/v2/init", 3.0);
    passTo(loaded + 181);
    EXPECT_FALSE(shownSpot()) << "none ready at 180 s";
    // The list comes now, by the kit's own fetch made at once (its next retry would come at a
    // time that depends on how long the launch took); its pictures are fetched off the main thread.
    ASSERT_TRUE(runUntil([&] { return spots->scheduledCount() >= 2; })) << "the retry at 120 s failed";
    EXPECT_EQ(offerwall_.hits("/opendata"), 2);
    LMSpotManager::sharedInstance()->_requestSpotADs();
    ASSERT_TRUE(runUntil([] { return LMSpotManager::sharedInstance()->validADCount() > 0; })) << "the spots' pictures cached";
    ASSERT_LT(pf::Clock::now(), loaded + 269.9);
    passTo(loaded + 269.9);
    EXPECT_FALSE(shownSpot()) << "not before 270 s";
    passTo(loaded + 270.5);
    auto spot = shownSpot();
    ASSERT_TRUE(spot) << "the try 90 s after the one that found none";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pass(LMSpotView::kCloseButtonDelay + 0.5);
        ASSERT_TRUE(spot->closeButton());
        spot->closeButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        // The dialog goes with an animation; its block runs when it has gone.
        spot.reset();
        for (int i = 0; i < 100 && shownSpot(); ++i)
            host_->advance(0.02);
        ASSERT_FALSE(shownSpot());
        double closed = pf::Clock::now();
        passTo(closed + 89.8);
        EXPECT_FALSE(shownSpot()) << "not before 90 s";
        passTo(closed + 90.3);
        spot = shownSpot();
        ASSERT_TRUE(spot) << "90 s after the dismissal";
    }
    pass(LMSpotView::kCloseButtonDelay + 0.5);
    spot->closeButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    pass(1);
    closeGame();
}

// Dismissed screens are freed and run nothing more: no banner check, no ad request.
TEST_F(AdPlacementTest, DismissedScreensAreFreedAndRunNothing)
{
    launch();
    std::vector<std::weak_ptr<playViewController>> screens;
    for (int i = 0; i < 3; ++i) {
        double loaded = pf::Clock::now();
        auto game = openGame();
        ASSERT_TRUE(game);
        // The level reply sets "banner_own" (or removes it): the test's choice comes after it.
        settle();
        if (i == 1)
            store("banner_own", "other");
        passTo(loaded + 6);
        EXPECT_TRUE(i == 1 ? bool(game->bannerView()) : bool(lumoBanner(*game)));
        screens.push_back(game);
        game.reset();
        closeGame();
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey("banner_own");
    }
    settle();
    pass(1);
    for (const auto& screen : screens)
        EXPECT_TRUE(screen.expired());
    int before = adRequests();
    pass(400);
    settle();
    EXPECT_EQ(adRequests(), before) << "no ad request with no game screen open";
}

} // namespace
} // namespace tk::test
