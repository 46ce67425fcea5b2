/*
 * Tests that points awarded on a local fake offer-wall server become game coins exactly once and
 * that a notice shows them. The cases cover a lost reply, a new process, a full-screen spot ad,
 * defaults that cannot be written, and a process killed right after the kit stored points. Each
 * test starts the fake server and registers the game's app ID and secret with it. It rewrites the
 * settings so both offer-wall hosts point at that server, and forgetOfferwall clears the kit's
 * shared instances before each launch as a new process would. queriesSettled waits for the points
 * queries, and the crash case reruns this test binary as a child limited to the
 * OfferwallCoinsChild test.
 */
#include "tests/app/home/GameFixture.h"

#include "app/CoinLedger.h"
#include "app/OfferwallCoins.h"
#include "app/ViewController.h"
#include "app/playViewController.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/LMLSharedUDID.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LMWallPointsManager.h"
#include "offerwall/ads/LumoPointsManager.h"
#include "offerwall/ads/LumoSpot.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "platform/ui/Application.h"
#include "tests/offerwall/ads/SpotHelpers.h"
#include "tests/support/FakeOfferwallServer.h"
#include "tests/support/RunCommand.h"

#include <csignal>
#include <cstdlib>

namespace tk::test {
namespace {

// Both variables are set only for the child process and carry the test's home root and the fake
// server's port; without them the child test skips.
constexpr const char* kChildHomeVariable = "TK_OFFERWALL_CHILD_ROOT";
constexpr const char* kChildPortVariable = "TK_OFFERWALL_CHILD_PORT";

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
}

// Replaces the fixture's settings file with one that also points both offer-wall hosts at the fake
// server; it takes effect at the next launch.
void writeOfferwallSettings(const std::string& root, const std::string& statisticsHost, const std::string& offerwallHost)
{
    std::ofstream(root + "/app/settings.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                                << "<key>statisticsHost</key><string>" << statisticsHost << "</string>"
                                                << "<key>storeHost</key><string>" << kStoreHost << "</string>"
                                                << "<key>offerwallStatHost</key><string>" << offerwallHost << "</string>"
                                                << "<key>offerwallWallHost</key><string>" << offerwallHost << "</string>"
                                                << "</dict></plist>\n";
}

// Posts the activation notification directly rather than through the host's background and
// foreground, and the tests use it to start a points query.
void becomeActive()
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(pf::kApplicationDidBecomeActiveNotification, nullptr,
                                                                                  pf::Value());
}

// True once no points handler exists or none of its queries is under way; false if runUntil's cap
// passes first.
bool queriesSettled()
{
    return runUntil([] {
        auto handler = LMWallPointsManager::sharedInstance()->queryPointsHandler();
        return !handler || handler->queriesUnderWay() == 0;
    });
}

class OfferwallCoinsTest : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The kit's shared instances are cleared before the fake server starts and before any
        // launch, so no state from an earlier test reaches this one.
        forgetOfferwall();
        ASSERT_TRUE(offerwall_.start());
        offerwall_.addApp(AppDelegate::offerwallAppID(), AppDelegate::offerwallAppSecret());
        // Written after GameFixture::SetUp, which wrote settings with the statistics host only.
        writeOfferwallSettings(root_, server_.host(), offerwall_.host());
    }
    void TearDown() override
    {
        // An alert a test left on screen would be found by the next test of this process.
        for (int i = 0; i < 8 && host_ && !shownAlerts().empty(); ++i)
            dismissAlerts();
        EXPECT_TRUE(shownAlerts().empty());
        // The base TearDown quits the game; the kit's shared instances are cleared only after
        // that, leaving the next test a fresh start.
        GameFixture::TearDown();
        forgetOfferwall();
    }
    // The game as a new process starts it.
    void relaunch()
    {
        // quit() alone keeps the kit's shared instances, which a real new process would not have,
        // so they are cleared before the launch.
        quit();
        forgetOfferwall();
        launch();
    }
    // The device identifier the kit reports, under which the fake server's awards are made.
    std::string uid() const { return LMLDeviceInfo::sharedInstance()->UDID(); }
    // The alerts on screen.
    static std::vector<std::shared_ptr<pf::AlertView>> shownAlerts()
    {
        std::vector<std::shared_ptr<pf::AlertView>> found;
        // Depth-first over each window's view tree, collecting every visible alert.
        std::function<void(const std::shared_ptr<pf::View>&)> walk = [&](const std::shared_ptr<pf::View>& view) {
            if (auto alert = std::dynamic_pointer_cast<pf::AlertView>(view); alert && alert->isVisible())
                found.push_back(alert);
            for (const auto& child : view->subviews())
                walk(child);
        };
        for (const auto& window : pf::Application::sharedApplication().windows())
            walk(std::static_pointer_cast<pf::View>(window));
        return found;
    }
    static std::vector<std::string> alerts()
    {
        std::vector<std::string> messages;
        // Each alert becomes "title:message", the form the tests compare.
        for (const auto& alert : shownAlerts())
            messages.push_back(alert->title() + ":" + alert->message());
        return messages;
    }
    void dismissAlerts()
    {
        for (const auto& alert : shownAlerts())
            alert->dismissWithClickedButtonIndex_animated(0, false);
        // One second of virtual time lets the dismissal finish and any notice waiting behind it
        // come up.
        host_->advance(1);
    }
    ViewController& home() const { return *delegate_->viewController(); }
    void openAndDismissGameScreen()
    {
        // The ASSERT inside this void helper ends only the helper, not the calling test.
        home().play(*std::dynamic_pointer_cast<pf::Button>(host_->viewWithTag(ViewController::kSoundButtonTag)));
        host_->advance(1);
        ASSERT_TRUE(std::dynamic_pointer_cast<playViewController>(home().presentedViewController()));
        home().dismissModalViewControllerAnimated(true);
        host_->advance(1);
    }

    FakeOfferwallServer offerwall_;
};

