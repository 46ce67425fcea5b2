#include "offerwall/ads/LMWallPointsManager.h"
#include "offerwall/ads/LumoPointsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/offerwall/ads/AdsFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <filesystem>

namespace tk::test {
namespace {

class LMWallPointsManagerTest : public AdsFixture {
protected:
    void SetUp() override
    {
        AdsFixture::SetUp();
        startServer();
        token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            kLumoPointsManagerRecivedPointsNotification, nullptr, nullptr,
            [this](const pf::Notification& note) { fresh.push_back(note.userInfo["Fresh Points"].uint64Value()); });
    }
    void TearDown() override
    {
        pf::NotificationCenter::defaultCenter().removeObserver(token);
        AdsFixture::TearDown();
    }
    void becomeActive()
    {
        pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(pf::kApplicationDidBecomeActiveNotification, nullptr,
                                                                                      pf::Value());
    }
    // Runs the main loop until every query sent so far is answered and handled.
    static bool querySettled()
    {
        return runUntil([] {
            auto manager = LMWallPointsManager::sharedInstance();
            return !manager->queryPointsHandler() || manager->queryPointsHandler()->queriesUnderWay() == 0;
        });
    }
    // Moves virtual time on and waits for the queries it set off.
    static void advanceAndSettle(double seconds)
    {
        advance(seconds);
        ASSERT_TRUE(querySettled());
    }
    std::string uid() const { return LMLDeviceInfo::sharedInstance()->UDID(); }

    pf::NotificationCenter::ObserverToken token;
    std::vector<std::uint64_t> fresh;
};

TEST_F(LMWallPointsManagerTest, BalanceBeforeAndAfterEnable)
{
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 0u);
    EXPECT_FALSE(LumoPointsManager::rewardPoints(5));
    EXPECT_FALSE(LumoPointsManager::spendPoints(0));
    LumoPointsManager::enable();
    std::string rand = pf::UserDefaults::standardUserDefaults()->stringForKey("kLumoPointsRandStringKey").stringValue();
    EXPECT_EQ(rand.size(), 5u);
    EXPECT_TRUE(LMLKeyValue::objectForKey("kPointsRemainedKey").isNull());
    EXPECT_TRUE(LumoPointsManager::spendPoints(0));
    EXPECT_EQ(LMLKeyValue::objectForKey("kPointsRemainedKey"), pf::Value(0u));
    EXPECT_TRUE(LumoPointsManager::rewardPoints(10));
    EXPECT_FALSE(LumoPointsManager::spendPoints(11));
    EXPECT_FALSE(LumoPointsManager::rewardPoints(4294967295u - 10));
    EXPECT_TRUE(LumoPointsManager::rewardPoints(4294967294u - 10));
    EXPECT_TRUE(LumoPointsManager::spendPoints(4294967294u - 10));

    restart();
    LumoPointsManager::enable();
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 10u);
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->stringForKey("kLumoPointsRandStringKey").stringValue(), rand);

    // A hand-edited balance is discarded with its hash.
    LMLKeyValue::setObject_forKey(pf::Value(11), "kPointsRemainedKey");
    LMLKeyValue::synchronize();
    restart();
    LumoPointsManager::enable();
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 0u);
    EXPECT_TRUE(LMLKeyValue::objectForKey("kPointsRemainedKey").isNull());
    EXPECT_TRUE(LMLKeyValue::objectForKey("kPointsRemainedHashKey").isNull());
}

TEST_F(LMWallPointsManagerTest, AwardedPointsArriveOnceInASeries)
{
    LumoPointsManager::enable();
    server.award(uid(), "o1", 5, "Go");
    server.award(uid(), "o2", 3, "Run");
    server.award("someone-else", "o3", 50);
    becomeActive();
    ASSERT_TRUE(querySettled());
    EXPECT_EQ(fresh, (std::vector<std::uint64_t> { 8 }));
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 8u);
    // The second query of the series, 45 s later, acknowledges them.
    advanceAndSettle(45);
    EXPECT_EQ(server.pending(uid()), "[]");
    advanceAndSettle(45);
    EXPECT_EQ(received("/v2/get").count(), 2u);
    EXPECT_EQ(fresh.size(), 1u);

    // Records that sum to nothing post nothing.
    server.award(uid(), "o4", 0);
    becomeActive();
    ASSERT_TRUE(querySettled());
    advanceAndSettle(45);
    EXPECT_EQ(server.pending(uid()), "[]");
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 8u);
}

TEST_F(LMWallPointsManagerTest, ALostReplyOrARestartCountsNothingTwice)
{
    LumoPointsManager::enable();
    server.award(uid(), "o1", 5);
    server.dropNext("/v2/get");
    becomeActive();
    ASSERT_TRUE(querySettled());
    EXPECT_EQ(received("/v2/get").count(), 1u);
    EXPECT_TRUE(fresh.empty());
    advanceAndSettle(45); // sent again with the next query
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 5u);

    // Counted but never acknowledged (the process ends first): the next process gets it again and
    // keeps the balance.
    server.award(uid(), "o2", 7);
    becomeActive();
    ASSERT_TRUE(querySettled());
    EXPECT_EQ(fresh.size(), 2u);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 12u);
    restart();
    configureKit();
    LumoPointsManager::enable();
    becomeActive();
    ASSERT_TRUE(querySettled());
    advanceAndSettle(45);
    EXPECT_EQ(server.pending(uid()), "[]");
    EXPECT_EQ(fresh.size(), 2u);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 12u);
}

