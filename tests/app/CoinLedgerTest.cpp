/*
 * Tests CoinLedger against the standard user defaults inside a throwaway app home, made fresh for
 * each test. Each test stores a raw text balance under "coinTotal", calls CoinLedger::change, and
 * checks four things: the returned balance, the stored string, the defaults file read back on its
 * own, and the balance values the notification observer collected. The cases cover keeping
 * balances between 0 and the int32 maximum, writing records together with the balance, refusing a
 * change whose record or disk write fails, re-reading the stored value, and concurrent changes.
 */
#include "app/CoinLedger.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kKey = "coinTotal";

// A fresh app home for each test; every balance the ledger posts is recorded.
class CoinLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tk-coins-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The home override comes before the reset, so the standard defaults made next belong to
        // this test's directory and not to an earlier one's.
        pf::setAppHomeDirectoryOverride(dir_);
        pf::UserDefaults::resetStandardUserDefaults();
        token_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
            CoinLedger::kBalanceDidChangeNotification, nullptr, nullptr,
            [this](const pf::Notification& n) {
                // The mutex is there because ChangesFromSeveralThreads posts from four threads at
                // once; the other tests change on this thread only.
                std::lock_guard lock(postedMutex_); // posted on the changing thread
                posted_.push_back(n.userInfo[CoinLedger::kBalanceKey].intValue());
            });
    }
    void TearDown() override
    {
        // The block captures this, so it is unregistered before the fixture goes away.
        pf::NotificationCenter::defaultCenter().removeObserver(token_);
        pf::UserDefaults::resetStandardUserDefaults();
        pf::setAppHomeDirectoryOverride("");
        std::filesystem::remove_all(dir_);
    }

    static std::shared_ptr<pf::UserDefaults> defaults() { return pf::UserDefaults::standardUserDefaults(); }
    static void storeBalance(const char* text)
    {
        // A null text removes the key, which the ledger reads as a balance of 0.
        if (text)
            defaults()->setObject_forKey(pf::Value(text), kKey);
        else
            defaults()->removeObjectForKey(kKey);
    }
    // What the file on disk holds, read apart from the app's defaults.
    static pf::Dictionary onDisk()
    {
        // A second UserDefaults on the same path shows what reached the file, not what the app's
        // instance holds in memory.
        pf::UserDefaults file(defaults()->path());
        return file.dictionaryRepresentation();
    }

    std::string dir_;
    pf::NotificationCenter::ObserverToken token_;
    std::mutex postedMutex_;
    std::vector<int> posted_;
};

} // namespace

TEST_F(CoinLedgerTest, AChangeStaysBetweenZeroAndTheLargestBalance)
{
    // kMax is held as int64 so that -kMax can serve as an amount.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* stored; // nullptr: nothing stored
        std::int64_t amount;
        int balanceBefore;
        const char* after;
    };
    // Stored text is read by its leading number and kept within int32: "7 coins" gives 7, "many"
    // gives 0, "3000000000" gives 2147483647. A result outside 0..2147483647 is pinned: 299 - 300
    // gives 0, and 2147483600 + 50 gives 2147483647.
    const Case cases[] = {
        { nullptr, 30, 0, "30" },
        { "120", 50, 120, "170" },
        { "-20", 50, -20, "30" },
        { "7 coins", 50, 7, "57" },
        { "many", 30, 0, "30" },
        { "299", -300, 299, "0" },
        { "300", -300, 300, "0" },
        { "2147483600", 50, 2147483600, "2147483647" },
        { "3000000000", 30, 2147483647, "2147483647" },
        { "99999999999999999999", 30, 2147483647, "2147483647" },
        { "-3000000000", 30, -2147483647 - 1, "0" },
        { "5", std::numeric_limits<std::int64_t>::max(), 5, "2147483647" },
        { "2147483647", std::numeric_limits<std::int64_t>::min(), 2147483647, "0" },
        { "2147483647", -kMax, 2147483647, "0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " + " + std::to_string(c.amount));
        storeBalance(c.stored);
        EXPECT_EQ(CoinLedger::balance(), c.balanceBefore);
        posted_.clear();
        // A refused change becomes -1, which no case expects, so the comparison fails.
        int now = CoinLedger::change(c.amount).value_or(-1);
        EXPECT_EQ(std::to_string(now), c.after);
        EXPECT_EQ(defaults()->stringForKey(kKey), pf::Value(c.after));
        EXPECT_EQ(posted_, (std::vector<int> { now }));
    }
}

