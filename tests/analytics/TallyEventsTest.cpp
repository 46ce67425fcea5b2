/*
 * Checks the analytics kit's rules through the fixture: limits on event ids and labels, timed and
 * key-value events, online configuration and update-check replies, the delegate's player fields,
 * location, page views and stored errors of another version. The tests read the kit's internal
 * state under its mutex and drive time with advance. They watch uploads through the scripted
 * server's received requests and uploaded records.
 */
#include "tests/analytics/TallyFixture.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/AlertView.h"

namespace tk::test {
namespace {

using Role = AnalyticsServer::Role;

class TallyEvents : public TallyFixture {
protected:
    // Copies under the kit's mutex; pending events are taken in first, so that ones just recorded
    // are counted.
    pf::Array events()
    {
        std::lock_guard lock(Tally::sharedInternal().mutex);
        Tally::sharedInternal().takePendingEventsLocked();
        return Tally::sharedInternal().events;
    }
    pf::Array ekvRecords()
    {
        std::lock_guard lock(Tally::sharedInternal().mutex);
        return Tally::sharedInternal().currentEkvArray;
    }
};

TEST_F(TallyEvents, EventIdAndLabelLimits)
{
    struct Case {
        std::string id;
        std::string label;
        bool recorded;
        std::string sentLabel;
        bool warned;
    };
    // Each "字" is three bytes in UTF-8, so this label is 300 bytes. The cut keeps 255 bytes, 85
    // whole characters, rather than splitting one at the 256-byte limit.
    const std::string chinese = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "字";
        return text;
    }();
    // An id of 128 characters is accepted; 129, blank and empty ids record nothing and warn. A
    // label over 256 bytes is recorded cut, with a warning: 300 'x' keep 256.
    const Case cases[] = {
        { std::string(128, 'e'), "l", true, "l", false },
        { std::string(129, 'e'), "l", false, "", true },
        { "   ", "l", false, "", true },
        { "", "l", false, "", true },
        { "tap", std::string(300, 'x'), true, std::string(256, 'x'), true },
        { "tap", chinese, true, chinese.substr(0, 255), true }, // 85 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.substr(0, 10) + " / " + c.label.substr(0, 10));
        {
            // Cleared for each case, so the warning check sees only this case's log.
            std::lock_guard lock(logMutex_);
            log_.clear();
        }
        size_t before = events().size();
        Tally::event_label(c.id, c.label);
        pf::Array now = events();
        ASSERT_EQ(now.size() - before, c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_EQ(now.back()["label"].stringValue(), c.sentLabel);
            EXPECT_EQ(now.back()["tag"].stringValue(), c.id);
            // A single count.
            EXPECT_EQ(now.back()["acc"].intValue(), 1);
        }
        EXPECT_EQ(logged("(Warning) Tally event"), c.warned);
    }
}

TEST_F(TallyEvents, EventsBeforeTheFirstLaunchWaitForIt)
{
    // The event is held at first: nothing is received until the clock moves one second on, and
    // then one request carries it.
    Tally::startWithAppkey_reportPolicy_channelId(kAppKey, 0, "");
    double recorded = pf::Clock::now();
    Tally::event_label("appstart", "device");
    settle();
    EXPECT_TRUE(received().empty());
    advance(1.0);
    ASSERT_TRUE(waitForRequests(1));
    ASSERT_EQ(uploaded("event").size(), 1u);
    pf::Value event = uploaded("event")[0];
    EXPECT_EQ(event["label"].stringValue(), "device");
    // Made into a record a second later, at the upload, but dated when it was recorded.
    EXPECT_NEAR(event["ts"].doubleValue(), recorded, 0.001);
    // The time string is the recorded moment formatted in the default time zone, not the upload
    // moment.
    EXPECT_EQ(event["time"].stringValue(), pf::Date(recorded).formattedInDefaultTimeZone("%H:%M:%S"));
}

TEST_F(TallyEvents, TimedEventsNewestFirstAndNotAfterSixHours)
{
    // Begins at 0 s and again at 2 s; the end at 5 s matches the newer begin and gives du 5 - 2 =
    // 3 s, i.e. 3000 ms.
    Tally::beginEvent_label("level", "1");
    advance(2);
    Tally::beginEvent_label("level", "1");
    advance(3);
    Tally::endEvent_label("level", "1");
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["du"].intValue(), 3000);
    // The clock is now 21605 s past the first begin, over six hours, so that begin's end is
    // dropped. The next end finds no begin and records nothing either.
    advance(21600);
    Tally::endEvent_label("level", "1"); // six hours and more: dropped, and its start forgotten
    Tally::endEvent_label("level", "1");
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(TallyEvents, KeyValueEventsKeepTenPairsAndGoOnce)
{
    pf::Dictionary twelve;
    for (int i = 0; i < 12; ++i)
        twelve.set("k" + std::to_string(i), pf::Value("v"));
    Tally::event_attributes("buy", twelve);
    // An empty attribute set records nothing.
    Tally::event_attributes("buy", pf::Dictionary {});
    ASSERT_EQ(ekvRecords().size(), 1u);
    // Twelve pairs are given but only ten are kept; the id and ts make it twelve entries.
    EXPECT_EQ(ekvRecords()[0].count(), 12u); // id, ts and ten pairs
    start();
    ASSERT_TRUE(waitForRequests(1));
    resign();
    relaunch();
    ASSERT_TRUE(waitForRequests(2));
    // Sums the ekv groups of every request, including those after the relaunch: the record is sent
    // exactly once.
    size_t groups = 0;
    for (const pf::Value& request : received())
        if (request["document"]["body"]["ekv"].isArray())
            groups += request["document"]["body"]["ekv"].array().size();
    EXPECT_EQ(groups, 1u);
}

TEST_F(TallyEvents, OnlineParametersReachTheAppAndThePolicyApplies)
{
    server_.script(Role::Primary, AnalyticsServer::kConfigPath,
                   "reply:{\"report_policy\": 4, \"report_interval\": 5, \"config_update\": \"Yes\", \"last_config_time\": \"t1\", \"online_params\": {\"level_hint\": \"on\"}}");
    start();
    pf::Value delivered;
    // The observer is added before the update call and removed after it; it captures the
    // notification's userInfo.
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        Tally::kOnlineConfigDidFinishedNotification, nullptr, nullptr, [&](const pf::Notification& n) { delivered = n.userInfo; });
    Tally::updateOnlineConfig();
    ASSERT_TRUE(runUntil([&] { return !delivered.isNull(); }));
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(delivered["level_hint"].stringValue(), "on");
    EXPECT_EQ(Tally::getConfigParams("level_hint"), std::optional<std::string>("on"));
    // The stored values are not those sent: policy 4 reads back as 3 and interval 5 is stored as
    // 10.
    EXPECT_EQ(Tally::reportPolicy(), 3);
    EXPECT_EQ(defaults()->integerForKey("tally_report_interval"), 10);
    pf::Value request = received(AnalyticsServer::kConfigPath)[0]["document"];
    EXPECT_EQ(request["type"].stringValue(), "online_config");
    EXPECT_EQ(request["appkey"].stringValue(), kAppKey);
    relaunch(0);
    EXPECT_EQ(Tally::reportPolicy(), 3); // at the next start too
}