TEST_F(LMWallPointsManagerTest, ARefusedRewardIsStillAnnounced)
{
    LumoPointsManager::enable();
    ASSERT_TRUE(LumoPointsManager::rewardPoints(4294967290u));
    server.award(uid(), "big", 10);
    becomeActive();
    ASSERT_TRUE(runUntil([&] { return fresh.size() == 1; }));
    EXPECT_EQ(fresh[0], 10u);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 4294967290u);
}

// The same earned-points reply served to both queries of a series, in every JSON shape the server
// might use: each record counts once by its order id's text (a number's in all the digits the reply
// gives, so ids a double would round together stay apart), points given as text are read, a
// record without an order id (a boolean is none) counts each time it is sent (and is logged), a
// reply code counts whole, and points beyond the balance's range are refused rather than cut to
// fit.
TEST_F(LMWallPointsManagerTest, PointsRecordsCountOnceWhateverTheirJsonTypes)
{
    struct Case {
        const char* name;
        const char* first;  // the reply to the first query
        const char* second; // the reply to the second, 45 s later
        std::uint32_t added;
        bool loggedWithoutOrder;
    };
    const Case cases[] = {
        { "order id as a number", R"({"c":0,"d":[{"oid":9001,"points":5}]})", R"({"c":0,"d":[{"oid":9001,"points":5}]})", 5, false },
        { "order id as a number, then as text", R"({"c":0,"d":[{"oid":9002.0,"points":5}]})", R"({"c":0,"d":[{"oid":"9002","points":5}]})", 5, false },
        { "points as text", R"({"c":0,"d":[{"oid":"t1","points":"6"}]})", R"({"c":0,"d":[{"oid":"t1","points":"6"}]})", 6, false },
        { "points as text with spaces", R"({"c":0,"d":[{"oid":"t2","points":" 7 "}]})", R"({"c":0})", 7, false },
        { "points as a fraction", R"({"c":0,"d":[{"oid":"t3","points":2.9}]})", R"({"c":0})", 2, false },
        { "points as words", R"({"c":0,"d":[{"oid":"t4","points":"many"}]})", R"({"c":0})", 0, false },
        { "no order id", R"({"c":0,"d":[{"points":4}]})", R"({"c":0,"d":[{"points":4}]})", 8, true },
        { "order id null", R"({"c":0,"d":[{"oid":null,"points":1}]})", R"({"c":0})", 1, true },
        { "order id a container", R"({"c":0,"d":[{"oid":[1],"points":1}]})", R"({"c":0})", 1, true },
        { "order ids beyond a double's digits", R"({"c":0,"d":[{"oid":123456789012345678901234567890,"points":5}]})",
          R"({"c":0,"d":[{"oid":123456789012345678901234567891,"points":7},{"oid":123456789012345678901234567890,"points":5}]})", 12, false },
        { "order ids beyond a double's range", R"({"c":0,"d":[{"oid":1e400,"points":5}]})", R"({"c":0,"d":[{"oid":2e400,"points":7}]})", 12, false },
        { "order id a boolean", R"({"c":0,"d":[{"oid":1,"points":5}]})", R"({"c":0,"d":[{"oid":true,"points":7}]})", 12, true },
        { "a code beyond 32 bits", R"({"c":4294967296,"d":[{"oid":"c1","points":5}]})", R"({"c":0})", 0, false },
        { "a code of one half", R"({"c":0.5,"d":[{"oid":"c2","points":5}]})", R"({"c":0})", 0, false },
        { "a code as text", R"({"c":"0","d":[{"oid":"c3","points":5}]})", R"({"c":0})", 0, false },
        { "points beyond the balance", R"({"c":0,"d":[{"oid":"b1","points":4294967301}]})", R"({"c":0})", 0, false },
        { "points beyond 64 bits", R"({"c":0,"d":[{"oid":"b2","points":"99999999999999999999999"}]})", R"({"c":0})", 0, false },
        { "two records beyond the balance together", R"({"c":0,"d":[{"oid":"b3","points":4294967000},{"oid":"b4","points":4294967000}]})",
          R"({"c":0})", 0, false },
    };
    LumoPointsManager::enable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t before = LumoPointsManager::pointsRemained();
        server.script("/v2/get", c.first);
        server.script("/v2/get", c.second);
        LogCapture log;
        becomeActive();
        ASSERT_TRUE(querySettled());
        advanceAndSettle(45);
        EXPECT_EQ(LumoPointsManager::pointsRemained(), before + c.added);
        const std::vector<std::string> messages = log.messages();
        bool logged = std::any_of(messages.begin(), messages.end(),
            [](const std::string& m) { return m.find("a points record without an order id") != std::string::npos; });
        EXPECT_EQ(logged, c.loggedWithoutOrder);
    }
}

