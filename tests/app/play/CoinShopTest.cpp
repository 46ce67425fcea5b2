#include "app/AppDelegate.h"
#include "app/CoinLedger.h"
#include "app/CoinShop.h"
#include "app/widgets/ProgressOverlay.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The game screen with its coin shop against the local store.
class CoinShopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness_ = std::make_unique<play::PlayHarness>(std::filesystem::path(store_.root()) / "game");
        harness_->launchWithStore(store_.server().host());
        game_ = harness_->openGame();
    }
    void TearDown() override
    {
        if (auto alert = harness_->shownAlert())
            alert->dismissAnimated(false);
        harness_.reset();
        PCPurchase::resetShared();
    }
    void setBalance(int coins) { ASSERT_TRUE(CoinLedger::change(coins - CoinLedger::balance())); }
    // As the app quit and launched again: the game screen closed, the payment queue and the
    // settings read anew from their files, the purchase observer installed, the screen opened.
    void relaunch()
    {
        if (auto alert = harness_->shownAlert())
            alert->dismissAnimated(false);
        harness_->closeGame();
        PCPurchase::resetShared();
        store_.restart();
        pf::UserDefaults::resetStandardUserDefaults();
        PCPurchase::shared()->addTransactionObserver();
        game_ = harness_->openGame();
    }
    // Taps the button of the game's dialog with the title, and lets the dialog go.
    void tapDialogButton(const std::string& title)
    {
        auto alert = harness_->shownAlert();
        ASSERT_TRUE(alert) << "no dialog for " << title;
        for (size_t i = 0; i < alert->items().size(); ++i)
            if (alert->items()[i].title == title) {
                harness_->tapView(*alert->buttons().at(i));
                harness_->host->advance(1);
                return;
            }
        FAIL() << "no button " << title << " in " << alert->title().value_or("");
    }
    std::string dialogTitle() const
    {
        auto alert = harness_->shownAlert();
        return alert ? alert->title().value_or("") : "<none>";
    }
    // The store's own alert (the platform's alert view), when one is shown.
    static std::shared_ptr<pf::AlertView> storeAlert()
    {
        for (const auto& window : pf::Application::sharedApplication().windows())
            for (const auto& view : window->subviews())
                if (auto alert = std::dynamic_pointer_cast<pf::AlertView>(view); alert && alert->isVisible())
                    return alert;
        return nullptr;
    }
    // Progress panels over the game screen, the one the shop keeps or any other.
    size_t panelsShown() const
    {
        auto views = game_->view()->subviews();
        return size_t(std::count_if(views.begin(), views.end(), [](const auto& view) { return std::dynamic_pointer_cast<ProgressOverlay>(view) != nullptr; }));
    }
    size_t countOf(const std::string& action) const
    {
        return size_t(std::count(harness_->actions.begin(), harness_->actions.end(), action));
    }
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

// The player cancels on the store's side: no coins, no store alert, and the panel goes.
TEST_F(CoinShopTest, CancelledPaymentCreditsNothingAndThePanelGoes)
{
    store_.server().script(tk::test::StoreStep::Cancel);
    int before = CoinLedger::balance();
    game_->coinShop()->goIAP("com.pelodrin.tiskaverun.buyrefresh1");
    ASSERT_EQ(panelsShown(), 1u);
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([] { return pf::PaymentQueue::defaultQueue().transactions().empty(); }));
    harness_->host->advance(1);
    EXPECT_EQ(CoinLedger::balance(), before);
    EXPECT_FALSE(game_->coinShop()->HUD());
    EXPECT_EQ(panelsShown(), 0u) << "no panel left spinning";
    EXPECT_FALSE(storeAlert());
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

