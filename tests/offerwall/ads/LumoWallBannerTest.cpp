// The wall banner end to end on the headless host, the fake web engine and the fake offer-wall
// server, on virtual time: the apps of the first offers page one by one every 15 s, the skipped
// app whose icon does not come, the alert's choices, and a released banner that stops.

#include "offerwall/ads/LMADWallAlertView.h"
#include "offerwall/ads/LMADWallBanner.h"
#include "offerwall/ads/LMADWallComponent.h"
#include "offerwall/ads/LumoWallBanner.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/offerwall/ads/WallFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tk::test {
namespace {

using Steps = std::vector<std::string>;

class LumoWallBannerTest : public WallFixture {
protected:
    void TearDown() override
    {
        dismissAlert();
        if (strip)
            strip->removeFromSuperview();
        strip.reset();
        EXPECT_TRUE(runUntil([] { return LMADWallBanner::fillsUnderWay() == 0; }));
        host->runPending();
        WallFixture::TearDown();
    }

    // A wall banner in the window, its list of apps arrived and its first app on show.
    void placeStrip(bool rewarded, const std::optional<std::string>& unit)
    {
        strip = LumoWallBanner::initRewarded_unit(rewarded, unit);
        strip->setFrame(pf::Rect(0, 100, 320, 50));
        window->addSubview(strip);
        ASSERT_TRUE(strip->component());
        ASSERT_TRUE(runUntil([&] { return !strip->component()->apps().empty(); }));
    }

    // Lets the icon jobs end and the fade finish: what the strip shows then, as "name|points"
    // ("<n views>" unless exactly one app is on show).
    std::string shown()
    {
        EXPECT_TRUE(runUntil([] { return LMADWallBanner::fillsUnderWay() == 0; }));
        host->advance(kSettle);
        auto component = strip->component();
        if (component->subviews().size() != 1 || !component->shownBanner())
            return "<" + std::to_string(component->subviews().size()) + " views>";
        auto banner = component->shownBanner();
        return banner->nameLabel()->text() + "|" + banner->pointsLabel()->text();
    }
    // What is on show now, then after each of the next ticks (each look a little later).
    Steps shownOverTicks(int ticks)
    {
        Steps steps { shown() };
        for (int i = 0; i < ticks; ++i) {
            host->advance(LMADWallComponent::kTickInterval);
            steps.push_back(shown());
        }
        return steps;
    }

    std::shared_ptr<LMADWallAlertView> shownAlert() const
    {
        std::function<std::shared_ptr<LMADWallAlertView>(const std::shared_ptr<pf::View>&)> find =
            [&](const std::shared_ptr<pf::View>& view) -> std::shared_ptr<LMADWallAlertView> {
            if (auto alert = std::dynamic_pointer_cast<LMADWallAlertView>(view); alert && alert->isVisible())
                return alert;
            for (const auto& sub : view->subviews())
                if (auto found = find(sub))
                    return found;
            return nullptr;
        };
        for (const auto& w : pf::Window::allWindows())
            if (auto found = find(w))
                return found;
        return nullptr;
    }
    // Taps the app on show: its alert.
    std::shared_ptr<LMADWallAlertView> tapStrip()
    {
        auto banner = strip->component()->shownBanner();
        if (!banner)
            return nullptr;
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*banner, { 160, 25 }));
        host->advance(1); // (a second tap soon after would count as a double tap)
        return shownAlert();
    }
    void press(pf::AlertView& alert, int index)
    {
        auto button = alert.buttonAtIndex(index);
        ASSERT_TRUE(button);
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*button, { button->bounds().midX(), button->bounds().midY() }));
        host->runPending();
    }
    void dismissAlert()
    {
        if (auto alert = shownAlert())
            alert->dismissWithClickedButtonIndex_animated(0, false);
        host->advance(1);
    }
    static std::vector<std::string> buttonTitles(const pf::AlertView& alert)
    {
        std::vector<std::string> titles;
        for (int i = 0; i < alert.numberOfButtons(); ++i)
            titles.push_back(alert.buttonTitleAtIndex(i));
        return titles;
    }

    // Time for the fade to end (it starts with the next frame).
    static constexpr double kSettle = LMADWallComponent::kTransitionDuration + 0.2;
    std::shared_ptr<LumoWallBanner> strip;
};

