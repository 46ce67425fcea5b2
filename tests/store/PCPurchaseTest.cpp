/*
 * Tests PCPurchase, a shared object whose store observer records completed, failed and restored
 * transactions and reports them to a transaction delegate, with product answers going to a product
 * delegate. Shop implements both delegates and captures reportingTransaction's id on each report.
 * launch installs the transaction observer as at app start, and open makes a Shop both delegates.
 * Tests cover product answers, purchases reported and finished, purchases that wait across a
 * restart while no delegate exists, scripted failures and their alerts, a missing store, restore,
 * and how the observer treats a purchasing transaction.
 */
#include "store/PCPurchase.h"

#include "platform/store/StoreError.h"
#include "tests/store/StoreKitFixture.h"

using namespace tk::test;

namespace {

constexpr const char* kPack1 = "com.pelodrin.tiskaverun.buyrefresh1";
constexpr const char* kPack5 = "com.pelodrin.tiskaverun.buyrefresh_5";

// The game's side: what it was told, and the transaction each report was about.
struct Shop : PCPurchaseTransactionDelegate, PCPurchaseProductDelegate {
    std::vector<std::string> completed, failed, restored;
    std::vector<std::string> transactions;
    std::vector<pf::Product> products;
    int productAnswers = 0;

    // The reporting transaction can only be read inside the callback; the completed-purchase test
    // shows it is null once reporting ends.
    void note() { transactions.push_back(PCPurchase::shared()->reportingTransaction()->transactionIdentifier()); }
    void didCompleteTransaction(const std::string& product) override { completed.push_back(product); note(); }
    void didFailedTransaction(const std::string& product) override { failed.push_back(product); note(); }
    void didRestoreTransaction(const std::string& product) override { restored.push_back(product); note(); }
    void didReceivedProducts(const std::vector<pf::Product>& list) override { products = list; ++productAnswers; }
};

class PCPurchaseTest : public StoreKitFixture {
protected:
    // The returned pointer is the test's only owner. Resetting it, as the delegate-gone test does,
    // leaves PCPurchase without a live delegate.
    std::shared_ptr<Shop> open()
    {
        auto shop = std::make_shared<Shop>();
        auto purchase = PCPurchase::shared();
        purchase->setProductDelegate(shop);
        purchase->setTransactionDelegate(shop);
        return shop;
    }
    void launch() { PCPurchase::shared()->addTransactionObserver(); }
    size_t unfinished() { return pf::PaymentQueue::defaultQueue().transactions().size(); }
};

TEST_F(PCPurchaseTest, TheInstanceIsSingleAndLivesOn)
{
    auto purchase = PCPurchase::shared();
    // allocWithZone gives nullptr and shared() keeps returning the same pointer, so no second
    // instance appears.
    EXPECT_EQ(PCPurchase::allocWithZone(), nullptr);
    EXPECT_EQ(PCPurchase::shared(), purchase);
    EXPECT_EQ(purchase->retainCount(), 0xFFFFFFFFu);
}

TEST_F(PCPurchaseTest, ProductsReachTheProductDelegateInTheStoresOrder)
{
    launch();
    auto shop = open();
    // The unknown identifier is dropped, leaving two products with kPack1 first. productsRequest
    // is back to nullptr once the answer has been delivered.
    PCPurchase::shared()->requestProductData({ kPack1, kPack5, "no.such.product" });
    ASSERT_TRUE(runUntil([&] { return shop->productAnswers == 1; }));
    ASSERT_EQ(shop->products.size(), 2u);
    EXPECT_EQ(shop->products[0].productIdentifier, kPack1);
    EXPECT_EQ(PCPurchase::shared()->productsRequest(), nullptr);
}

TEST_F(PCPurchaseTest, FailedProductRequestIsNotReported)
{
    // An empty store host makes the request fail. The test waits for no request to be running,
    // then drains, so that any late report would already have arrived.
    home_.setStoreHost("");
    launch();
    auto shop = open();
    PCPurchase::shared()->requestProductData({ kPack1 });
    runUntil([] { return pf::ProductsRequest::runningCount() == 0; });
    drainMainLoop();
    EXPECT_EQ(shop->productAnswers, 0);
}

TEST_F(PCPurchaseTest, CompletedPurchaseIsReportedWithItsTransactionThenFinished)
{
    launch();
    auto shop = open();
    // Two payments for the same pack give two completions with distinct transaction ids.
    // getCompleteTrans keeps both, and its first entry matches the first report. A success raises
    // no alert.
    PCPurchase::shared()->addPayment(kPack5);
    PCPurchase::shared()->addPayment(kPack5);
    ASSERT_TRUE(runUntil([&] { return shop->completed.size() == 2 && unfinished() == 0; }));
    EXPECT_EQ(shop->completed, (std::vector<std::string> { kPack5, kPack5 }));
    ASSERT_EQ(PCPurchase::shared()->getCompleteTrans().size(), 2u);
    EXPECT_EQ(shop->transactions[0], PCPurchase::shared()->getCompleteTrans()[0]->transactionIdentifier());
    EXPECT_NE(shop->transactions[0], shop->transactions[1]);
    EXPECT_EQ(PCPurchase::shared()->reportingTransaction(), nullptr);
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(PCPurchaseTest, PurchaseWithNoDelegateWaitsAcrossALaunchForOneToTakeIt)
{
    launch(); // the launch installs the observer before any screen is a delegate
    PCPurchase::shared()->addPayment(kPack1);
    // With no delegate, the purchase is recorded in getCompleteTrans but stays unfinished on the
    // queue.
    ASSERT_TRUE(runUntil([&] { return PCPurchase::shared()->getCompleteTrans().size() == 1; }));
    drainMainLoop();
    EXPECT_EQ(unfinished(), 1u);

    restart();
    launch(); // the queue replays it at launch, still without a delegate
    // The replay after restart is recorded again and still left on the queue. A charge count of 1
    // later shows that the replay charged nothing.
    ASSERT_TRUE(runUntil([&] { return PCPurchase::shared()->getCompleteTrans().size() == 1; }));
    drainMainLoop();
    EXPECT_EQ(unfinished(), 1u);

    auto shop = open(); // the game screen appears
    // Once a delegate exists, the waiting purchase is reported and finished.
    ASSERT_TRUE(runUntil([&] { return shop->completed.size() == 1 && unfinished() == 0; }));
    EXPECT_EQ(shop->completed[0], kPack1);
    EXPECT_EQ(home_.server().chargeCount(kPack1), 1u);
}

TEST_F(PCPurchaseTest, DelegateGoneBeforeTheAnswerLeavesThePurchaseForTheNextOne)
{
    launch();
    auto first = open();
    PCPurchase::shared()->addPayment(kPack1);
    // Dropping the delegate before the answer means the completion finds no one to report to and
    // stays on the queue for the second Shop.
    first.reset();
    ASSERT_TRUE(runUntil([&] { return PCPurchase::shared()->getCompleteTrans().size() == 1; }));
    drainMainLoop();
    EXPECT_EQ(unfinished(), 1u);
    auto second = open();
    ASSERT_TRUE(runUntil([&] { return second->completed.size() == 1 && unfinished() == 0; }));
}

// step is scripted on the server; alert says whether the failure must raise an alert.
struct FailureCase {
    const char* name;
    StoreStep step;
    bool alert;
};
// Printed as its name, so the registered test names stay the same from build to build.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PCPurchaseFailureTest : public PCPurchaseTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(PCPurchaseFailureTest, FailedPaymentIsReportedFinishedAndAlertedUnlessCancelled)
{
    // Scripted before launch so that the test's single payment meets it.
    home_.server().script(GetParam().step);
    launch();
    auto shop = open();
    PCPurchase::shared()->addPayment(kPack1);
    ASSERT_TRUE(runUntil([&] { return shop->failed.size() == 1 && unfinished() == 0; }));
    EXPECT_EQ(PCPurchase::shared()->getFailedTrans().size(), 1u);
    EXPECT_TRUE(shop->completed.empty());
    // Both cases are reported as failed, finished and recorded once. Only the decline raises an
    // alert, carrying the title "iap", the server's message and an OK button; a cancel raises
    // none.
    if (GetParam().alert) {
        ASSERT_EQ(alerts_.size(), 1u);
        EXPECT_EQ(alerts_[0].title, "iap");
        EXPECT_EQ(alerts_[0].message, "Card declined");
        EXPECT_EQ(alerts_[0].button, "OK");
    } else {
        EXPECT_TRUE(alerts_.empty());
    }
}

// The name generator uses each case's name, giving the suffixes declined and cancelled.
INSTANTIATE_TEST_SUITE_P(Store, PCPurchaseFailureTest,
    ::testing::Values(FailureCase { "declined", StoreStep { StoreStep::Fail, 3, "Card declined" }, true },
        FailureCase { "cancelled", StoreStep { StoreStep::Cancel, 0, {} }, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PCPurchaseTest, NoStoreFailsAtOnceWithTheUnavailableAlertAndChargesNothing)
{
    home_.setStoreHost("");
    launch();
    auto shop = open();
    PCPurchase::shared()->addPayment(kPack1);
    // This wait's result is not asserted; the next line does the check, so a timeout fails on the
    // count instead.
    runUntil([&] { return shop->failed.size() == 1; });
    ASSERT_EQ(shop->failed.size(), 1u);
    ASSERT_EQ(alerts_.size(), 1u);
    // The alert text is StoreError's failure reason for storeUnavailable, and an empty charge list
    // shows the payment never reached the server.
    EXPECT_EQ(alerts_[0].message, pf::StoreError::failureReason(pf::StoreError::storeUnavailable()));
    EXPECT_TRUE(home_.server().charges().empty());
}

TEST_F(PCPurchaseTest, RestoredTransactionIsAnnouncedWithItsOwnProduct)
{
    launch();
    auto shop = open();
    PCPurchase::shared()->addPayment(StoreServer::kNonConsumable);
    ASSERT_TRUE(runUntil([&] { return shop->completed.size() == 1 && unfinished() == 0; }));
    // The restore is started on the queue directly, yet PCPurchase's observer still announces it
    // with the non-consumable's own identifier and records one restore.
    pf::PaymentQueue::defaultQueue().restoreCompletedTransactions();
    ASSERT_TRUE(runUntil([&] { return shop->restored.size() == 1 && unfinished() == 0; }));
    EXPECT_EQ(shop->restored[0], StoreServer::kNonConsumable);
    EXPECT_EQ(PCPurchase::shared()->getRestoreTrans().size(), 1u);
}

TEST_F(PCPurchaseTest, PurchasingTransactionIsNeitherRecordedNorFinished)
{
    auto observer = std::make_shared<PCStoreObserver>();
    pf::PaymentTransaction::Record record;
    record.payment = pf::Payment::paymentWithProductIdentifier(kPack1);
    record.transactionIdentifier = "purchasing-1";
    // A transaction built from a record with only a payment and an id is fed straight to a fresh
    // observer. None of its three lists may grow.
    observer->paymentQueue_updatedTransactions(pf::PaymentQueue::defaultQueue(), { pf::PaymentTransaction::make(record) });
    EXPECT_TRUE(observer->completeTrans().empty());
    EXPECT_TRUE(observer->failedTrans().empty());
    EXPECT_TRUE(observer->restoreTrans().empty());
}

} // namespace