TEST_F(OfferwallCoinsTest, AwardedPointsBecomeCoinsOnceWhereverThePlayerIs)
{
    launch();
    ASSERT_TRUE(queriesSettled());
    EXPECT_EQ(CoinLedger::balance(), 0);
    EXPECT_TRUE(alerts().empty());

    // Points arriving on the home screen.
    offerwall_.award(uid(), "o1", 100);
    // The query this activation starts finds "o1" and pays 100 coins.
    becomeActive();
    ASSERT_TRUE(queriesSettled());
    EXPECT_EQ(CoinLedger::balance(), 100);
    EXPECT_EQ(alerts(), (std::vector<std::string> { "通知:获得100金币" }));
    dismissAlerts();

    // Two game screens opened and dismissed, the series' second query: nothing more.
    openAndDismissGameScreen();
    openAndDismissGameScreen();
    pass(46);
    ASSERT_TRUE(queriesSettled());
    // An empty list: nothing is left to pay for this device, and the two game screens paid nothing
    // more.
    EXPECT_EQ(offerwall_.pending(uid()), "[]");
    EXPECT_EQ(CoinLedger::balance(), 100);
    EXPECT_TRUE(alerts().empty());

    // A lost reply: sent again with the next query, paid once.
    offerwall_.award(uid(), "o2", 20);
    // The next reply on that path is lost, so the query started by this activation pays nothing:
    // the balance stays 100, and after the next query it is 100 + 20 = 120.
    offerwall_.dropNext("/v2/get");
    becomeActive();
    ASSERT_TRUE(queriesSettled());
    EXPECT_EQ(CoinLedger::balance(), 100);
    pass(46);
    ASSERT_TRUE(queriesSettled());
    EXPECT_EQ(CoinLedger::balance(), 120);
    EXPECT_EQ(alerts(), (std::vector<std::string> { "通知:获得20金币" }));
    dismissAlerts();

    // A new process: the same server records again (never acknowledged), nothing paid twice.
    offerwall_.award(uid(), "o3", 5);
    becomeActive();
    ASSERT_TRUE(queriesSettled());
    // 120 + 5 = 125 before the relaunch.
    EXPECT_EQ(CoinLedger::balance(), 125);
    relaunch();
    ASSERT_TRUE(queriesSettled());
    pass(46);
    ASSERT_TRUE(queriesSettled());
    EXPECT_EQ(CoinLedger::balance(), 125);
    // The stored paid mark holds 125, the total of points paid, so records the server serves again
    // after the relaunch add nothing.
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->objectForKey(OfferwallCoins::kPaidMarkKey), pf::Value(std::int64_t(125)));
}