// The strip asks for the offers page and the first page of 10 apps, shows nothing (white) until
// they came, then the first app at once and the next every 15 s, cycling through the page and
// never asking for another.
TEST_F(LumoWallBannerTest, ShowsTheFirstPageAppByAppEveryFifteenSeconds)
{
    server.setOpenDataAppCount(3);
    strip = LumoWallBanner::initRewarded_unit(true, std::string("金币"));
    window->addSubview(strip);
    EXPECT_EQ(strip->backgroundColor(), pf::Color::white());
    EXPECT_EQ(strip->component()->tag(), LumoWallBanner::kComponentTag);
    EXPECT_TRUE(strip->component()->subviews().empty()) << "blank until the list came";
    ASSERT_TRUE(runUntil([&] { return !strip->component()->apps().empty(); }));

    EXPECT_EQ(shownOverTicks(4), (Steps { "应用 1|安装可获得1金币", "应用 2|安装可获得2金币", "应用 3|安装可获得3金币",
                                          "应用 1|安装可获得1金币", "应用 2|安装可获得2金币" }));
    auto banner = strip->component()->shownBanner();
    EXPECT_EQ(banner->tag(), LMADWallComponent::kBannerTag);
    EXPECT_EQ(banner->adTextLabel()->text(), "好玩的应用 2");
    ASSERT_TRUE(banner->iconView()->image());
    EXPECT_EQ(banner->iconView()->image()->pixelWidth(), 57);
    EXPECT_EQ(banner->iconView()->frame(), pf::Rect(5, 3, 44, 44));

    // Not before the tick is due.
    host->advance(LMADWallComponent::kTickInterval - 5);
    EXPECT_EQ(shown(), "应用 2|安装可获得2金币");
    EXPECT_EQ(shownOverTicks(1).back(), "应用 3|安装可获得3金币");

    pf::Value inits = received("/v2/init");
    ASSERT_EQ(inits.count(), 2u) << "the offers page and the list";
    EXPECT_EQ(server.hits("/opendata"), 1) << "one page only";
    EXPECT_NE(lastReceived("/opendata")["query"].stringValue().find("c=10"), std::string::npos);
}

