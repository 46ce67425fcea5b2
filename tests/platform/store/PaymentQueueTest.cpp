/*
 * Tests the store payment queue and the products request against the fake store that StoreTestHome
 * provides, under virtual time so that retry delays pass only when a test advances the clock. A
 * test registers a Recorder as a transaction observer, adds payments to the shared default queue,
 * and spins the main loop under a watchdog until the recorder hears a state other than Purchasing.
 * The fake server then answers questions about charges, requests and receipts. Parameterized
 * suites cover refused payments and a missing store. Other tests check the transaction file on
 * disk, restarts, restores and hosted-content downloads.
 */
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/store/PaymentQueue.h"
#include "platform/store/ProductsRequest.h"
#include "platform/store/StoreError.h"
#include "tests/support/StoreTestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

using namespace pf;
using tk::test::StoreStep;

namespace {

// Records what the queue reports, in order.
struct Recorder : PaymentTransactionObserver {
    // Each update is stored as a (transaction identifier, state) pair in the order heard, so tests
    // can compare whole sequences such as purchasing then purchased for two payments.
    std::vector<std::pair<std::string, PaymentTransaction::State>> updates;
    // Holds the transaction objects, parallel to updates; settled() and the restore test read it
    // from the back.
    std::vector<std::shared_ptr<PaymentTransaction>> last;
    // Lets a test see that finishing a transaction twice reports its removal only once.
    std::vector<std::string> removed;
    std::vector<std::shared_ptr<Download>> downloads;
    int restoresFinished = 0;
    // Stays empty unless a restore fails, so a test can wait on has_value() as the failure signal.
    std::optional<Error> restoreError;
    // When set, each transaction that leaves Purchasing is finished inside the callback. The
    // restore test then begins with both earlier purchases already finished.
    bool finishOnUpdate = false;

    // Purchasing updates are recorded but never finished; only a settled transaction is passed to
    // finishTransaction.
    void paymentQueue_updatedTransactions(PaymentQueue& queue, const std::vector<std::shared_ptr<PaymentTransaction>>& transactions) override
    {
        for (const auto& transaction : transactions) {
            updates.emplace_back(transaction->transactionIdentifier(), transaction->transactionState());
            last.push_back(transaction);
            if (finishOnUpdate && transaction->transactionState() != PaymentTransaction::State::Purchasing)
                queue.finishTransaction(transaction);
        }
    }
    void paymentQueue_removedTransactions(PaymentQueue&, const std::vector<std::shared_ptr<PaymentTransaction>>& transactions) override
    {
        for (const auto& transaction : transactions)
            removed.push_back(transaction->transactionIdentifier());
    }
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { ++restoresFinished; }
    void paymentQueue_restoreCompletedTransactionsFailedWithError(PaymentQueue&, const Error& error) override { restoreError = error; }
    // Appends every report rather than replacing the list, so the download test can count the
    // progress reports and the final one together.
    void paymentQueue_updatedDownloads(PaymentQueue&, const std::vector<std::shared_ptr<Download>>& list) override
    {
        downloads.insert(downloads.end(), list.begin(), list.end());
    }

    // Walks backwards so the newest settled transaction wins. For example, after purchasing A,
    // purchased A, purchasing B it returns A. While every transaction heard is still purchasing it
    // returns null.
    std::shared_ptr<PaymentTransaction> settled() const
    {
        for (auto it = last.rbegin(); it != last.rend(); ++it)
            if ((*it)->transactionState() != PaymentTransaction::State::Purchasing)
                return *it;
        return nullptr;
    }
};

// Keeps the one response or error and counts requestDidFinish; tests wait on that count as the
// sign that the request is over.
struct ProductsDelegate : ProductsRequestDelegate {
    std::optional<ProductsResponse> response;
    std::optional<Error> error;
    int finished = 0;
    void productsRequest_didReceiveResponse(ProductsRequest&, const ProductsResponse& r) override { response = r; }
    void request_didFailWithError(ProductsRequest&, const Error& e) override { error = e; }
    void requestDidFinish(ProductsRequest&) override { ++finished; }
};

// A consumable the fake store sells; the restore test relies on it not coming back.
constexpr const char* kPack1 = "com.pelodrin.tiskaverun.buyrefresh1";

class PaymentQueueTest : public ::testing::Test {
protected:
    // Under virtual time the retry delay elapses only through Clock::advance. TearDown puts real
    // time back so later tests are not affected.
    void SetUp() override { Clock::useVirtualTime(); }
    void TearDown() override { Clock::useRealTime(); }