// The way a player gets there: the hint button with too few coins, the no-coins dialog, the shop,
// a pack, the progress panel, the purchase on the store, "购买成功".
TEST_F(CoinShopTest, TappedFromTheHintWithTooFewCoinsThroughTheShopToAPurchase)
{
    setBalance(299);
    harness_->host->tapAtPoint({ 286, 138 }); // the hint button
    harness_->host->advance(1);
    EXPECT_EQ(dialogTitle(), "提示");
    tapDialogButton("确认");
    EXPECT_EQ(dialogTitle(), "金币不足");
    EXPECT_EQ(countOf("buyCoinBegin"), 1u);
    tapDialogButton("确认");
    ASSERT_EQ(dialogTitle(), "购买金币");
    EXPECT_EQ(harness_->shownAlert()->message().value_or(""), "当前金币余额：299");
    EXPECT_EQ(CoinLedger::balance(), 299) << "the hint took nothing";

    store_.server().script(tk::test::StoreStep::Hold); // the store answers once the panel was seen
    tapDialogButton("￥6 购买 2800 个金币");
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return store_.server().heldCount() == 1; }));
    ASSERT_TRUE(game_->coinShop()->HUD());
    EXPECT_EQ(game_->coinShop()->HUD()->superview(), game_->view());
    EXPECT_EQ(countOf("buyCoin1"), 1u);
    store_.server().release();
    ASSERT_TRUE(waitForBalance(3099));
    EXPECT_EQ(dialogTitle(), "购买成功");
    EXPECT_EQ(harness_->shownAlert()->message().value_or(""), "本次购买2800个金币\r\n当前有 3099 个金币");
    EXPECT_EQ(game_->coinLab()->text(), "3099");
    EXPECT_EQ(countOf("buyCoinComplete-2800"), 1u);
    EXPECT_EQ(store_.server().chargeCount("com.pelodrin.tiskaverun.buyrefresh1"), 1u);
    tapDialogButton("关闭");
    EXPECT_FALSE(harness_->shownAlert());
    EXPECT_TRUE(pf::PaymentQueue::defaultQueue().transactions().empty());

    // Now the hint is paid for.
    harness_->host->tapAtPoint({ 286, 138 });
    harness_->host->advance(1);
    tapDialogButton("确认");
    EXPECT_EQ(CoinLedger::balance(), 2799);
    EXPECT_EQ(harness_->slotTitles().at(0), game_->selectList()[0]["z"].stringValue());
}

// A declined payment and a game with no store host: the store's "iap" alert says why, the panel
// goes, nothing is charged or credited.
TEST_F(CoinShopTest, AFailedPaymentOrNoStoreCreditsNothingAndTheStoreSaysWhy)
{
    struct Case {
        const char* name;
        bool storeHost;
        const char* reason;
    };
    for (const Case& c : { Case { "declined by the store", true, "卡已冻结" }, Case { "no store host", false, "商店暂时无法使用，请稍后再试。" } }) {
        SCOPED_TRACE(c.name);
        harness_->setStoreHost(c.storeHost ? store_.server().host() : "");
        if (c.storeHost)
            store_.server().script(tk::test::StoreStep { tk::test::StoreStep::Fail, 5, "卡已冻结" });
        setBalance(100);
        size_t payments = store_.server().requestCount("/payment");
        game_->coinShop()->buyCoin();
        harness_->host->advance(1);
        tapDialogButton("￥12 购买 6000 个金币");
        ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([] { return storeAlert() != nullptr; }));
        harness_->host->advance(1);
        auto alert = storeAlert();
        EXPECT_EQ(alert->title(), "iap");
        EXPECT_EQ(alert->message(), c.reason);
        EXPECT_TRUE(pf::PaymentQueue::defaultQueue().transactions().empty());
        EXPECT_EQ(CoinLedger::balance(), 100);
        EXPECT_EQ(store_.server().charges().size(), 0u);
        EXPECT_EQ(store_.server().requestCount("/payment"), payments + (c.storeHost ? 1 : 0));
        EXPECT_EQ(countOf("buyCoinComplete-6000"), 0u);
        alert->dismissWithClickedButtonIndex_animated(0, false);
        harness_->host->advance(1);
        EXPECT_FALSE(game_->coinShop()->HUD());
        EXPECT_EQ(panelsShown(), 0u) << "the panel went with the failure";
    }
}

// The app quits while the store holds a payment; after the next launch the store answers, and the
// pack is charged and credited once, also over a further launch.
TEST_F(CoinShopTest, APurchaseHeldOverARestartIsCreditedOnce)
{
    constexpr const char* kPack = "com.pelodrin.tiskaverun.buyrefresh3";
    setBalance(50);
    store_.server().script(tk::test::StoreStep::Hold);
    game_->coinShop()->goIAP(kPack);
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return store_.server().heldCount() == 1; }));
    ASSERT_EQ(pf::PaymentQueue::defaultQueue().transactions().size(), 1u);

    relaunch();
    EXPECT_EQ(CoinLedger::balance(), 50);
    ASSERT_EQ(pf::PaymentQueue::defaultQueue().transactions().size(), 1u) << "the launch finds the payment unfinished";
    store_.server().release();
    ASSERT_TRUE(waitForBalance(16050));
    EXPECT_EQ(dialogTitle(), "购买成功");
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([] { return pf::PaymentQueue::defaultQueue().transactions().empty(); }));
    EXPECT_EQ(store_.server().chargeCount(kPack), 1u);
    EXPECT_EQ(countOf("buyCoinComplete-16000"), 1u);

    relaunch();
    tk::test::drainMainLoop();
    harness_->host->advance(1);
    EXPECT_TRUE(pf::PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_EQ(CoinLedger::balance(), 16050);
    EXPECT_FALSE(harness_->shownAlert());
    EXPECT_EQ(store_.server().chargeCount(kPack), 1u);
}

} // namespace