// The Part's edge cases: the points line and the alert's third button by flag and unit; an app
// whose icon does not come is skipped for that tick (the one on show stays) and shows next time.
TEST_F(LumoWallBannerTest, PointsLineAlertButtonsAndSkippedApps)
{
    struct Case {
        const char* name;
        bool rewarded;
        std::optional<std::string> unit;
        std::function<void(FakeOfferwallServer&)> script;
        Steps steps;
        std::string moreButton;
    };
    // (The first row's icon fails: later rows find the icons in the kit's cache.)
    const std::vector<Case> cases = {
        { "an icon that does not come once", false, std::string("金币"),
          [](FakeOfferwallServer& s) { s.scriptStatus("/img/icon2.png", 404); }, { "应用 1|", "应用 1|", "应用 3|", "应用 1|", "应用 2|" },
          "更多" },
        { "rewarded, own unit", true, std::string("金币"), nullptr,
          { "应用 1|安装可获得1金币", "应用 2|安装可获得2金币", "应用 3|安装可获得3金币", "应用 1|安装可获得1金币" }, "更多金币" },
        { "not rewarded: no points, plain more", false, std::string("金币"), nullptr, { "应用 1|", "应用 2|", "应用 3|", "应用 1|" }, "更多" },
        { "no unit: the default", true, std::nullopt, nullptr,
          { "应用 1|安装可获得1奖励", "应用 2|安装可获得2奖励", "应用 3|安装可获得3奖励", "应用 1|安装可获得1奖励" }, "更多奖励" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setOpenDataAppCount(3);
        if (c.script)
            c.script(server);
        placeStrip(c.rewarded, c.unit);
        EXPECT_EQ(shownOverTicks(int(c.steps.size()) - 1), c.steps);
        EXPECT_EQ(strip->component()->unit(), c.unit.value_or("奖励"));

        auto alert = tapStrip();
        ASSERT_TRUE(alert);
        auto app = strip->component()->shownBanner()->model();
        EXPECT_EQ(alert->title(), app->name());
        EXPECT_EQ(alert->message(), app->desc());
        EXPECT_EQ(buttonTitles(*alert), (std::vector<std::string> { "取消", "免费下载", c.moreButton }));
        EXPECT_EQ(alert->cancelButtonIndex(), 0);
        dismissAlert();
        strip->removeFromSuperview();
        strip.reset();
        ASSERT_TRUE(runUntil([] { return LMADWallBanner::fillsUnderWay() == 0; }));
    }
}

// A list that fails or holds no app leaves the strip blank, without a timer or a retry.
TEST_F(LumoWallBannerTest, NoListNoCycle)
{
    const std::vector<std::pair<const char*, std::function<void(FakeOfferwallServer&)>>> cases = {
        { "list dropped", [](FakeOfferwallServer& s) { s.dropNext("/opendata"); } },
        { "list refused", [](FakeOfferwallServer& s) { s.script("/opendata", "{\"c\":7}"); } },
        { "list empty", [](FakeOfferwallServer& s) { s.setOpenDataAppCount(0); } },
        { "set-up refused", [](FakeOfferwallServer& s) { s.script("/v2/init", "{\"c\":3}", 200, 2); } },
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        script(server);
        int pagesBefore = server.hits("/opendata");
        int initsBefore = server.hits("/v2/init");
        strip = LumoWallBanner::initRewarded_unit(true, std::string("金币"));
        window->addSubview(strip);
        auto component = strip->component();
        // Both requests ended: only the registry holds the wall's engine again.
        std::weak_ptr<LMADWallManager> engine = engineOf(*component->wall());
        ASSERT_TRUE(runUntil([&] { return server.hits("/v2/init") == initsBefore + 2 && engine.use_count() == 1; }));
        host->advance(3 * LMADWallComponent::kTickInterval);
        EXPECT_TRUE(component->apps().empty());
        EXPECT_FALSE(component->timer());
        EXPECT_TRUE(component->subviews().empty());
        EXPECT_LE(server.hits("/opendata") - pagesBefore, 1) << "no retry";
        EXPECT_EQ(LMADWallBanner::fillsUnderWay(), 0);
        strip->removeFromSuperview();
        strip.reset();
        server.setOpenDataAppCount(23);
    }
}

// The alert's choices, a second after the tap: "免费下载" reports the install of the app on show
// and then shows it in the store sheet, or opens its link without one; "更多..." shows the offer
// wall; "取消" does nothing.
TEST_F(LumoWallBannerTest, TheAlertInstallsOrShowsTheWallASecondLater)
{
    struct Case {
        const char* name;
        bool store;
        int button;
        bool installs;
        bool showsWall;
    };
    const std::vector<Case> cases = {
        { "install, store sheet", true, LMADWallAlertView::kInstallIndex, true, false },
        { "install, link", false, LMADWallAlertView::kInstallIndex, true, false },
        { "more", false, LMADWallAlertView::kMoreIndex, false, true },
        { "cancel", false, 0, false, false },
    };
    StoreServer store;
    store.addApp("102", "应用 2", "第 2 个应用"); // the app the strip shows when tapped
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> settings { { "offerwallStatHost", server.host() },
                                                      { "offerwallAdHost", server.host() },
                                                      { "offerwallWallHost", server.host() },
                                                      { "offerwallImageHost", server.host() } };
        if (c.store)
            settings["storeHost"] = store.host();
        writeSettings(settings);
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        host->urlOpener().clear();
        recorder->events.clear();
        int reportsBefore = server.hits("/v2/eff");
        int linksBefore = server.hits("/get");

        placeStrip(true, std::string("金币"));
        ASSERT_EQ(shown(), "应用 1|安装可获得1金币");
        host->advance(LMADWallComponent::kTickInterval);
        ASSERT_EQ(shown(), "应用 2|安装可获得2金币");
        auto engine = engineOf(*strip->component()->wall());
        auto alert = tapStrip();
        ASSERT_TRUE(alert);
        press(*alert, c.button);
        host->advance(LMADWallAlertView::kActionDelay - 0.1);
        EXPECT_EQ(engine->installsUnderWay(), 0) << "nothing before the second is up";
        EXPECT_FALSE(engine->wallView());
        host->advance(0.2);

        if (c.installs) {
            ASSERT_TRUE(runUntil([&] { return server.hits("/v2/eff") == reportsBefore + 1 && engine->installsUnderWay() == 0; }));
            pf::Value effect = lastReceived("/v2/eff")["effect"];
            EXPECT_EQ(effect["kind"].stringValue(), "install");
            EXPECT_EQ(effect["wadid"].stringValue(), "2");
            host->runPending();
            if (c.store) {
                EXPECT_TRUE(LMStoreKitHelper::defaultStoreKitHelper()->storeProductController());
                EXPECT_TRUE(opened().empty());
                EXPECT_TRUE(runUntil([&] { return server.hits("/get") == linksBefore + 1; })) << "the link is pinged";
            } else {
                EXPECT_FALSE(LMStoreKitHelper::defaultStoreKitHelper()->storeProductController());
                EXPECT_EQ(opened(), (std::vector<std::string> { server.url("/get?app=2") }));
            }
        } else {
            host->runPending();
            EXPECT_EQ(server.hits("/v2/eff"), reportsBefore);
            EXPECT_TRUE(opened().empty());
        }
        EXPECT_EQ(bool(engine->wallView()), c.showsWall);
        if (c.showsWall) {
            host->advance(1);
            EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "post LUMO_WALL_VIEW_OPENED_NOTIFICATION"), 1);
            engine->wallView()->hideWithAnimation(0);
            host->advance(1);
        }
        strip->removeFromSuperview();
        strip.reset();
        engine.reset();
        ASSERT_TRUE(runUntil([] { return LMADWallBanner::fillsUnderWay() == 0; }));
        host->advance(1);
    }
}