    // The queue does not keep observers alive, as ObserversAreNotRetained shows. The caller must
    // hold the returned pointer for as long as it wants updates.
    std::shared_ptr<Recorder> observe()
    {
        auto recorder = std::make_shared<Recorder>();
        PaymentQueue::defaultQueue().addTransactionObserver(recorder);
        return recorder;
    }
    // Adds one payment and spins the main loop until an update recorded after the call leaves
    // Purchasing. A watchdog timeout is reported through EXPECT without stopping the test, and
    // settled() may then be null.
    std::shared_ptr<PaymentTransaction> buy(Recorder& recorder, const std::string& product = kPack1)
    {
        // Only updates past this index count, so a transaction settled by an earlier buy() does
        // not end the wait at once.
        size_t before = recorder.updates.size();
        PaymentQueue::defaultQueue().addPayment(Payment::paymentWithProductIdentifier(product));
        EXPECT_TRUE(tk::test::runMainLoopWithWatchdog([&] {
            for (size_t i = before; i < recorder.updates.size(); ++i)
                if (recorder.updates[i].second != PaymentTransaction::State::Purchasing)
                    return true;
            return false;
        }));
        return recorder.settled();
    }

    // A fresh store home for each test, holding the fake server, the store host setting and the
    // transaction file; restart() is used as a new launch.
    tk::test::StoreTestHome home_;
};

TEST_F(PaymentQueueTest, ProductsAnswerKnownAndUnknownIdentifiersAndTheRequestIsKeptAlive)
{
    auto delegate = std::make_shared<ProductsDelegate>();
    {
        // Two identifiers the store knows and one it does not, so two products and one invalid
        // identifier are expected back.
        auto request = ProductsRequest::initWithProductIdentifiers({ kPack1, "com.pelodrin.tiskaverun.buyrefresh_5", "no.such.product" });
        request->setDelegate(delegate);
        request->start();
    } // the caller let go at once
    // The caller's reference is already gone, yet one request is still running: the request keeps
    // itself alive until it finishes, and the count drops to 0 afterwards.
    EXPECT_EQ(ProductsRequest::runningCount(), 1u);
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return delegate->finished == 1; }));
    ASSERT_TRUE(delegate->response);
    ASSERT_EQ(delegate->response->products.size(), 2u);
    EXPECT_EQ(delegate->response->invalidProductIdentifiers, std::vector<std::string> { "no.such.product" });
    // The test expects the first product to belong to the first identifier asked for.
    const Product& pack = delegate->response->products[0];
    EXPECT_EQ(pack.productIdentifier, kPack1);
    EXPECT_EQ(pack.price.toString(), "6");
    EXPECT_EQ(pack.priceLocale, "zh_CN@currency=CNY");
    EXPECT_EQ(ProductsRequest::runningCount(), 0u);
}

TEST_F(PaymentQueueTest, ProductRequestWithoutStoreFails)
{
    // An empty store host means no store is configured. The request must still finish, with an
    // error and no response.
    home_.setStoreHost("");
    auto delegate = std::make_shared<ProductsDelegate>();
    auto request = ProductsRequest::initWithProductIdentifiers({ kPack1 });
    request->setDelegate(delegate);
    request->start();
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return delegate->finished == 1; }));
    EXPECT_TRUE(delegate->error);
    EXPECT_FALSE(delegate->response);
}