// The user defaults cannot be written (a folder stands where their file should be) while a hint is
// asked for and a pack is bought: the hint is not given and costs nothing; the purchase is not
// credited and stays unfinished, and the next start, with a working disk, credits it exactly once.
// Each time the game's own dialog says what was not saved, and neither change is reported to the
// statistics server until it happens.
TEST_F(CoinShopTest, CoinsThatCannotBeWrittenAreNeitherSpentNorCreditedUntilTheyCanBe)
{
    constexpr const char* kPack = "com.pelodrin.tiskaverun.buyrefresh1";
    setBalance(350);
    auto defaults = pf::UserDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults->synchronize());
    const std::string path = defaults->path();
    std::filesystem::rename(path, path + ".aside");
    std::filesystem::create_directories(path + "/in-the-way");

    harness_->host->tapAtPoint({ 286, 138 });
    harness_->host->advance(1);
    tapDialogButton("确认");
    EXPECT_EQ(CoinLedger::balance(), 350);
    EXPECT_NE(harness_->slotTitles().at(0), game_->selectList()[0]["z"].stringValue()) << "no letter revealed";
    EXPECT_TRUE(defaults->objectForKey(pf::format("tips-%d-0", game_->nowLevel())).isNull());
    EXPECT_EQ(countOf("useCoin"), 0u);
    ASSERT_EQ(dialogTitle(), "保存失败");
    EXPECT_EQ(harness_->shownAlert()->message(), "提示没能保存，这次不扣金币。");
    tapDialogButton("关闭");

    game_->coinShop()->goIAP(kPack);
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return dialogTitle() == "保存失败"; }));
    harness_->host->advance(1);
    EXPECT_EQ(harness_->shownAlert()->message(), "购买的金币没能保存，将在下次启动时记入。");
    EXPECT_EQ(CoinLedger::balance(), 350);
    EXPECT_EQ(game_->coinLab()->text(), "350");
    EXPECT_EQ(countOf("buyCoinComplete-2800"), 0u) << "a credit that did not happen is not reported";
    ASSERT_EQ(pf::PaymentQueue::defaultQueue().transactions().size(), 1u) << "the purchase waits, unfinished";
    EXPECT_EQ(store_.server().chargeCount(kPack), 1u);

    // The disk works again at the next start.
    std::filesystem::remove_all(path);
    std::filesystem::rename(path + ".aside", path);
    relaunch();
    ASSERT_TRUE(waitForBalance(3150));
    EXPECT_EQ(dialogTitle(), "购买成功");
    EXPECT_EQ(countOf("buyCoinComplete-2800"), 1u);
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([] { return pf::PaymentQueue::defaultQueue().transactions().empty(); }));

    relaunch();
    tk::test::drainMainLoop();
    harness_->host->advance(1);
    EXPECT_EQ(CoinLedger::balance(), 3150) << "credited exactly once";
    EXPECT_FALSE(harness_->shownAlert());
    EXPECT_EQ(store_.server().chargeCount(kPack), 1u);
}

// The statistics action of a completed purchase goes out once the credit is stored, before the
// screens are told the new balance.
TEST_F(CoinShopTest, TheCompletedPurchaseIsPostedBeforeTheBalanceChanges)
{
    setBalance(10);
    std::vector<std::string> seen;
    auto& center = pf::NotificationCenter::defaultCenter();
    auto action = center.addObserverForName_object_queue_usingBlock(kTrackUserActionNotification, nullptr, nullptr,
        [&](const pf::Notification& note) { seen.push_back(note.userInfo["ac"].stringValue()); });
    auto balance = center.addObserverForName_object_queue_usingBlock(CoinLedger::kBalanceDidChangeNotification, nullptr, nullptr,
        [&](const pf::Notification& note) { seen.push_back("balance " + note.userInfo[CoinLedger::kBalanceKey].stringValue()); });
    game_->coinShop()->goIAP("com.pelodrin.tiskaverun.buyrefresh2");
    bool credited = waitForBalance(6010);
    center.removeObserver(action);
    center.removeObserver(balance);
    ASSERT_TRUE(credited);
    auto posted = std::find(seen.begin(), seen.end(), "buyCoinComplete-6000");
    EXPECT_NE(posted, seen.end());
    EXPECT_LT(posted, std::find(seen.begin(), seen.end(), "balance 6010"));
}