TEST_F(TallyEvents, BadConfigurationRepliesChangeNothing)
{
    // Seeds stored params and a config time, so that the test can check they survive each bad
    // reply.
    defaults()->setObject_forKey(pf::Value::makeDictionary({ { "a", pf::Value("1") } }), "online_params");
    defaults()->setObject_forKey(pf::Value("t0"), "last_config_time");
    // Each reply is wrong in one way: not JSON, not an object, wrongly typed or null fields,
    // lowercase "yes", or params that are not a dictionary.
    const char* replies[] = {
        "garbage",
        "reply:[1, 2]",
        "reply:{\"report_policy\": \"4\", \"report_interval\": null}",
        "reply:{\"report_policy\": null, \"report_interval\": \"5\"}",
        "reply:{\"config_update\": \"yes\", \"online_params\": {\"a\": \"2\"}}",
        "reply:{\"config_update\": \"Yes\", \"online_params\": \"x\", \"last_config_time\": null}",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        server_.script(Role::Primary, AnalyticsServer::kConfigPath, reply);
        size_t before = received(AnalyticsServer::kConfigPath).size();
        Tally::updateOnlineConfig();
        settle();
        // Exactly one request per call, because the primary server answered.
        EXPECT_EQ(received(AnalyticsServer::kConfigPath).size(), before + 1); // the primary answered: no backup
        EXPECT_TRUE(defaults()->objectForKey("report_policy").isNull());
        EXPECT_TRUE(defaults()->objectForKey("tally_report_interval").isNull());
        EXPECT_EQ(defaults()->objectForKey("online_params"), pf::Value::makeDictionary({ { "a", pf::Value("1") } }));
        EXPECT_EQ(defaults()->objectForKey("last_config_time"), pf::Value("t0"));
        EXPECT_EQ(Tally::reportPolicy(), 1);
    }
}

