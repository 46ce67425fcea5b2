/*
 * Tests LMStateManager against the local server. It covers the launch report to /v3/init and its
 * notification, and the list of install-detection records that a timer checks by URL scheme and
 * reports to /ios/v2/app. SetUp counts launch-finished notifications in launchNotes, and
 * launchAndWait waits until the server has seen the given number of launches and each one was
 * handled. The fixture's restart and configureKit act as a relaunch, and the record list survives
 * it in the file at URIsFilePath.
 */
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LumoConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "tests/offerwall/ads/AdsFixture.h"

namespace tk::test {
namespace {

class LMStateManagerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        startServer();
        // Counts only notifications posted with LMStateManager's class object as sender.
        token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            LMStateManager::kLaunchInitRequestFinishedNotification, LMStateManager::classObject(), nullptr,
            [this](const pf::Notification&) { ++launchNotes; });
    }
    void TearDown() override
    {
        pf::NotificationCenter::defaultCenter().removeObserver(token);
        AdsFixture::TearDown();
    }
    // Launches and waits until the server has answered and the reply is handled.
    void launchAndWait(size_t replies)
    {
        LumoConfig::launchWithAppID_appSecret(kAppID, kAppSecret);
        // Counts are cumulative across a test: a handled launch either posts the notification or
        // logs a "[Launch]" line, so the sum reaches the number of launches once every reply is
        // dealt with.
        ASSERT_TRUE(runUntil([&] { return received("/v3/init").count() >= replies && logged("[Launch]") + launchNotes >= replies; }));
    }
    static std::shared_ptr<LMURIDetectData> record(int adid, const std::string& uri)
    {
        // The product id is always 3 here, and reports echo it back as "3".
        auto record = LMURIDetectData::initWithADID_productID(adid, 3);
        // An empty uri leaves URI unset, which makes the record undetectable.
        if (!uri.empty())
            record->URI = uri;
        return record;
    }
    pf::NotificationCenter::ObserverToken token;
    size_t launchNotes = 0;
};

TEST_F(LMStateManagerTest, LaunchReportIsMarkedAndItsConfigurationKept)
{
    EXPECT_FALSE(LMStateManager::launchRequestSentBefore());
    launchAndWait(1);
    pf::Value request = lastReceived("/v3/init");
    // A well-formed launch report has 13 fields; the server's error text explains a mismatch.
    ASSERT_EQ(request["fields"].count(), 13u) << request["error"].stringValue();
    EXPECT_EQ(request["fields"][0], pf::Value("13"));
    EXPECT_EQ(request["fields"][1], pf::Value(LMLDeviceInfo::sharedInstance()->UDID()));
    EXPECT_EQ(request["fields"][3], pf::Value(LMLDeviceInfo::sharedInstance()->CID()));
    // The compact form of the app id is sent, not the 16-character id.
    EXPECT_EQ(request["appid"], pf::Value("bh_8dD3G1pv"));
    EXPECT_EQ(launchNotes, 1u);
    EXPECT_TRUE(LMStateManager::launchRequestSentBefore());
    // The reply's configuration is stored in the online configuration.
    EXPECT_EQ(LumoConfig::onlineValueForKey("lm_spot"), pf::Value("1"));

    // A refused launch later: logged, the mark stays.
    restart();
    configureKit();
    // A refused launch: no notification, one error line, the sent mark and the stored
    // configuration stay.
    server.set("/v3/init", { { "c", "1200" } });
    launchAndWait(2);
    EXPECT_EQ(launchNotes, 1u);
    EXPECT_EQ(logged("<ERROR>: [Launch]"), 1u);
    EXPECT_TRUE(LMStateManager::launchRequestSentBefore());
    // A lost reply, the same.
    server.dropNext("/v3/init");
    launchAndWait(3);
    EXPECT_EQ(logged("<ERROR>: [Launch]"), 2u);
    EXPECT_TRUE(LMStateManager::launchRequestSentBefore());
    EXPECT_EQ(LumoConfig::onlineValueForKey("lm_spot"), pf::Value("1"));
}

TEST_F(LMStateManagerTest, ALaunchReplyWithoutConfigurationKeepsTheOldOne)
{
    LMOnlineConfig::sharedInstance()->setConfig(pf::Value::makeDictionary({ { "old", 1 } }));
    // The reply succeeds but carries no configuration: the notification is still posted and the
    // old values stay.
    server.script("/v3/init", R"({"c": 0})");
    launchAndWait(1);
    EXPECT_EQ(launchNotes, 1u);
    EXPECT_EQ(LumoConfig::onlineValueForKey("old"), pf::Value(1));
}

TEST_F(LMStateManagerTest, AnIdWithoutCompactFormSendsNoLaunchReport)
{
    // A 12-character id has no compact form, so the launch stops before any request, logs an error
    // and does not set the sent mark.
    LumoConfig::launchWithAppID_appSecret("b47e20d9c3a8", kAppSecret);
    ASSERT_TRUE(runUntil([&] { return logged("<ERROR>: [Launch]") == 1; }));
    EXPECT_EQ(server.hits("/v3/init"), 0);
    EXPECT_FALSE(LMStateManager::launchRequestSentBefore());
}

