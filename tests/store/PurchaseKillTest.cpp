// A child process buys a coin pack against this process's store and is killed (SIGKILL) at named
// points and at random moments; after each kill it is started again until it settles. Every time,
// the pack is charged once and credited once, and nothing is left unfinished.
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/TransactionFile.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using tk::test::StoreTestHome;

class PurchaseKillTest : public ::testing::Test {
protected:
    // Runs the buyer to its end; the exit status, or -signal when killed.
    int run(const std::string& mode, const std::string& killAt = {})
    {
        std::string home = home_->root() + "/app";
        std::vector<std::string> args = { STORE_BUYER, home, mode };
        if (!killAt.empty())
            args.push_back(killAt);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (killAt == "payment-sent")
            home_->server().setPaymentHook([&pid](const std::string&) { ::kill(pid, SIGKILL); });
        if (posix_spawn(&pid, STORE_BUYER, nullptr, nullptr, argv.data(), environ) != 0)
            return -1000;
        int status = 0;
        ::waitpid(pid, &status, 0);
        home_->server().setPaymentHook({});
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Buys with a kill, then starts the buyer again until it settles; checks charge and credit.
    // The first run's status.
    int buyThroughKill(const std::string& killAt)
    {
        home_ = std::make_unique<StoreTestHome>();
        int first = run("buy", killAt);
        int runs = 1;
        int status = first;
        while (status != 0 && runs < 4) {
            status = run("resume");
            ++runs;
        }
        EXPECT_EQ(status, 0) << "kill at " << killAt << ": never settled";
        auto bytes = pf::readFile(home_->root() + "/app/ledger.plist");
        EXPECT_TRUE(bytes) << killAt;
        if (!bytes)
            bytes = pf::Data {};
        pf::Value ledger = pf::PropertyList::propertyListWithData(*bytes);
        EXPECT_EQ(ledger["balance"].int64Value(), 2800) << "kill at " << killAt;
        EXPECT_EQ(ledger["ids"].array().size(), 1u) << "kill at " << killAt;
        EXPECT_EQ(home_->server().charges().size(), 1u) << "kill at " << killAt;
        EXPECT_TRUE(pf::TransactionFile(home_->root() + "/app/Library/Store/transactions.plist").load().transactions.empty());
        home_.reset();
        return first;
    }

    std::unique_ptr<StoreTestHome> home_;
};

TEST_F(PurchaseKillTest, NamedPoints)
{
    for (const char* point : { "payment-sent", "reply-stored", "credited", "finished" })
        EXPECT_EQ(buyThroughKill(point), -SIGKILL) << point;
}

TEST_F(PurchaseKillTest, RandomMoments)
{
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> passes(1, 12);
    int killed = 0;
    for (int i = 0; i < 24; ++i)
        killed += buyThroughKill("passes:" + std::to_string(passes(random))) == -SIGKILL;
    EXPECT_GT(killed, 12);
}

} // namespace