TEST_F(TallyEvents, UpdateAlertOpensOnlyWebPages)
{
    struct Case {
        const char* path;
        bool kept;
    };
    // Only http and https paths are kept; a file path and another app's scheme are refused.
    const Case cases[] = {
        { "http://store.example.test/app/1", true },
        { "https://store.example.test/app/1", true },
        { "file:///etc/passwd", false },
        { "otherapp://pay", false },
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Tally::appUpdateWithAlert(pf::Value::makeDictionary(
            { { "update", pf::Value("YES") }, { "version", pf::Value("2.0") }, { "update_log", pf::Value("1. faster\n2. fewer bugs") }, { "path", pf::Value(c.path) } }));
        EXPECT_EQ(Tally::updatePath().has_value(), c.kept);
    }
    // Becoming active and then resigning drops any kept path.
    becomeActive();
    resign();
    EXPECT_FALSE(Tally::updatePath()); // dropped at every stop
}

TEST_F(TallyEvents, UpdateCheckRepliesGoToTheAlertOnlyWhenYes)
{
    struct Case {
        const char* reply;
        bool alert;
    };
    // Only an exact "YES" opens the alert; "yes" and an unparseable reply leave no path.
    const Case cases[] = {
        { "reply:{\"update\": \"YES\", \"version\": \"2.0\", \"update_log\": \"x\", \"path\": \"http://store.example.test/a\"}", true },
        { "reply:{\"update\": \"yes\", \"version\": \"2.0\", \"path\": \"http://store.example.test/b\"}", false },
        { "garbage", false },
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server_.script(Role::Primary, AnalyticsServer::kUpdatePath, c.reply);
        // Clears any path left by the previous case.
        becomeActive();
        resign(); // forgets the last page
        Tally::checkUpdate();
        settle();
        // Runs the main loop once, so that work queued on it runs before the check.
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
        EXPECT_EQ(Tally::updatePath().has_value(), c.alert);
    }
    pf::Value request = received(AnalyticsServer::kUpdatePath)[0]["document"];
    EXPECT_EQ(request["type"].stringValue(), "update");
}

// An app that takes update replies itself: by its operation, or by `appUpdate` when it says so.
class UpdateListener : public TallyDelegate {
public:
    explicit UpdateListener(bool takesAppUpdate) : takesAppUpdate_(takesAppUpdate) { }
    bool appUpdate(const pf::Value&) override { return takesAppUpdate_; }
    void updateReplied(const pf::Value& info)
    {
        replies.push_back(info);
        // Records whether the reply arrived on the main run loop.
        onMainThread = &pf::RunLoop::current() == &pf::RunLoop::main();
    }
    std::vector<pf::Value> replies;
    bool onMainThread = false;

private:
    bool takesAppUpdate_;
};