TEST_F(PaymentQueueTest, ApprovedPaymentCarriesASignedReceiptAndLeavesTheFileWhenFinished)
{
    auto recorder = observe();
    auto transaction = buy(*recorder);
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->transactionState(), PaymentTransaction::State::Purchased);
    EXPECT_EQ(recorder->updates.front().second, PaymentTransaction::State::Purchasing);
    // The fake server checks the receipt's signature and decodes the transaction, product and
    // account it was issued for.
    auto receipt = home_.server().verifyReceipt(transaction->transactionReceipt());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->transaction, transaction->transactionIdentifier());
    EXPECT_EQ(receipt->product, kPack1);
    EXPECT_EQ(receipt->account, PaymentQueue::defaultQueue().account());
    EXPECT_EQ(home_.server().chargeCount(kPack1), 1u);

    // Unfinished, it is in the file; finished (twice), it is gone and reported removed once.
    EXPECT_EQ(TransactionFile(TransactionFile::defaultPath()).load().transactions.size(), 1u);
    // The second finishTransaction must change nothing. The removal is still reported once, and
    // drainMainLoop lets the queued work run before the checks.
    PaymentQueue::defaultQueue().finishTransaction(transaction);
    PaymentQueue::defaultQueue().finishTransaction(transaction);
    tk::test::drainMainLoop();
    EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_TRUE(TransactionFile(TransactionFile::defaultPath()).load().transactions.empty());
    EXPECT_EQ(recorder->removed, std::vector<std::string> { transaction->transactionIdentifier() });
}

// The store is asked only once the transaction is in the file, purchasing, which is written off the
// main thread; the observers hear each payment purchasing, then purchased, in order.
TEST_F(PaymentQueueTest, PaymentIsInTheFileBeforeTheStoreIsAsked)
{
    // The hook runs when the server receives a payment, outside the test's flow, so arrivals is
    // guarded by the mutex and read under the same lock at the end.
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> arrivals; // transaction, found purchasing in the file
    home_.server().setPaymentHook([&](const std::string& identifier) {
        bool found = false;
        // Reads the transaction file under the test home just as the store request arrives, to see
        // whether the transaction was already written as purchasing.
        for (const auto& record : TransactionFile(home_.root() + "/app/Library/Store/transactions.plist").load().transactions)
            found = found || (record.transactionIdentifier == identifier && record.state == PaymentTransaction::State::Purchasing);
        std::lock_guard lock(mutex);
        arrivals.emplace_back(identifier, found);
    });
    auto recorder = observe();
    // The caller does not wait on the disk: with the file's writer held back, the payment is taken
    // and nothing is written, heard or sent until the writer goes on.
    std::promise<void> writerReleased;
    // Queues a task on the file queue that blocks until writerReleased is set (at most 60 s), so
    // every write queued after it waits. The shared future is moved into the lambda, so it
    // outlives this scope.
    PaymentQueue::fileQueue().async([held = writerReleased.get_future().share()] { held.wait_for(std::chrono::seconds(60)); });
    PaymentQueue::defaultQueue().addPayment(Payment::paymentWithProductIdentifier(kPack1));
    // One main-loop pass with a zero timeout. addPayment has returned without waiting on the disk,
    // and nothing is in the file, heard or sent yet.
    RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false);
    EXPECT_TRUE(TransactionFile(TransactionFile::defaultPath()).load().transactions.empty());
    EXPECT_TRUE(recorder->updates.empty());
    EXPECT_EQ(home_.server().requestCount("/payment"), 0u);
    // With the writer free, the file write, the observers' purchasing update and the store request
    // can go on.
    writerReleased.set_value();
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return recorder->updates.size() == 2; })); // purchasing, purchased
    auto first = recorder->settled();
    // A second payment made with nothing held back, so both arrivals can be compared.
    auto second = buy(*recorder);
    // The hook refers to this test's locals, so it is cleared before the checks that may end the
    // test early.
    home_.server().setPaymentHook({});
    ASSERT_TRUE(first && second);
    // The streamed error text explains a failed transaction when the check does not hold.
    EXPECT_EQ(first->transactionState(), PaymentTransaction::State::Purchased) << (first->error() ? first->error()->localizedDescription() : "");
    EXPECT_EQ(second->transactionState(), PaymentTransaction::State::Purchased) << (second->error() ? second->error()->localizedDescription() : "");
    std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0], std::make_pair(first->transactionIdentifier(), true));
    EXPECT_EQ(arrivals[1], std::make_pair(second->transactionIdentifier(), true));
    using State = PaymentTransaction::State;
    std::vector<std::pair<std::string, State>> expected = { { first->transactionIdentifier(), State::Purchasing },
        { first->transactionIdentifier(), State::Purchased }, { second->transactionIdentifier(), State::Purchasing },
        { second->transactionIdentifier(), State::Purchased } };
    EXPECT_EQ(recorder->updates, expected);
}