// The coins' notice never comes up over a kit's full-screen ad: points paid while a spot ad is up
// (as the game screen's timer shows one) are credited at once, and "获得…金币" shows once the ad has
// closed.
TEST_F(OfferwallCoinsTest, TheCoinNoticeWaitsForAFullScreenAdToClose)
{
    // One spot app is served; the test waits until its first ad is cached, so the ad can be shown.
    serveSpotApps(offerwall_, { spotAppJSON(offerwall_, 1) });
    launch();
    ASSERT_TRUE(queriesSettled());
    auto spots = LMSpotManager::sharedInstance();
    ASSERT_TRUE(runUntil([&] {
        auto ads = spots->ads();
        return !ads.empty() && LMSpotManager::isSpotCached(*ads.front());
    }));
    // The spot ad is shown and then looked up in the game's window.
    ASSERT_TRUE(LumoSpot::showSpotDismiss(nullptr));
    auto spot = shownSpotIn(*delegate_->window());
    ASSERT_TRUE(spot);

    offerwall_.award(uid(), "o1", 100);
    becomeActive();
    ASSERT_TRUE(queriesSettled());
    // The points are credited at once while the ad is up; only the notice waits.
    EXPECT_EQ(CoinLedger::balance(), 100);
    pass(3);
    EXPECT_TRUE(alerts().empty()) << "not over the ad";

    spot->hide(true);
    // Once the ad is hidden, one second of virtual time is enough for the notice to come up.
    pass(1);
    EXPECT_EQ(alerts(), (std::vector<std::string> { "通知:获得100金币" }));
    dismissAlerts();
}

TEST_F(OfferwallCoinsTest, ARefusedRewardPaysNothing)
{
    launch();
    ASSERT_TRUE(queriesSettled());
    // payGrowth returns the whole growth of 4294967290 points.
    ASSERT_TRUE(LumoPointsManager::rewardPoints(4294967290u));
    ASSERT_EQ(OfferwallCoins::payGrowth(), 4294967290);
    // The balance read here is the reference: the later award of 10 must leave it unchanged.
    int balance = CoinLedger::balance();
    offerwall_.award(uid(), "big", 10);
    becomeActive();
    ASSERT_TRUE(queriesSettled());
    EXPECT_EQ(CoinLedger::balance(), balance);
}

// Coins that cannot be written to disk (a folder stands where the defaults' file should be) are not
// paid and leave the mark where it was: the points are paid once the file can be written.
TEST_F(OfferwallCoinsTest, PointsWhoseCoinsCannotBeWrittenArePaidLater)
{
    launch();
    ASSERT_TRUE(queriesSettled());
    ASSERT_TRUE(LumoPointsManager::rewardPoints(30));
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // Written out first, so a defaults file exists at that path to be moved aside.
    ASSERT_TRUE(defaults->synchronize());
    const std::string path = defaults->path();
    std::filesystem::rename(path, path + ".aside");
    // A folder now stands at the defaults file's path, so every write there fails.
    std::filesystem::create_directories(path + "/in-the-way");
    EXPECT_EQ(OfferwallCoins::payGrowth(), 0);
    EXPECT_EQ(CoinLedger::balance(), 0);
    // The mark stays unset, so the 30 points are still owed.
    EXPECT_TRUE(defaults->objectForKey(OfferwallCoins::kPaidMarkKey).isNull());

    std::filesystem::remove_all(path);
    std::filesystem::rename(path + ".aside", path);
    // With the file back, the same 30 points are paid once: growth 30 and balance 30.
    EXPECT_EQ(OfferwallCoins::payGrowth(), 30);
    EXPECT_EQ(CoinLedger::balance(), 30);
    EXPECT_EQ(OfferwallCoins::payGrowth(), 0) << "paid once";
}