TEST_F(TallyEvents, UpdateRepliesGoToTheCallersOperationInsteadOfTheAlert)
{
    server_.script(Role::Primary, AnalyticsServer::kUpdatePath, "reply:{\"update\": \"YES\", \"version\": \"2.0\", \"path\": \"http://store.example.test/a\"}");
    start();
    // With false, the reply goes to updateReplied on the main thread, carrying the version and the
    // current version. With true, appUpdate takes it and the listener gets nothing. Neither case
    // shows the alert.
    for (bool takesAppUpdate : { false, true }) {
        SCOPED_TRACE(takesAppUpdate);
        auto listener = std::make_shared<UpdateListener>(takesAppUpdate);
        Tally::checkUpdateWithDelegate_selector(listener, &UpdateListener::updateReplied);
        EXPECT_TRUE(Tally::appUpdateSeletor().answers());
        settle();
        // When the app takes the update there is nothing to wait for, so the condition holds at
        // once.
        ASSERT_TRUE(runUntil([&] { return takesAppUpdate || !listener->replies.empty(); }));
        EXPECT_EQ(listener->replies.size(), takesAppUpdate ? 0u : 1u);
        if (!takesAppUpdate) {
            EXPECT_TRUE(listener->onMainThread);
            EXPECT_EQ(listener->replies[0]["version"].stringValue(), "2.0");
            EXPECT_EQ(listener->replies[0]["current_version"].stringValue(), TLANUtil::appVersionString());
        }
        EXPECT_FALSE(Tally::updatePath()); // no alert
    }
}

// An app that tells the kit about its player.
class Player : public TallyDelegate {
public:
    std::optional<int> genderAnswer, ageAnswer;
    std::optional<std::string> userAnswer;
    std::optional<int> gender() override { return genderAnswer; }
    std::optional<int> age() override { return ageAnswer; }
    std::optional<std::string> user_id() override { return userAnswer; }
};

TEST_F(TallyEvents, ThePlayersGenderAgeAndIdOnlyInRange)
{
    struct Case {
        std::optional<int> gender, age;
        std::optional<std::string> user;
        int expectedGender, expectedAge;
        const char* expectedUser;
    };
    // Gender 0 to 2 and age 0 to 200 are kept; 3, -1 and 201 read as 0, and no answer gives 0 and
    // "". The user id is passed on as given.
    const Case cases[] = {
        { std::nullopt, std::nullopt, std::nullopt, 0, 0, "" },
        { 2, 200, "p-17", 2, 200, "p-17" },
        { 0, 1, "", 0, 1, "" },
        { 3, 0, "x", 0, 0, "x" },
        { -1, 201, std::nullopt, 0, 0, "" },
    };
    auto tally = Tally::sharedInstance();
    for (const Case& c : cases) {
        auto player = std::make_shared<Player>();
        player->genderAnswer = c.gender, player->ageAnswer = c.age, player->userAnswer = c.user;
        Tally::setDelegate(player);
        EXPECT_EQ(tally->gender(), c.expectedGender);
        EXPECT_EQ(tally->age(), c.expectedAge);
        EXPECT_EQ(tally->user_id(), c.expectedUser);
    }
    // An empty weak pointer stands for no delegate.
    Tally::setDelegate(std::weak_ptr<TallyDelegate>()); // none: the defaults
    EXPECT_EQ(tally->gender(), 0);
    EXPECT_EQ(tally->user_id(), "");
    tally->noAppKeyException();
    EXPECT_TRUE(logged("Tally: appkey can not be found. Tally methods must be called after [Tally startWithAppkey:]!"));
}

TEST_F(TallyEvents, ALocationFixGoesWithTheNextTerminateRecord)
{
    pf::DeviceInfo::setIPv4InterfacesOverride(std::vector<pf::DeviceInfo::NetworkInterface> {}); // kept in the cache file
    Tally::setLogEnabled(true);
    start();
    // A missing location only logs a warning.
    Tally::setLocation(std::nullopt);
    EXPECT_TRUE(logged("Latitude or longitude may be wrong."));
    pf::Location fix;
    fix.latitude = 31.25, fix.longitude = 121.5;
    Tally::setLocation(fix);
    // Resign, become active and resign give two terminate records; the location goes only with the
    // first.
    resign();
    becomeActive();
    resign();
    settle();
    pf::Value terminates = cacheFile()["terminate"];
    ASSERT_EQ(terminates.count(), 2u);
    EXPECT_EQ(terminates[0]["lat"].doubleValue(), 31.25);
    EXPECT_EQ(terminates[0]["lng"].doubleValue(), 121.5);
    // The clock has not moved since the location was set, so gps_time equals the current time in
    // milliseconds.
    EXPECT_EQ(terminates[0]["gps_time"].int64Value(), std::int64_t(pf::Clock::now() * 1000));
    EXPECT_TRUE(terminates[1]["lat"].isNull()); // reported once
}