// A payment that cannot be written down is not sent: it is heard failed.
TEST_F(PaymentQueueTest, PaymentThatCannotBeRecordedFailsUncharged)
{
    auto recorder = observe();
    // Deleting the store folder and putting a plain file at its path keeps the transaction file
    // from being written there.
    std::string folder = home_.root() + "/app/Library/Store";
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "in the way";
    auto transaction = buy(*recorder);
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->transactionState(), PaymentTransaction::State::Failed);
    ASSERT_TRUE(transaction->error());
    EXPECT_EQ(transaction->error()->code, long(StoreError::Unknown));
    // Exactly one update: the transaction is heard only as Failed, with no Purchasing before it.
    ASSERT_EQ(recorder->updates.size(), 1u);
    EXPECT_EQ(home_.server().requestCount("/payment"), 0u);
    EXPECT_TRUE(home_.server().charges().empty());
}

TEST_F(PaymentQueueTest, TamperedReceiptFailsVerification)
{
    auto recorder = observe();
    auto transaction = buy(*recorder);
    ASSERT_TRUE(transaction);
    Data receipt = transaction->transactionReceipt();
    // Flipping one bit of byte 8 must break the signature, so the server rejects the receipt. The
    // receipt must be at least 9 bytes long.
    receipt[8] ^= 1;
    EXPECT_FALSE(home_.server().verifyReceipt(receipt));
}

// A scripted store step paired with the error code the transaction must end with.
struct RefusalCase {
    const char* name;
    StoreStep step;
    long code;
};
// Printed as its name, so the registered test names stay the same from build to build.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Inherits the fixture's virtual time and store home, adding the parameter.
class PaymentRefusalTest : public PaymentQueueTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(PaymentRefusalTest, RefusedPaymentFailsWithTheStoresCodeAndChargesNothing)
{
    // The fake server answers the next payment with this scripted step.
    home_.server().script(GetParam().step);
    auto recorder = observe();
    auto transaction = buy(*recorder);
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->transactionState(), PaymentTransaction::State::Failed);
    ASSERT_TRUE(transaction->error());
    EXPECT_EQ(transaction->error()->code, GetParam().code);
    // A refused payment carries no receipt.
    EXPECT_TRUE(transaction->transactionReceipt().empty());
    EXPECT_EQ(home_.server().chargeCount(kPack1), 0u);
}

// For a store failure, the store's own code (3) comes back unchanged as the error code. For a
// cancel it becomes PaymentCancelled. The lambda names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(Store, PaymentRefusalTest,
    ::testing::Values(RefusalCase { "declined", StoreStep { StoreStep::Fail, 3, "Card declined" }, 3 },
        RefusalCase { "cancelled", StoreStep { StoreStep::Cancel, 0, {} }, StoreError::PaymentCancelled }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaymentQueueTest, UnknownProductFailsAsNotAvailable)
{
    auto recorder = observe();
    auto transaction = buy(*recorder, "no.such.product");
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->error()->code, StoreError::ProductNotAvailable);
}

// Two settings that each leave payments unavailable.
struct NoStoreCase {
    const char* name;
    bool hostSet;
    bool allowed;
};
// Printed as its name, so the registered test names stay the same from build to build.
void PrintTo(const NoStoreCase& c, std::ostream* os) { *os << c.name; }

class NoStoreTest : public PaymentQueueTest, public ::testing::WithParamInterface<NoStoreCase> { };