TEST_F(LMStateManagerTest, AnAppInstalledAfterTheAdIsReportedOnceSigned)
{
    LMStateManager::startCheckURI(record(123, "goapp://"));
    auto manager = LMStateManager::sharedInstance();
    // Starting a check creates the detection timer.
    ASSERT_TRUE(manager->URIsDetectTimer());
    advance(60);
    // The scheme is not registered yet, so the record is still waiting after a minute.
    EXPECT_EQ(manager->URIsToDetect().size(), 1u);
    ASSERT_TRUE(pf::URLSchemeRegistry::registerScheme("goapp", "org.example.go"));
    advance(60);
    // Once the scheme exists, the next check removes the record, and with the list empty the timer
    // stops.
    EXPECT_TRUE(manager->URIsToDetect().empty());
    EXPECT_FALSE(manager->URIsDetectTimer());
    ASSERT_TRUE(runUntil([&] { return received("/ios/v2/app").count() == 1; }));
    pf::Value report = lastReceived("/ios/v2/app");
    EXPECT_EQ(report["c"], pf::Value(0)) << report["error"].stringValue();
    // The report carries the ADID, the app id as given, the product id and a 10-character field.
    EXPECT_EQ(report["fields"][0], pf::Value("123"));
    EXPECT_EQ(report["fields"][1], pf::Value(kAppID));
    EXPECT_EQ(report["fields"][3], pf::Value("3"));
    EXPECT_EQ(report["fields"][4].string().size(), 10u);
    advance(120);
    // A detected record is reported once; later time brings no second report.
    EXPECT_EQ(server.hits("/ios/v2/app"), 1);

    // A wrong secret is refused by the server and logged.
    LMDevConfiguration::sharedInstance().setAppSecret("other");
    LMStateManager::startCheckURI(record(124, "goapp://"));
    // With a different secret the server refuses the report and one "[Effect]" error is logged.
    ASSERT_TRUE(runUntil([&] { return logged("<ERROR>: [Effect] ") == 1; }));
}

TEST_F(LMStateManagerTest, RecordsLeaveTheListWhenOldUntestableOrReplaced)
{
    auto manager = LMStateManager::sharedInstance();
    LMStateManager::startCheckURI(record(1, "missing1://"));
    // A second record with the same ADID replaces the first; only the later URI remains.
    LMStateManager::startCheckURI(record(1, "missing2://"));
    ASSERT_EQ(manager->URIsToDetect().size(), 1u);
    EXPECT_EQ(*manager->URIsToDetect()[0]->URI, "missing2://");
    LMStateManager::startCheckURI(record(2, ""));
    EXPECT_EQ(manager->URIsToDetect().size(), 1u); // no scheme: dropped at the first check

    // Kept across a restart, dropped unreported after a day.
    restart();
    configureKit();
    manager = LMStateManager::sharedInstance();
    ASSERT_EQ(manager->URIsToDetect().size(), 1u);
    // After a restart the timer is started by hand to resume checking the saved record.
    manager->fireURIsDetectTimer();
    advance(86400 - 60);
    EXPECT_EQ(manager->URIsToDetect().size(), 1u);
    advance(120);
    // The record is dropped after a day, here between 86340 and 86460 seconds, without any report,
    // and the timer stops with the empty list.
    EXPECT_TRUE(manager->URIsToDetect().empty());
    EXPECT_FALSE(manager->URIsDetectTimer());
    EXPECT_EQ(server.hits("/ios/v2/app"), 0);
    restart();
    // The emptied list is what gets saved, so it stays empty after another restart.
    EXPECT_TRUE(LMStateManager::sharedInstance()->URIsToDetect().empty());
}

TEST_F(LMStateManagerTest, ADamagedListIsAnEmptyList)
{
    std::string path = LMStateManager::URIsFilePath();
    // Writes text that is not a valid archive over the saved list.
    std::ofstream(path) << "not an archive";
    EXPECT_TRUE(LMStateManager::sharedInstance()->URIsToDetect().empty());
    // The unreadable file is kept aside under a ".damaged" name, and loading goes on with an empty
    // list.
    EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
    LMStateManager::startCheckURI(record(5, "x5://"));
    restart();
    // A new record is saved again after the damage and survives the restart.
    EXPECT_EQ(LMStateManager::sharedInstance()->URIsToDetect().size(), 1u);
}

TEST_F(LMStateManagerTest, RecordDecisions)
{
    // An ADID given as a string builds no record.
    EXPECT_FALSE(LMURIDetectData::initWithADID_productID("1", 3));
    auto a = record(7, "a://");
    auto b = record(8, "a://");
    auto c = record(9, "c://");
    a->identifier = "org.x";
    c->identifier = "org.x";
    EXPECT_TRUE(a->sameAs(*b));
    EXPECT_TRUE(a->sameAs(*c));
    // Records match when they share a URI or an identifier; b and c share neither.
    EXPECT_FALSE(b->sameAs(*c));
    EXPECT_FALSE(record(10, "")->canDetect());
    // A record without a URI cannot be detected and already counts as out of date.
    EXPECT_TRUE(record(10, "")->isOutDate());
    EXPECT_EQ(a->toDictionary()["bid"], pf::Value("org.x"));
    // An unset URI is written as an empty string, and the identifier goes under "bid".
    EXPECT_EQ(record(10, "")->toDictionary()["uri"], pf::Value(""));
}

} // namespace
} // namespace tk::test
