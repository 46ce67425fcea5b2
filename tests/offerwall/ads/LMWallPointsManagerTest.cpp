#include "offerwall/ads/LMWallPointsManager.h"
#include "offerwall/ads/LumoPointsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/offerwall/ads/AdsFixture.h"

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
