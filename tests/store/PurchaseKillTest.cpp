// A child process buys against this process's store and is killed (SIGKILL) at named points and at
// random moments; after each kill it is started again until it settles (a buyer killed before its
// payment was written down finds no trace of it and buys again). Every time, the purchase is
// charged once and credited once, and nothing is left unfinished. Two buyers: a game stand-in
// crediting a coin pack through the purchase manager, and an app of FSStoreManager counting a
// consumable in the keychain (a gnome-keyring of the test's own, shared with the child).
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Keychain.h"
#include "platform/store/TransactionFile.h"
#include "store/FSStoreManager.h"
#include "tests/platform/security/SecretServiceSession.h"
#include "tests/store/FSStoreTestConfig.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

using tk::test::StoreTestHome;

class PurchaseKillTest : public ::testing::Test {
protected:
    // Runs the buyer to its end; the exit status, or -signal when killed.
    int run(const char* buyer, const std::string& mode, const std::string& killAt = {})
    {
        std::string home = home_->root() + "/app";
        std::vector<std::string> args = { buyer, home, mode };
        if (!killAt.empty())
            args.push_back(killAt);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The hook runs on the server's thread, possibly before posix_spawn has handed the child's
        // id back here: it waits for the id, and never signals an id that is not a child's.
        std::promise<pid_t> spawned;
        std::shared_future<pid_t> child = spawned.get_future().share();
        if (killAt == "payment-sent")
            home_->server().setPaymentHook([child](const std::string&) {
                if (pid_t target = child.get(); target > 0)
                    ::kill(target, SIGKILL);
            });
        pid_t pid = 0;
        const bool started = posix_spawn(&pid, buyer, nullptr, nullptr, argv.data(), environ) == 0 && pid > 0;
        spawned.set_value(started ? pid : -1);
        if (!started) {
            home_->server().setPaymentHook({});
            return -1000;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        home_->server().setPaymentHook({});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // In a new installation (`prepare` adds to it), buys with a kill, then starts the buyer again
    // until it settles; checks the charge, that nothing is left unfinished, and through `credited`
    // the credit. The first run's status.
    int buyThroughKill(const char* buyer, const std::string& killAt, const std::function<void()>& prepare,
                       const std::function<void(const std::string& killAt)>& credited)
    {
        home_ = std::make_unique<StoreTestHome>();
        if (prepare)
            prepare();
        int first = run(buyer, "buy", killAt);
        int runs = 1;
        int status = first;
        while (status != 0 && runs < 4) {
            status = run(buyer, "resume");
            ++runs;
        }
        EXPECT_EQ(status, 0) << "kill at " << killAt << ": never settled";
        credited(killAt);
        EXPECT_EQ(home_->server().charges().size(), 1u) << "kill at " << killAt;
        EXPECT_TRUE(pf::TransactionFile(home_->root() + "/app/Library/Store/transactions.plist").load().transactions.empty());
        home_.reset();
        return first;
    }

    // The named points, then random moments over many runs.
    void killEverywhere(const char* buyer, const std::function<void()>& prepare, const std::function<void(const std::string&)>& credited)
    {
        for (const char* point : { "payment-sent", "reply-stored", "credited", "finished" })
            EXPECT_EQ(buyThroughKill(buyer, point, prepare, credited), -SIGKILL) << point;
        std::mt19937 random(20261213);
        std::uniform_int_distribution<int> passes(1, 12);
        int killed = 0;
        for (int i = 0; i < 24; ++i)
            killed += buyThroughKill(buyer, "passes:" + std::to_string(passes(random)), prepare, credited) == -SIGKILL;
        EXPECT_GT(killed, 12);
    }

    std::unique_ptr<StoreTestHome> home_;
};

// The game stand-in keeps its balance and the credited transactions in a ledger file.
TEST_F(PurchaseKillTest, CoinPackThroughThePurchaseManager)
{
    killEverywhere(STORE_BUYER, {}, [&](const std::string& killAt) {
        auto bytes = pf::readFile(home_->root() + "/app/ledger.plist");
        ASSERT_TRUE(bytes) << killAt;
        pf::Value ledger = pf::PropertyList::propertyListWithData(*bytes);
        EXPECT_EQ(ledger["balance"].int64Value(), 2800) << "kill at " << killAt;
        EXPECT_EQ(ledger["ids"].array().size(), 1u) << "kill at " << killAt;
    });
}

// FSStoreManager keeps the consumable's count, with the transactions it counted, in one keychain
// record; the child reaches the same private keyring.
TEST_F(PurchaseKillTest, FSStoreManagerConsumable)
{
    REQUIRE_SECRET_SERVICE();
    pf::Keychain::setBackend(pf::test::SecretServiceSession::shared().backend());
    auto forget = [] {
        for (const std::string& key : { std::string(tk::test::kFSStoreCoinsName), std::string(tk::test::kFSStoreCoins) + "-receipt" })
            pf::Keychain::deleteGenericPassword(FSStoreManager::kService, key);
    };
    killEverywhere(FS_STORE_BUYER,
        [&] {
            forget();
            std::string resources = home_->root() + "/resources";
            tk::test::writeFSStoreConfigs(resources);
            ::setenv("TK_RESOURCES_DIR", resources.c_str(), 1);
        },
        [&](const std::string& killAt) {
            auto record = FSStoreManager::objectForKey(tk::test::kFSStoreCoinsName);
            ASSERT_TRUE(record) << "kill at " << killAt;
            std::istringstream words(*record);
            long long count = 0;
            std::vector<std::string> transactions;
            words >> count;
            for (std::string id; words >> id;)
                transactions.push_back(id);
            EXPECT_EQ(count, tk::test::kFSStoreCoinsPerPurchase) << "kill at " << killAt << ": " << *record;
            ASSERT_EQ(transactions.size(), 1u) << "kill at " << killAt << ": " << *record;
            EXPECT_EQ(home_->server().charges().at(0).transaction, transactions[0]) << "kill at " << killAt;
            EXPECT_TRUE(home_->server().verifyReceipt(FSStoreManager::receiptForKey(tk::test::kFSStoreCoins))) << "kill at " << killAt;
        });
    forget();
    ::unsetenv("TK_RESOURCES_DIR");
    pf::Keychain::setBackend(nullptr);
}

} // namespace