TEST_F(TallyEvents, PageViewsByAlternatingCallsStayInTheKit)
{
    start();
    double began = pf::Clock::now();
    // Each name toggles: shop starts at 0 and ends at 3 (3.0 s); levels starts at 3 and ends at 5
    // (2.0 s). The last call starts shop again, leaving it alone in the hash.
    Tally::logPageView("shop");
    advance(3);
    Tally::logPageView("levels");
    Tally::logPageView("shop");
    advance(2);
    Tally::logPageView("levels");
    Tally::logPageView("shop"); // a third call starts again
    TallyInternal& state = Tally::sharedInternal();
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.pageViewArray.size(), 2u);
    EXPECT_EQ(state.pageViewArray[0], pf::Value::makeArray({ pf::Value("shop"), pf::Value(3.0), pf::Value(began) }));
    EXPECT_EQ(state.pageViewArray[1], pf::Value::makeArray({ pf::Value("levels"), pf::Value(2.0), pf::Value(began + 3) }));
    EXPECT_EQ(state.pageViewHash.keys(), (std::vector<std::string> { "shop" }));
    EXPECT_TRUE(state.pageViews.empty()); // not uploaded
}

TEST_F(TallyEvents, TheUpdateCheckAsksWithItsOwnFields)
{
    start();
    Tally::checkUpdate();
    settle();
    auto requests = received(AnalyticsServer::kUpdatePath);
    ASSERT_EQ(requests.size(), 1u);
    pf::Value request = requests[0]["document"];
    // Exactly these seven keys, in this order.
    EXPECT_EQ(request.dictionary().keys(),
              (std::vector<std::string> { "package", "current_version", "appkey", "sdk_type", "type", "time", "channel" }));
    EXPECT_EQ(request["current_version"].stringValue(), TLANUtil::appVersionString());
    EXPECT_EQ(request["type"].stringValue(), "update");
    EXPECT_EQ(request["appkey"].stringValue(), kAppKey);
}

TEST_F(TallyEvents, StoredErrorsOfAnotherVersionAreDroppedAndTheirMarkStays)
{
    struct Case {
        const char* marked;
        size_t uploaded;
        bool markStays; // a mark of this version is written again while its errors wait to be sent
    };
    // A mark equal to the app version "1.0" sends the stored error; the "0.9" mark drops it and
    // keeps its own value.
    const Case cases[] = { { "1.0", 1, false }, { "0.9", 0, true } };
    const std::string error = "<dict><key>context</key><string>boom</string><key>message_type</key><string>error</string>"
                              "<key>date</key><string>2026-01-01</string><key>time</key><string>08:00:00</string></dict>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marked);
        pf::createDirectoryWithParents(pf::cachesDirectory());
        // Writes a cache file holding one stored error.
        ASSERT_TRUE(pf::writeFileAtomically(TallyInternal::cacheFilePath(),
                                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>body</key><dict><key>error</key><array>"
                                                + error + "</array></dict></dict></plist>"));
        defaults()->setObject_forKey(pf::Value(c.marked), "TLAppVersion");
        defaults()->synchronize();
        size_t before = uploaded("error").size();
        // Together with the defaults reset, this makes the next start behave like a new launch
        // that reads the file.
        Tally::resetForNewProcess();
        pf::UserDefaults::resetStandardUserDefaults();
        Tally::setCrashReportEnabled(false);
        Tally::setAppVersion("1.0");
        start();
        settle();
        EXPECT_EQ(uploaded("error").size() - before, c.uploaded);
        if (c.markStays) {
            EXPECT_EQ(defaults()->objectForKey("TLAppVersion"), pf::Value(c.marked));
        }
        // The cache file is gone either way.
        EXPECT_FALSE(std::filesystem::exists(TallyInternal::cacheFilePath())); // all sent or dropped
        // Removes the mark, so the next case starts without one.
        defaults()->removeObjectForKey("TLAppVersion");
    }
}

} // namespace
} // namespace tk::test
