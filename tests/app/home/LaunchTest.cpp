#include "tests/app/home/GameFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/durable/FsyncCounter.h"

#include "app/ViewController.h"
#include "app/widgets/SharedUDID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "share/PLApi.h"

#include <algorithm>

namespace tk::test {
namespace {

using LaunchTest = GameFixture;

std::vector<std::string> fieldsOf(const std::vector<StatisticsRequest>& requests, std::string StatisticsRequest::*field)
{
    std::vector<std::string> out;
    for (const auto& request : requests)
        out.push_back(request.*field);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(LaunchTest, TheHomeScreenIsTheKeyWindowsRoot)
{
    launch();
    ASSERT_NE(delegate_->window(), nullptr);
    EXPECT_TRUE(delegate_->window()->isKeyWindow());
    EXPECT_EQ(delegate_->window()->rootViewController(), delegate_->viewController());
    EXPECT_EQ(delegate_->viewController()->nibName(), "ViewController");
    EXPECT_EQ(delegate_->window()->frame().size.height, delegate_->viewController()->view()->frame().size.height);
}

TEST_F(LaunchTest, TheKitsStartRightAfterTheHomeScreensFirstFrame)
{
    std::string problem;
    homeLock_ = pf::AppHomeLock::tryLock(&problem);
    ASSERT_TRUE(homeLock_) << problem;
    host_ = std::make_unique<pf::HeadlessHost>();
    delegate_ = std::make_shared<AppDelegate>();
    pf::Application& app = host_->launchToFirstFrame(delegate_);
    EXPECT_TRUE(app.hasDrawnFirstFrame());
    EXPECT_TRUE(delegate_->window()->isKeyWindow());
    // The kits then start before the app becomes active, so they see the launch's activation.
    EXPECT_EQ(app.applicationState(), pf::ApplicationState::Inactive);
    // Drawn before any kit started: no device identifier, no action, nothing sent.
    EXPECT_FALSE(isStored("nowSharedUDID"));
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(server_.requestCount(), 0u);

    host_->runPending();
    EXPECT_EQ(app.applicationState(), pf::ApplicationState::Active);
    EXPECT_TRUE(isStored("nowSharedUDID"));
    EXPECT_EQ(posted_, (std::vector<std::string> { "appstart", "appactive" }));
    ASSERT_TRUE(waitForRequests(3));
    EXPECT_EQ(fieldsOf(server_.requests(), &StatisticsRequest::t), (std::vector<std::string> { "a", "a", "r" }));
}

// A first launch makes no durable write before its first frame. The share kit knows the game's
// messaging identifier at once (a URL given with the launch reaches it); the identifier's
// registrations, as the game's URL scheme and in the messaging app's registry (made persistent
// with its first record, one write), are made first thing after the frame and are on disk then.
TEST_F(LaunchTest, AFirstLaunchWritesNothingDurableBeforeItsFirstFrame)
{
    const std::string id = AppDelegate::kDefaultShareAppID;
    const std::string self = pf::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
    std::string problem;
    homeLock_ = pf::AppHomeLock::tryLock(&problem);
    ASSERT_TRUE(homeLock_) << problem;
    host_ = std::make_unique<pf::HeadlessHost>();
    delegate_ = std::make_shared<AppDelegate>();
    PLApi::resetForTesting();
    const std::uint64_t before = fsyncsOnThisThread();
    host_->launchToFirstFrame(delegate_);
    EXPECT_EQ(fsyncsOnThisThread() - before, 0u);
    EXPECT_EQ(PLApi::registeredAppID(), id);
    EXPECT_EQ(pf::URLSchemeRegistry::appForScheme(id), std::nullopt);

    host_->runPending();
    EXPECT_EQ(pf::URLSchemeRegistry::appForScheme(id), self);
    auto registry = pf::Pasteboard::pasteboardWithName_create("parlo_register", false);
    ASSERT_NE(registry, nullptr);
    EXPECT_TRUE(registry->isPersistent());
    EXPECT_EQ(registry->changeCount(), 1);
    pf::Value records = pf::PropertyList::propertyListWithData(*registry->dataForPasteboardType("content"));
    EXPECT_EQ(records[id]["appIdentifier"].stringValue(), self);
}

// The web engine warms up once, on the main loop's time after the first frame and the kits'
// start, never on the way to the first frame; a game that has ended by then does not ask.
TEST_F(LaunchTest, TheWebEngineWarmsUpOnceWhenTheLaunchsWorkIsDone)
{
    constexpr double kDelay = AppDelegate::kWebEngineWarmUpDelay;
    for (bool endsFirst : { false, true }) {
        SCOPED_TRACE(endsFirst ? "the game ends first" : "the game goes on");
        quit();
        webEngine_ = pf::FakeWebEngine::install();
        std::string problem;
        homeLock_ = pf::AppHomeLock::tryLock(&problem);
        ASSERT_TRUE(homeLock_) << problem;
        host_ = std::make_unique<pf::HeadlessHost>();
        delegate_ = std::make_shared<AppDelegate>();
        host_->launchToFirstFrame(delegate_);
        EXPECT_EQ(webEngine_->warmUpCount(), 0) << "before the first frame";
        host_->runPending(); // the kits start
        EXPECT_TRUE(isStored("nowSharedUDID"));
        host_->advance(kDelay - 0.1);
        EXPECT_EQ(webEngine_->warmUpCount(), 0) << "while the launch's work goes on";
        if (endsFirst)
            host_->terminate();
        host_->advance(0.2);
        EXPECT_EQ(webEngine_->warmUpCount(), endsFirst ? 0 : 1);
        host_->advance(10 * kDelay);
        EXPECT_EQ(webEngine_->warmUpCount(), endsFirst ? 0 : 1);
    }
}

TEST_F(LaunchTest, TheFirstLaunchRegistersTheDeviceOnceAndLaterLaunchesDoNot)
{
    launch();
    ASSERT_TRUE(waitForRequests(3));
    std::string device = stored("nowSharedUDID");
    EXPECT_TRUE(SharedUDID::isWellFormedIdentifier(pf::Value(device))) << device;

    auto first = server_.requests();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(fieldsOf(first, &StatisticsRequest::t), (std::vector<std::string> { "a", "a", "r" }));
    for (const auto& request : first)
        EXPECT_EQ(request.u, device) << request.target;
    auto registration = std::find_if(first.begin(), first.end(), [](auto& r) { return r.t == "r"; });
    EXPECT_EQ(registration->target, "/app/qmrd/a.php?t=r&u=" + device);

    launch();
    ASSERT_TRUE(waitForRequests(5));
    auto all = server_.requests();
    std::vector<StatisticsRequest> second(all.begin() + 3, all.end());
    EXPECT_EQ(fieldsOf(second, &StatisticsRequest::t), (std::vector<std::string> { "a", "a" }));
    EXPECT_EQ(fieldsOf(second, &StatisticsRequest::a), (std::vector<std::string> { "appactive", "appstart" }));
    EXPECT_EQ(stored("nowSharedUDID"), device);
    for (const auto& request : second)
        EXPECT_EQ(request.u, device);
}

TEST_F(LaunchTest, LaunchPostsAppstartThenEachActivationAppactiveAndOtherChangesNothing)
{
    launch();
    EXPECT_EQ(posted_, (std::vector<std::string> { "appstart", "appactive" }));

    host_->pressHomeButton();
    EXPECT_EQ(posted_.size(), 2u);
    host_->returnToForeground();
    EXPECT_EQ(posted_, (std::vector<std::string> { "appstart", "appactive", "appactive" }));

    ASSERT_TRUE(waitForRequests(4));
    host_->terminate();
    EXPECT_EQ(posted_.size(), 3u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(fieldsOf(server_.requests(), &StatisticsRequest::a),
              (std::vector<std::string> { "", "appactive", "appactive", "appstart" })); // "" is the registration
}

TEST_F(LaunchTest, EveryStatisticsActionIsSentWithTheDeviceAndTheActionName)
{
    launch();
    ASSERT_TRUE(waitForRequests(3));
    const std::vector<std::string> actions { "play", "passLevel", "clickNextLevel", "useCoin", "buyCoin3", "buyCoinComplete-300",
                                             "shareParloBegin", "helpParlo" };
    for (const auto& action : actions)
        AppDelegate::postUserAction(action);
    ASSERT_TRUE(waitForRequests(3 + actions.size()));

    auto all = server_.requests();
    std::vector<StatisticsRequest> sent(all.begin() + 3, all.end());
    auto expected = actions;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fieldsOf(sent, &StatisticsRequest::a), expected);
    for (const auto& request : sent) {
        EXPECT_EQ(request.t, "a");
        EXPECT_EQ(request.target, "/app/qmrd/a.php?t=a&u=" + stored("nowSharedUDID") + "&a=" + request.a);
    }
}

// With the hosts empty (the default settings) the game runs offline: nothing is sent to them, and
// each empty host the game would have used is said once, however often it would have sent; no
// request is tried on a URL without a host.
TEST_F(LaunchTest, WithEmptyHostsTheGameRunsSendsNothingAndSaysEachHostOnce)
{
    const std::vector<std::string> keys { "statisticsHost", "offerwallStatHost", "analyticsConfigHost" };
    auto forgetNotes = [&] {
        for (const auto& key : keys)
            pf::Bundle::noteHostSet(key);
    };
    forgetNotes();
    writeSettings("");
    LogCapture log;
    auto said = [&](const std::string& text) {
        auto lines = log.messages();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    };
    launch();
    host_->pressHomeButton();
    host_->returnToForeground();
    for (const char* action : { "play", "clickwall", "clickfeature" })
        AppDelegate::postUserAction(action);
    ASSERT_TRUE(runUntil([&] { return said("\"offerwallStatHost\" is not set") > 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server_.requestCount(), 0u);
    for (const auto& key : keys)
        EXPECT_EQ(said("\"" + key + "\" is not set: nothing is sent to that host"), 1u) << key;
    EXPECT_EQ(said("unsupported URL"), 0u);
    EXPECT_EQ(said("http:///"), 0u);
    EXPECT_EQ(said("<ERROR>"), 0u);
    EXPECT_TRUE(isStored("nowSharedUDID"));
    EXPECT_FALSE(isStored("adshow"));
    EXPECT_EQ(delegate_->viewController()->homeLevel()->text(), "0");
    forgetNotes();
}

} // namespace
} // namespace tk::test