TEST_F(CoinLedgerTest, TheBalanceAndItsRecordsAreOnDiskTogetherWhenTheChangeReturns)
{
    // With an hour-long autosave delay, anything in the file must have come from the ledger's own
    // save.
    defaults()->setAutosaveDelay(3600); // only the ledger's own write reaches the file
    defaults()->setObject_forKey(pf::Value("1"), "parlofenxiang");
    ASSERT_TRUE(CoinLedger::change(30, pf::Dictionary { { "parlofenxiang", pf::Value() }, { "nowLevel", "1" }, { "tx-42", "done" } }));
    pf::Dictionary file = onDisk();
    EXPECT_EQ(file.get(kKey), pf::Value("30"));
    EXPECT_EQ(file.get("nowLevel"), pf::Value("1"));
    EXPECT_EQ(file.get("tx-42"), pf::Value("done"));
    EXPECT_FALSE(file.contains("parlofenxiang")) << "a null record removes its key";
}

TEST_F(CoinLedgerTest, ARecordTheDefaultsCannotKeepRefusesTheWholeChange)
{
    storeBalance("100");
    // An array holding a null is something the defaults cannot keep, so nothing of the change may
    // land: no balance, no record, no notification.
    EXPECT_EQ(CoinLedger::change(30, pf::Dictionary { { "mark", pf::Value::makeArray({ 1, pf::Value() }) } }), std::nullopt);
    EXPECT_EQ(CoinLedger::balance(), 100);
    EXPECT_TRUE(defaults()->objectForKey("mark").isNull());
    EXPECT_TRUE(posted_.empty());
}

TEST_F(CoinLedgerTest, AChangeThatCannotBeWrittenToDiskIsRefusedAndForgotten)
{
    storeBalance("100");
    ASSERT_TRUE(defaults()->synchronize());
    // A folder where the defaults' file should be: every write of the file fails.
    const std::string path = defaults()->path();
    // With a directory standing at the file's path, every save fails.
    std::filesystem::rename(path, path + ".aside");
    std::filesystem::create_directories(path + "/in-the-way");

    EXPECT_EQ(CoinLedger::change(30, pf::Dictionary { { "tx-1", "done" } }), std::nullopt) << "the caller is told";
    EXPECT_EQ(CoinLedger::change(-50, pf::Dictionary { { "tips-0-0", "a" } }), std::nullopt);
    EXPECT_EQ(CoinLedger::balance(), 100);
    EXPECT_TRUE(defaults()->objectForKey("tx-1").isNull());
    EXPECT_TRUE(defaults()->objectForKey("tips-0-0").isNull());
    EXPECT_TRUE(posted_.empty());

    // Once the file can be written again, nothing of the refused changes reaches it.
    std::filesystem::remove_all(path);
    std::filesystem::rename(path + ".aside", path);
    defaults()->setObject_forKey(pf::Value("x"), "unrelated"); // something to write
    ASSERT_TRUE(defaults()->synchronize());
    pf::Dictionary file = onDisk();
    EXPECT_EQ(file.get(kKey), pf::Value("100"));
    EXPECT_FALSE(file.contains("tx-1"));
    EXPECT_FALSE(file.contains("tips-0-0"));
    // 100 + 30: the earlier refusals left the balance untouched.
    EXPECT_EQ(CoinLedger::change(30, pf::Dictionary { { "tx-1", "done" } }), 130);
}

TEST_F(CoinLedgerTest, EveryChangeReReadsTheStoredBalance)
{
    // A change made behind the ledger's back (an older copy of the defaults' value, another
    // writer) is built on, not overwritten.
    ASSERT_TRUE(CoinLedger::change(30));
    storeBalance("500");
    // 500 + 30, not 30 + 30: the ledger builds on what is stored now.
    EXPECT_EQ(CoinLedger::change(30), 530);
}

TEST_F(CoinLedgerTest, ChangesFromSeveralThreadsAreAllKept)
{
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i)
                (void)CoinLedger::change(3);
        });
    for (auto& t : threads)
        t.join();
    // Four threads times 25 changes of 3 gives 300, and one notification for each of the 100
    // changes.
    EXPECT_EQ(CoinLedger::balance(), 3 * kThreads * kEach);
    EXPECT_EQ(posted_.size(), size_t(kThreads * kEach));
}
