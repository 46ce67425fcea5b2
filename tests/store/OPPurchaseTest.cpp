/*
 * Drives OPPurchase against the StoreKitFixture's local store and records each delegate callback
 * in a Buyer. The fixture's product() helper requests a product, waits on the run loop for an
 * answer, then reads validProduct, so purchases start from a looked-up product. Tests script
 * server steps (cancel, fail, hold) before acting. They then poll with runUntil until the
 * callbacks arrive and the payment queue is empty. Calling drainMainLoop after that gives the
 * object time to stop observing once its transaction is removed.
 */
#include "store/OPPurchase.h"

#include "tests/store/StoreKitFixture.h"

using namespace tk::test;

namespace {

constexpr const char* kPack2 = "com.pelodrin.tiskaverun.buyrefresh2";

// successTransactions takes the id from reportingTransaction inside the success callback, so the
// purchase test can match it against the server's charge.
struct Buyer : OPPurchaseDelegate {
    std::vector<std::optional<std::string>> productAnswers;
    std::vector<std::string> successes;
    std::vector<std::string> successTransactions;
    std::vector<std::int32_t> failures;
    int incomplete = 0;
    int restoreFailures = 0;

    void requestedProduct_identifier_name_price_description(OPPurchase&, const std::optional<std::string>& identifier,
        const std::optional<std::string>&, const std::optional<std::string>&, const std::optional<std::string>&) override
    {
        productAnswers.push_back(identifier);
    }
    void successfulPurchase_identifier_receipt(OPPurchase& purchase, const std::string& identifier, const pf::Data& receipt) override
    {
        EXPECT_FALSE(receipt.empty());
        successes.push_back(identifier);
        successTransactions.push_back(purchase.reportingTransaction()->transactionIdentifier());
    }
    void failedPurchase_error_message(OPPurchase&, std::int32_t code, const std::string&) override { failures.push_back(code); }
    void incompleteRestore(OPPurchase&) override { ++incomplete; }
    void failedRestore_error_message(OPPurchase&, std::int32_t, const std::string&) override { ++restoreFailures; }
};

class OPPurchaseTest : public StoreKitFixture {
protected:
    void SetUp() override
    {
        StoreKitFixture::SetUp();
        purchase_ = std::make_shared<OPPurchase>();
        purchase_->setDelegate(buyer_);
    }
    std::optional<pf::Product> product(const std::string& identifier)
    {
        EXPECT_TRUE(purchase_->requestProduct(identifier));
        // Counting answers instead of checking for a non-empty list lets several requests share
        // one Buyer. The wait ends on any new answer, including the nullopt one an unknown
        // identifier produces.
        size_t before = buyer_->productAnswers.size();
        EXPECT_TRUE(runUntil([&] { return buyer_->productAnswers.size() > before; }));
        return purchase_->validProduct();
    }
    // Zero means every transaction the queue saw has been finished and removed.
    size_t unfinished() { return pf::PaymentQueue::defaultQueue().transactions().size(); }

