#include "app/CoinLedger.h"
#include "app/CoinShop.h"
#include "platform/foundation/Strings.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The game screen with its coin shop against the local store.
class CoinShopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness_ = std::make_unique<play::PlayHarness>(std::filesystem::path(store_.root()) / "game");
        std::ofstream(store_.root() + "/game/app/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>storeHost</key><string>" << store_.server().host() << "</string></dict></plist>\n";
        PCPurchase::resetShared();
        PCPurchase::shared()->addTransactionObserver(); // as the launch does
        game_ = harness_->openGame();
    }
    void TearDown() override
    {
        if (auto alert = harness_->shownAlert())
            alert->dismissAnimated(false);
        harness_.reset();
        PCPurchase::resetShared();
    }
    void setBalance(int coins) { CoinLedger::change(coins - CoinLedger::balance()); }
    bool waitForBalance(int coins)
    {
        bool reached = tk::test::runMainLoopWithWatchdog([&] { return CoinLedger::balance() == coins; });
        harness_->host->advance(1);
        return reached;
    }

    tk::test::StoreTestHome store_;
    std::unique_ptr<play::PlayHarness> harness_;
    std::shared_ptr<playViewController> game_;
};

TEST_F(CoinShopTest, EachPackBoughtCreditsItsCoinsOnce)
{
    int balance = CoinLedger::balance();
    for (const auto& pack : CoinShop::packs()) {
        game_->coinShop()->goIAP(pack.identifier);
        ASSERT_TRUE(game_->coinShop()->HUD());
        balance += pack.coins;
        ASSERT_TRUE(waitForBalance(balance)) << pack.identifier;
        auto alert = harness_->shownAlert();
        ASSERT_TRUE(alert) << pack.identifier;
        EXPECT_EQ(alert->title().value_or(""), "购买成功");
        alert->dismissAnimated(false);
        harness_->host->advance(1);
        EXPECT_NE(std::find(harness_->actions.begin(), harness_->actions.end(), pf::format("buyCoinComplete-%d", pack.coins)),
            harness_->actions.end());
        EXPECT_EQ(store_.server().chargeCount(pack.identifier), 1u);
    }
    EXPECT_TRUE(pf::PaymentQueue::defaultQueue().transactions().empty());
}

TEST_F(CoinShopTest, AKnownTransactionCreditsNothing)
{
    int before = CoinLedger::balance();
    EXPECT_EQ(CoinShop::creditPurchase("T-1", "com.pelodrin.tiskaverun.buyrefresh_5"), 80000);
    EXPECT_EQ(CoinShop::creditPurchase("T-1", "com.pelodrin.tiskaverun.buyrefresh_5"), 0);
    EXPECT_EQ(CoinLedger::balance(), before + 80000);
}

TEST_F(CoinShopTest, CancelledPaymentCreditsNothing)
{
    store_.server().script(tk::test::StoreStep::Cancel);
    int before = CoinLedger::balance();
    game_->coinShop()->goIAP("com.pelodrin.tiskaverun.buyrefresh1");
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([] { return pf::PaymentQueue::defaultQueue().transactions().empty(); }));
    EXPECT_EQ(CoinLedger::balance(), before);
    EXPECT_TRUE(game_->coinShop()->HUD()); // the panel stays until closed
    game_->coinShop()->closeHUD();
    EXPECT_FALSE(game_->coinShop()->HUD());
}

TEST_F(CoinShopTest, HintBelowThePriceOffersTheShop)
{
    setBalance(299);
    game_->takeHint();
    harness_->host->advance(1);
    auto alert = harness_->shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title().value_or(""), "金币不足");
    EXPECT_EQ(CoinLedger::balance(), 299);
}

TEST_F(CoinShopTest, HintTakesThePriceWithItsLetterAndRefusesWhenAllAreRevealed)
{
    setBalance(300);
    game_->takeHint();
    EXPECT_EQ(CoinLedger::balance(), 0);
    std::string key = pf::format("tips-%d-%d", game_->nowLevel(), 0);
    EXPECT_EQ(play::PlayHarness::defaults()->objectForKey(key).stringValue(), game_->selectList()[0]["z"].stringValue());

    setBalance(1000);
    for (size_t i = 0; i < game_->selectList().size(); ++i)
        play::PlayHarness::defaults()->setObject_forKey(pf::Value("x"), pf::format("tips-%d-%d", game_->nowLevel(), int(i)));
    game_->takeHint();
    EXPECT_EQ(CoinLedger::balance(), 1000);
}

} // namespace