TEST_F(OfferwallCoinsTest, PointsKeptBeforeACrashArePaidAtTheNextStart)
{
    launch();
    ASSERT_TRUE(queriesSettled());
    std::string user = uid();
    // The identifier is read before quitting, and quitting releases the home lock so the child
    // process can take it.
    quit();
    offerwall_.award(user, "crash", 40);

    // A child process runs the kit alone and is killed right after the kit has stored the points.
    char self[4096] = {};
    // The array is zero-filled and readlink may use one byte less than its size, so the path stays
    // NUL-terminated.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string output;
    int status = runCommand(std::string(kChildHomeVariable) + "=" + root_ + " " + kChildPortVariable + "=" + std::to_string(offerwall_.port())
                                + " " + self + " --gtest_filter=OfferwallCoinsChild.*",
                            output);
    // Either value is taken as the child having been killed, and the child's output is shown
    // otherwise.
    EXPECT_TRUE(status == -1 || status == 128 + SIGKILL) << status << output; // killed
    forgetOfferwall();
    // Both are reset so the parent reads from disk what the child wrote; the child paid no coins,
    // so the balance is still 0.
    pf::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(CoinLedger::balance(), 0);

    launch();
    // The 40 coins are paid at launch, before any query has settled, from the points the child
    // stored.
    EXPECT_EQ(CoinLedger::balance(), 40);
    EXPECT_EQ(alerts(), (std::vector<std::string> { "通知:获得40金币" }));
    ASSERT_TRUE(queriesSettled());
    pass(46);
    ASSERT_TRUE(queriesSettled());
    relaunch();
    ASSERT_TRUE(queriesSettled());
    // Neither the pass nor the relaunch pays the points again: the balance stays 40.
    EXPECT_EQ(CoinLedger::balance(), 40);
}

// Run only as the child of the test above.
TEST(OfferwallCoinsChild, KitStoresPointsThenDies)
{
    const char* root = std::getenv(kChildHomeVariable);
    const char* port = std::getenv(kChildPortVariable);
    // In an ordinary run of the suite, neither variable is set and this test is skipped.
    if (!root || !port)
        GTEST_SKIP() << "runs as a child process only";
    pf::setAppHomeDirectoryOverride(std::string(root) + "/app");
    pf::setDeviceHomeDirectoryOverride(std::string(root) + "/device");
    std::string problem;
    auto homeLock = pf::AppHomeLock::tryLock(&problem); // held until the kill, as the game holds it
    ASSERT_TRUE(homeLock) << problem;
    pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        kLumoPointsManagerRecivedPointsNotification, nullptr, nullptr, [](const pf::Notification&) { std::raise(SIGKILL); });
    LMDevConfiguration::sharedInstance().setAppID(AppDelegate::offerwallAppID());
    LMDevConfiguration::sharedInstance().setAppSecret(AppDelegate::offerwallAppSecret());
    LumoPointsManager::enable();
    becomeActive();
    // Waits up to 20 seconds for the kill; reaching the next line means the notification never
    // came.
    runUntil([] { return false; }, 20);
    FAIL() << "no points arrived";
}

} // namespace
} // namespace tk::test