    std::shared_ptr<Buyer> buyer_ = std::make_shared<Buyer>();
    std::shared_ptr<OPPurchase> purchase_;
};

TEST_F(OPPurchaseTest, UnknownProductAnswersNothingAndNilIdentifierIsRefused)
{
    // A nullopt identifier is refused at once with false. An unknown one is requested, answered
    // with a nullopt identifier, and leaves no valid product.
    EXPECT_FALSE(purchase_->requestProduct(std::nullopt));
    EXPECT_FALSE(purchase_->purchaseProduct(std::nullopt));
    EXPECT_FALSE(product("no.such.product"));
    EXPECT_EQ(buyer_->productAnswers.back(), std::nullopt);
}

TEST_F(OPPurchaseTest, PurchaseIsReportedWithItsTransactionAndFinished)
{
    auto pack = product(kPack2);
    ASSERT_TRUE(pack);
    ASSERT_TRUE(purchase_->purchaseProduct(pack));
    ASSERT_TRUE(runUntil([&] { return buyer_->successes.size() == 1 && unfinished() == 0; }));
    EXPECT_EQ(buyer_->successes[0], kPack2);
    // Ties the reported success to the server's first charge through the shared transaction id.
    EXPECT_EQ(home_.server().charges()[0].transaction, buyer_->successTransactions[0]);
    drainMainLoop();
    EXPECT_EQ(pf::PaymentQueue::defaultQueue().observerCount(), 0u); // it stops observing once removed
}

TEST_F(OPPurchaseTest, DisabledPaymentsRefuseEveryStart)
{
    auto pack = product(kPack2);
    // Pointing at the same host with payments turned off makes every start return false. The zero
    // /payment count shows that nothing reached the server.
    home_.setStoreHost(home_.server().host(), false);
    EXPECT_FALSE(purchase_->requestProduct(std::string(kPack2)));
    EXPECT_FALSE(purchase_->purchaseProduct(pack));
    EXPECT_FALSE(purchase_->restorePurchase());
    EXPECT_EQ(home_.server().requestCount("/payment"), 0u);
}

TEST_F(OPPurchaseTest, CancelledPaymentIsSilentAndOtherFailuresAreReported)
{
    // The two scripted steps are used in order by the two rounds: the first payment is cancelled,
    // the second fails with code 3. Only code 3 reaches failures.
    home_.server().script(StoreStep::Cancel);
    home_.server().script(StoreStep { StoreStep::Fail, 3, "declined" });
    auto pack = product(kPack2);
    for (size_t round = 1; round <= 2; ++round) {
        purchase_->purchaseProduct(pack);
        // Each round waits until its own /payment request has been answered and the queue is empty
        // before the next payment starts.
        ASSERT_TRUE(runUntil([&] { return home_.server().requestCount("/payment") == round && unfinished() == 0; }));
        drainMainLoop(); // the object stops observing once its transaction is removed
    }
    EXPECT_EQ(buyer_->failures, std::vector<std::int32_t> { 3 });
    EXPECT_TRUE(buyer_->successes.empty());
}

TEST_F(OPPurchaseTest, RestoreReportsOnlyNewPurchasedOrRestoredTransactions)
{
    // A payment still purchasing and a failed one sit on the queue while the restore ends.
    home_.server().script(StoreStep { StoreStep::Fail, 3, "declined" });
    // Payments go straight onto the queue, not through OPPurchase. The first meets Fail and the
    // second is held. The restore that follows must end in a single incompleteRestore with no
    // success.
    home_.server().script(StoreStep::Hold);
    pf::PaymentQueue::defaultQueue().addPayment(pf::Payment::paymentWithProductIdentifier(kPack2));
    pf::PaymentQueue::defaultQueue().addPayment(pf::Payment::paymentWithProductIdentifier(kPack2));
    ASSERT_TRUE(runUntil([&] {
        auto list = pf::PaymentQueue::defaultQueue().transactions();
        return home_.server().heldCount() == 1 && list.size() == 2
            && (list[0]->transactionState() == pf::PaymentTransaction::State::Failed || list[1]->transactionState() == pf::PaymentTransaction::State::Failed);
    }));
    ASSERT_TRUE(purchase_->restorePurchase());
    ASSERT_TRUE(runUntil([&] { return buyer_->incomplete == 1; }));
    EXPECT_TRUE(buyer_->successes.empty());
    home_.server().release();
}

TEST_F(OPPurchaseTest, RestoreBringsBackTheNonConsumableOnce)
{
    // The non-consumable is bought once, and the restore yields exactly one more success for it.
    // The final check after drainMainLoop shows that no late duplicate arrives.
    auto item = product(StoreServer::kNonConsumable);
    purchase_->purchaseProduct(item);
    ASSERT_TRUE(runUntil([&] { return buyer_->successes.size() == 1 && unfinished() == 0; }));
    drainMainLoop();
    ASSERT_TRUE(purchase_->restorePurchase());
    ASSERT_TRUE(runUntil([&] { return buyer_->successes.size() == 2 && unfinished() == 0; }));
    drainMainLoop();
    EXPECT_EQ(buyer_->successes.size(), 2u);
    EXPECT_EQ(buyer_->incomplete, 0);
}

TEST_F(OPPurchaseTest, RestoreFailureIsReported)
{
    // restorePurchase only starts the restore, so it still returns true. The connection failure
    // then arrives once through failedRestore and not as incompleteRestore.
    home_.setStoreHost("127.0.0.1:1"); // nothing listens there
    ASSERT_TRUE(purchase_->restorePurchase());
    ASSERT_TRUE(runUntil([&] { return buyer_->restoreFailures == 1; }));
    EXPECT_EQ(buyer_->incomplete, 0);
}

} // namespace