TEST_P(NoStoreTest, PaymentFailsAtOnceAndNothingIsSent)
{
    // noHost uses an empty host with payments allowed; paymentsTurnedOff uses the real host with
    // payments disallowed. Either way canMakePayments is false and the payment fails before any
    // request.
    home_.setStoreHost(GetParam().hostSet ? home_.server().host() : "", GetParam().allowed);
    EXPECT_FALSE(PaymentQueue::canMakePayments());
    auto recorder = observe();
    auto transaction = buy(*recorder);
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->transactionState(), PaymentTransaction::State::Failed);
    EXPECT_EQ(transaction->error()->code, StoreError::PaymentNotAllowed);
    // failureReason must give a non-empty explanation for PaymentNotAllowed.
    EXPECT_FALSE(StoreError::failureReason(*transaction->error()).empty());
    EXPECT_EQ(home_.server().requestCount("/payment"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Store, NoStoreTest,
    ::testing::Values(NoStoreCase { "noHost", false, true }, NoStoreCase { "paymentsTurnedOff", true, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaymentQueueTest, LostReplyStaysPurchasingAndIsAskedAgainUnderTheSameIdentifier)
{
    // DropReply: the server receives the payment but its reply is lost.
    home_.server().script(StoreStep::DropReply);
    auto recorder = observe();
    PaymentQueue::defaultQueue().addPayment(Payment::paymentWithProductIdentifier(kPack1));
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return home_.server().requestCount("/payment") == 1; }));
    // The dropped answer ends the exchange; the transaction waits for its retry, not failed.
    tk::test::runMainLoopWithWatchdog([&] { return false; }, 0.3);
    ASSERT_EQ(PaymentQueue::defaultQueue().transactions().size(), 1u);
    EXPECT_EQ(PaymentQueue::defaultQueue().transactions()[0]->transactionState(), PaymentTransaction::State::Purchasing);
    // Under virtual time the retry fires only once the clock moves by kFirstRetryDelay.
    Clock::advance(PaymentQueue::kFirstRetryDelay);
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return recorder->settled() != nullptr; }));
    auto transaction = recorder->settled();
    EXPECT_EQ(transaction->transactionState(), PaymentTransaction::State::Purchased);
    // Two requests but a single charge for this identifier: the retry reuses the identifier, so
    // the store does not charge twice.
    EXPECT_EQ(home_.server().requestCount("/payment"), 2u);
    EXPECT_EQ(home_.server().chargeCountForTransaction(transaction->transactionIdentifier()), 1u);
    EXPECT_TRUE(home_.server().verifyReceipt(transaction->transactionReceipt()));
}

TEST_F(PaymentQueueTest, HeldPaymentSurvivesARestartAndIsChargedOnce)
{
    // Hold: the server keeps payment requests unanswered until release() is called.
    home_.server().script(StoreStep::Hold);
    {
        // This recorder lives only in the block, so it is gone before the restart and the new
        // launch gets its own observer.
        auto recorder = observe();
        PaymentQueue::defaultQueue().addPayment(Payment::paymentWithProductIdentifier(kPack1));
        ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return home_.server().heldCount() == 1; }));
    }
    // The restart reloads the file, so the transaction that is still purchasing is sent a second
    // time.
    home_.restart();
    auto recorder = observe(); // the new launch sends the payment again
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return home_.server().requestCount("/payment") == 2; }));
    home_.server().release();
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return recorder->settled() != nullptr; }));
    EXPECT_EQ(recorder->settled()->transactionState(), PaymentTransaction::State::Purchased);
    // Both held requests name the same transaction, so releasing them charges only once.
    EXPECT_EQ(home_.server().chargeCount(kPack1), 1u);
}

TEST_F(PaymentQueueTest, UnfinishedTransactionsAreReplayedToEachNewObserverAndAfterARestart)
{
    auto first = observe();
    auto transaction = buy(*first);
    ASSERT_TRUE(transaction);
    // A newly added observer hears the unfinished transaction replayed once, without any new
    // purchase.
    auto second = observe();
    tk::test::drainMainLoop();
    ASSERT_EQ(second->updates.size(), 1u);
    EXPECT_EQ(second->updates[0].first, transaction->transactionIdentifier());

    // After a restart, the purchased transaction returns from the file with the same identifier,
    // state and receipt.
    home_.restart();
    auto afterRestart = observe();
    tk::test::drainMainLoop();
    ASSERT_EQ(afterRestart->updates.size(), 1u);
    auto replayed = afterRestart->last[0];
    EXPECT_EQ(replayed->transactionIdentifier(), transaction->transactionIdentifier());
    EXPECT_EQ(replayed->transactionState(), PaymentTransaction::State::Purchased);
    EXPECT_EQ(replayed->transactionReceipt(), transaction->transactionReceipt());
    EXPECT_EQ(home_.server().requestCount("/payment"), 1u); // a settled one is not asked again
}

TEST_F(PaymentQueueTest, ObserversAreNotRetainedAndEachHearsEveryUpdate)
{
    auto kept = observe();
    auto dropped = observe();
    // Dropping the only strong reference destroys the Recorder, which shows the queue held it
    // weakly. After the next update the queue counts only the live observer.
    std::weak_ptr<Recorder> weak = dropped;
    dropped.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(buy(*kept));
    EXPECT_EQ(PaymentQueue::defaultQueue().observerCount(), 1u);
}