// The strip's timer and icon jobs hold it weakly: released while it cycles, with an icon on its
// way, the strip, its component, its wall and the banners go at once; the icon that comes later
// lands nowhere, and no tick asks for another. The icon is fetched off the main thread: the tick
// returns before it came.
TEST_F(LumoWallBannerTest, AReleasedStripIsFreedAndStops)
{
    server.setOpenDataAppCount(3);
    placeStrip(true, std::string("金币"));
    ASSERT_EQ(shown(), "应用 1|安装可获得1金币");
    server.delay("/img/icon2.png", 0.5);
    host->advance(LMADWallComponent::kTickInterval);
    EXPECT_EQ(LMADWallBanner::fillsUnderWay(), 1) << "the icon is on its way";

    std::weak_ptr<LumoWallBanner> weakStrip = strip;
    std::weak_ptr<LMADWallComponent> component = strip->component();
    std::weak_ptr<LMADWallBanner> banner = strip->component()->shownBanner();
    std::weak_ptr<LumoWall> wall = strip->component()->wall();
    std::shared_ptr<pf::Timer> timer = strip->component()->timer();
    ASSERT_TRUE(timer && timer->isValid());
    strip->removeFromSuperview();
    strip.reset();
    EXPECT_TRUE(weakStrip.expired());
    EXPECT_TRUE(component.expired());
    EXPECT_TRUE(banner.expired());
    EXPECT_TRUE(wall.expired());
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(LMADGlobalWallManager::sharedGlobalWallManager().count(), 0u);

    ASSERT_TRUE(runUntil([] { return LMADWallBanner::fillsUnderWay() == 0; }));
    host->advance(4 * LMADWallComponent::kTickInterval);
    EXPECT_EQ(server.hits("/img/icon3.png"), 0) << "no tick after the release";
    EXPECT_EQ(LMADWallBanner::fillsUnderWay(), 0);
}

// The tick holds the component weakly, so the component alone, released without being told
// willDestroy, goes and stops too.
TEST_F(LumoWallBannerTest, AReleasedComponentStopsWithoutBeingTold)
{
    server.setOpenDataAppCount(3);
    auto component = LMADWallComponent::initWithWall_isRewarded_unit(LumoWall::init(), true, std::nullopt);
    ASSERT_TRUE(component);
    window->addSubview(component);
    ASSERT_TRUE(runUntil([&] { return !component->apps().empty() && LMADWallBanner::fillsUnderWay() == 0; }));
    host->advance(1);
    ASSERT_TRUE(component->shownBanner());
    std::shared_ptr<pf::Timer> timer = component->timer();
    std::weak_ptr<LMADWallComponent> weak = component;
    component->removeFromSuperview();
    component.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(timer->isValid());
    host->advance(2 * LMADWallComponent::kTickInterval);
    EXPECT_EQ(server.hits("/img/icon2.png"), 0);
    EXPECT_FALSE(LMADWallComponent::initWithWall_isRewarded_unit(nullptr, true, std::nullopt)) << "no wall, no component";
}

// Released before its list came: the wall's requests still end (and post), nobody is told and no
// icon is fetched.
TEST_F(LumoWallBannerTest, AStripReleasedBeforeItsListCame)
{
    strip = LumoWallBanner::initRewarded_unit(true, std::string("金币"));
    std::weak_ptr<LumoWall> wall = strip->component()->wall();
    strip.reset();
    EXPECT_TRUE(wall.expired());
    ASSERT_TRUE(runUntil([&] {
        return std::count(recorder->events.begin(), recorder->events.end(), "post LUMO_OFFERS_APP_DATA_RESPONSE_NOTIFICATION 10") == 1;
    }));
    host->advance(2 * LMADWallComponent::kTickInterval);
    EXPECT_EQ(server.hits("/img/icon1.png"), 0);
    EXPECT_EQ(LMADWallBanner::fillsUnderWay(), 0);
}

} // namespace
} // namespace tk::test