// Ids counted before numbers were read in all their digits were stored as a double's text; those
// orders stay counted.
TEST_F(LMWallPointsManagerTest, OrderIdsStoredAsADoublesTextStillMatch)
{
    LMLKeyValue::setObject_forKey(pf::Value::makeArray({ "1.2345678901234568e+29", "inf", "9001" }), LMWallPointsManager::kCountedOrdersKey);
    ASSERT_TRUE(LMLKeyValue::synchronize());
    LumoPointsManager::enable();
    server.script("/v2/get", R"({"c":0,"d":[{"oid":123456789012345678901234567890,"points":5},{"oid":1e400,"points":6},{"oid":9001,"points":7},{"oid":9002,"points":8}]})", 200, 2);
    becomeActive();
    ASSERT_TRUE(querySettled());
    advanceAndSettle(45);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 8u);
    EXPECT_EQ(fresh, (std::vector<std::uint64_t> { 8 }));
}

// A balance discarded for a bad hash starts again at 0, but the orders it had counted stay counted.
TEST_F(LMWallPointsManagerTest, ADiscardedBalanceKeepsItsCountedOrders)
{
    LumoPointsManager::enable();
    server.script("/v2/get", R"({"c":0,"d":[{"oid":"k1","points":5}]})", 200, 2);
    becomeActive();
    ASSERT_TRUE(querySettled());
    ASSERT_EQ(LumoPointsManager::pointsRemained(), 5u);
    LMLKeyValue::setObject_forKey(pf::Value(11), "kPointsRemainedKey"); // edited by hand
    LMLKeyValue::synchronize();

    restart();
    configureKit();
    LumoPointsManager::enable();
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 0u);
    becomeActive();
    ASSERT_TRUE(querySettled());
    EXPECT_EQ(received("/v2/get").count(), 2u);
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 0u) << "k1 was counted before";
}

// The kit's store cannot be written (a folder stands where its file should be): a reward or a spend
// is refused, and earned points are neither counted nor announced, with a log line; the server's
// record is taken at a later query, once the store can be written, and paid once, also after a
// restart.
TEST_F(LMWallPointsManagerTest, PointsThatCannotBeWrittenAreTakenLaterAndPaidOnce)
{
    LumoPointsManager::enable();
    ASSERT_TRUE(LumoPointsManager::rewardPoints(1000));
    const std::string file = LMLKeyValue::filePath();
    std::filesystem::rename(file, file + ".aside");
    std::filesystem::create_directories(file + "/in-the-way");
    server.script("/v2/get", R"({"c":0,"d":[{"oid":"W1","points":100}]})", 200, 3);
    {
        LogCapture log;
        becomeActive();
        ASSERT_TRUE(querySettled());
        EXPECT_TRUE(fresh.empty()) << "nothing is announced";
        EXPECT_EQ(LumoPointsManager::pointsRemained(), 1000u);
        EXPECT_FALSE(LumoPointsManager::rewardPoints(5));
        EXPECT_FALSE(LumoPointsManager::spendPoints(5));
        EXPECT_EQ(LumoPointsManager::pointsRemained(), 1000u);
        const std::vector<std::string> messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.find("cannot write " + file) != std::string::npos; }));
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) { return m.find("taken at a later query") != std::string::npos; }));
    }

    std::filesystem::remove_all(file);
    std::filesystem::rename(file + ".aside", file);
    advanceAndSettle(45); // the series' second query
    EXPECT_EQ(fresh, (std::vector<std::uint64_t> { 100 }));
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 1100u);

    restart();
    configureKit();
    LumoPointsManager::enable();
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 1100u);
    becomeActive();
    ASSERT_TRUE(querySettled());
    EXPECT_EQ(fresh.size(), 1u) << "W1 was counted before";
    EXPECT_EQ(LumoPointsManager::pointsRemained(), 1100u);
}

TEST_F(LMWallPointsManagerTest, ANewActivationRestartsTheSeries)
{
    LumoPointsManager::enable();
    auto manager = LMWallPointsManager::sharedInstance();
    becomeActive();
    auto first = manager->classmate()->timer;
    ASSERT_TRUE(first);
    becomeActive();
    EXPECT_FALSE(first->isValid());
    ASSERT_TRUE(manager->classmate()->timer);
    EXPECT_EQ(manager->classmate()->count, 1u);
    advanceAndSettle(45);
    EXPECT_FALSE(manager->classmate()->timer);
    EXPECT_EQ(received("/v2/get").count(), 3u);
    // A forgotten manager stops its series.
    becomeActive();
    ASSERT_TRUE(querySettled());
    manager.reset();
    restart();
    configureKit();
    advance(45);
    EXPECT_EQ(received("/v2/get").count(), 4u);
}

} // namespace
} // namespace tk::test