TEST_F(PaymentQueueTest, DamagedFileIsSetAsideAndLogged)
{
    std::vector<std::string> lines;
    // Captures log lines so the test can check that the damage was logged.
    setLogCapture([&](const std::string& line) { lines.push_back(line); });
    std::string path = TransactionFile::defaultPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Written to look like a binary plist without being one, so loading it fails.
    ASSERT_TRUE(writeFileAtomically(path, std::string("bplist00 not really")));
    // Reading the transactions loads the file; a damaged file yields an empty list.
    EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());
    setLogCapture({});
    bool setAside = false;
    // The damaged file is moved aside under a name starting with this prefix; only the prefix is
    // checked.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        setAside |= entry.path().filename().string().starts_with("transactions.plist.damaged-");
    EXPECT_TRUE(setAside);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("damaged"), std::string::npos);
    // An account is still present after the damaged file was set aside.
    EXPECT_FALSE(PaymentQueue::defaultQueue().account().empty());
}

TEST_F(PaymentQueueTest, RestoreBringsBackNonConsumablesWithTheirOriginals)
{
    auto recorder = observe();
    recorder->finishOnUpdate = true;
    // A non-consumable is restored; the consumable bought next shows that consumables are not.
    auto bought = buy(*recorder, tk::test::StoreServer::kNonConsumable);
    ASSERT_TRUE(bought);
    EXPECT_TRUE(buy(*recorder, kPack1)); // consumables are not restored
    // Counts what was heard so far, so exactly one more transaction (the restored one) can be
    // expected.
    size_t before = recorder->last.size();
    PaymentQueue::defaultQueue().restoreCompletedTransactions();
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return recorder->restoresFinished == 1; }));
    ASSERT_EQ(recorder->last.size(), before + 1);
    auto restored = recorder->last.back();
    EXPECT_EQ(restored->transactionState(), PaymentTransaction::State::Restored);
    ASSERT_TRUE(restored->originalTransaction());
    EXPECT_EQ(restored->originalTransaction()->transactionIdentifier(), bought->transactionIdentifier());
    // The restored transaction gets a new identifier but links to the original purchase, its
    // receipt names that original, and nothing is charged again.
    EXPECT_NE(restored->transactionIdentifier(), bought->transactionIdentifier());
    auto receipt = home_.server().verifyReceipt(restored->transactionReceipt());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->originalTransaction, bought->transactionIdentifier());
    EXPECT_EQ(home_.server().chargeCount(tk::test::StoreServer::kNonConsumable), 1u);
}

TEST_F(PaymentQueueTest, RestoreWithoutStoreFails)
{
    home_.setStoreHost("");
    auto recorder = observe();
    PaymentQueue::defaultQueue().restoreCompletedTransactions();
    // Without a store the restore reports its failure and never reports that it finished.
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return recorder->restoreError.has_value(); }));
    EXPECT_EQ(recorder->restoresFinished, 0);
}

TEST_F(PaymentQueueTest, HostedContentIsDownloadedIntoTheCaches)
{
    auto recorder = observe();
    // This product carries hosted content, so its transaction has one Download that points back to
    // it.
    auto transaction = buy(*recorder, tk::test::StoreServer::kHostedContentProduct);
    ASSERT_TRUE(transaction);
    ASSERT_EQ(transaction->downloads().size(), 1u);
    auto download = transaction->downloads()[0];
    EXPECT_EQ(download->contentIdentifier(), tk::test::StoreServer::kHostedContentIdentifier);
    EXPECT_EQ(download->transaction(), transaction);
    // Downloads start only when they are passed to startDownloads.
    PaymentQueue::defaultQueue().startDownloads(transaction->downloads());
    ASSERT_TRUE(tk::test::runMainLoopWithWatchdog([&] { return download->downloadState() == Download::State::Finished; }));
    auto bytes = readFile(download->contentURL());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, tk::test::StoreServer::hostedContent());
    // Draining delivers the remaining download reports: at least two in all, and the last one is
    // Finished.
    tk::test::drainMainLoop();
    ASSERT_GE(recorder->downloads.size(), 2u);
    EXPECT_EQ(recorder->downloads.back()->downloadState(), Download::State::Finished);
}

} // namespace
