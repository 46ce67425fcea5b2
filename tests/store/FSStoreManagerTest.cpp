/*
 * Tests FSStoreManager's purchase records, which are kept as keychain generic passwords under
 * FSStoreManager::kService, against StoreKitFixture's test store server. SetUp points the keychain
 * at the test keyring session, writes the product configs into a resources folder exported through
 * TK_RESOURCES_DIR, and deletes every record key the tests use. TearDown deletes those keys again
 * only if that backend is still installed. ready() waits for the product list, and buy() runs a
 * purchase through the payment queue until a block fires and the queue is empty. The parameterized
 * suite at the end checks KeychainUtils' add-or-update rule.
 */
#include "store/FSStoreManager.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/security/Keychain.h"
#include "platform/security/KeychainBackend.h"
#include "store/KeychainUtils.h"
#include "tests/platform/security/SecretServiceSession.h"
#include "tests/store/FSStoreTestConfig.h"
#include "tests/store/StoreKitFixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace tk::test;

namespace {

constexpr const char* kCoins = kFSStoreCoins;

// The store manager on the private Secret Service, with a product list of one consumable
// ("coins", 100 a purchase), the non-consumable and the product with hosted content.
class FSStoreManagerTest : public StoreKitFixture {
protected:
    void SetUp() override
    {
        StoreKitFixture::SetUp();
        REQUIRE_SECRET_SERVICE();
        pf::Keychain::setBackend(pf::test::SecretServiceSession::shared().backend());
        resources_ = home_.root() + "/resources";
        writeFSStoreConfigs(resources_);
        ::setenv("TK_RESOURCES_DIR", resources_.c_str(), 1);
        clearRecords();
    }
    void TearDown() override
    {
        // A test may install its own backend, so records are cleared only through the shared
        // session's backend.
        if (pf::Keychain::backend() == pf::test::SecretServiceSession::shared().backend())
            clearRecords();
        ::unsetenv("TK_RESOURCES_DIR");
        pf::Keychain::setBackend(nullptr);
        StoreKitFixture::TearDown();
    }
    void clearRecords()
    {
        // Clears both the count key "coins" and the product ids, each product's "-receipt" key,
        // and the "plain" key used by the keychain tests.
        for (const auto& key : { std::string("coins"), std::string(kCoins), std::string(StoreServer::kNonConsumable),
                 std::string(StoreServer::kHostedContentProduct), std::string(kCoins) + "-receipt",
                 std::string(StoreServer::kNonConsumable) + "-receipt", std::string(StoreServer::kHostedContentProduct) + "-receipt",
                 std::string("plain") })
            pf::Keychain::deleteGenericPassword(FSStoreManager::kService, key);
    }
    std::shared_ptr<FSStoreManager> ready()
    {
        auto manager = FSStoreManager::sharedManager();
        EXPECT_TRUE(runUntil([&] { return manager->isProductsAvailable(); }));
        return manager;
    }
    // Buys and waits for the completion block (or the cancel block). The manager keeps the blocks
    // after the purchase, so they hold their state themselves.
    bool buy(FSStoreManager& manager, const std::string& product, pf::Data* receipt = nullptr)
    {
        struct Outcome {
            bool completed = false, cancelled = false;
            pf::Data receipt;
        };
        auto outcome = std::make_shared<Outcome>();
        manager.buyFeature_onComplete_onCancelled(product,
            [outcome](const std::string&, const pf::Data& r, const auto&) { outcome->completed = true; outcome->receipt = r; },
            [outcome] { outcome->cancelled = true; });
        // Also waits for the queue to empty, so the transaction is finished before the next buy
        // starts.
        EXPECT_TRUE(runUntil([&] { return (outcome->completed || outcome->cancelled) && pf::PaymentQueue::defaultQueue().transactions().empty(); }));
        if (receipt)
            *receipt = outcome->receipt;
        return outcome->completed;
    }

    std::string resources_;
};

TEST_F(FSStoreManagerTest, ConsumableCountsGrowAndAreConsumed)
{
    auto manager = ready();
    EXPECT_TRUE(buy(*manager, kCoins));
    EXPECT_TRUE(buy(*manager, kCoins));
    // Two purchases of 100 each give 200, and consuming 150 leaves 50. Asking for 60 fails and
    // leaves the count at 50, and 51 is refused as more than remain.
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 200);
    EXPECT_TRUE(manager->consumeProduct_quantity("coins", 150));
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 50);
    EXPECT_FALSE(manager->consumeProduct_quantity("coins", 60));
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 50);
    EXPECT_TRUE(manager->canConsumeProduct("coins"));
    EXPECT_FALSE(manager->canConsumeProduct_quantity("coins", 51));
}

TEST_F(FSStoreManagerTest, ReplayedConsumableTransactionCountsOnce)
{
    // Transaction id T-1 given twice counts once, and T-2 adds one more purchase: 2 × 100 = 200.
    FSStoreManager::rememberPurchaseOfProduct_withReceipt(kCoins, pf::dataFromString("r"), "T-1");
    FSStoreManager::rememberPurchaseOfProduct_withReceipt(kCoins, pf::dataFromString("r"), "T-1");
    FSStoreManager::rememberPurchaseOfProduct_withReceipt(kCoins, pf::dataFromString("r"), "T-2");
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 200);
}

TEST_F(FSStoreManagerTest, OldCountRecordWithoutLedgerIsReadAndKept)
{
    // A bare number stored under "coins" is taken as the starting count: 300 + 100 = 400.
    FSStoreManager::setObject_forKey(pf::Value(300), "coins");
    FSStoreManager::rememberPurchaseOfProduct_withReceipt(kCoins, {}, "T-9");
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 400);
}

TEST_F(FSStoreManagerTest, ReceiptComesBackByteExactAndSigned)
{
    auto manager = ready();
    pf::Data receipt;
    ASSERT_TRUE(buy(*manager, StoreServer::kNonConsumable, &receipt));
    EXPECT_TRUE(FSStoreManager::isFeaturePurchased(StoreServer::kNonConsumable));
    EXPECT_FALSE(FSStoreManager::isFeaturePurchased(kCoins));
    pf::Data stored = FSStoreManager::receiptForKey(StoreServer::kNonConsumable);
    EXPECT_EQ(stored, receipt);
    // The stored receipt equals the one the completion block received and verifies at the test
    // server.
    EXPECT_TRUE(home_.server().verifyReceipt(stored));
}

TEST_F(FSStoreManagerTest, AMissingReceiptIsToldAndThePurchaseStillRecorded)
{
    auto manager = ready();
    // Runs an empty-receipt delivery with and without a cancel block. With one, the cancel block
    // is called and no "Receipt invalid" line is logged; without one, that line is logged once. In
    // both runs the completion block still runs and the purchase is recorded with an empty
    // receipt.
    for (bool withCancelBlock : { true, false }) {
        SCOPED_TRACE(withCancelBlock ? "with a cancel block" : "without one");
        clearRecords();
        std::vector<std::string> lines;
        pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
        auto completed = std::make_shared<bool>(false), cancelled = std::make_shared<bool>(false);
        std::function<void()> cancel;
        if (withCancelBlock)
            cancel = [cancelled] { *cancelled = true; };
        // Buying the id "unused" only installs the blocks; the delivery below is made directly,
        // with an empty receipt and transaction T-3.
        manager->buyFeature_onComplete_onCancelled("unused", [completed](const std::string&, const pf::Data&, const auto&) { *completed = true; },
            cancel);
        EXPECT_TRUE(manager->provideContent_forReceipt_hostedContent(StoreServer::kNonConsumable, {}, {}, "T-3"));
        pf::setLogCapture({});
        EXPECT_EQ(*cancelled, withCancelBlock);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" Receipt invalid"); }),
            withCancelBlock ? 0 : 1);
        EXPECT_TRUE(*completed);
        EXPECT_TRUE(FSStoreManager::isFeaturePurchased(StoreServer::kNonConsumable));
        EXPECT_TRUE(FSStoreManager::receiptForKey(StoreServer::kNonConsumable).empty());
    }
}

// The keychain of the test, whose writes fail while `failing` is set (a locked or full keyring).
struct FailingWritesKeychain : pf::KeychainBackend {
    explicit FailingWritesKeychain(std::shared_ptr<pf::KeychainBackend> real) : real(std::move(real)) { }
    int add(const pf::KeychainItem& item, const pf::Data& password) override
    {
        return failing ? kFailure : real->add(item, password);
    }
    int update(const std::string& service, const std::string& account, const pf::Data& password, const std::string* label) override
    {
        return failing ? kFailure : real->update(service, account, password, label);
    }
    int find(const std::string& service, const std::string& account, pf::KeychainItem* attributes, pf::Data* password) override
    {
        return real->find(service, account, attributes, password);
    }
    int remove(const std::string& service, const std::string& account) override { return real->remove(service, account); }
    int findAll(const std::string& service, std::vector<pf::KeychainItem>& items) override { return real->findAll(service, items); }
    bool persists() const override { return real->persists(); }

    static constexpr int kFailure = -25308; // interaction not allowed
    std::shared_ptr<pf::KeychainBackend> real;
    // Starts true, so writes fail from construction until a test clears the flag.
    bool failing = true;
};

// While writes fail, nothing is delivered, the count stays 0 and the transaction waits on the
// queue. After a restart with writes allowed, the queued transaction is recorded once: 100 coins
// and a single /payment request, so it was not charged twice.
TEST_F(FSStoreManagerTest, APurchaseWhoseRecordCannotBeWrittenStaysUnfinishedUntilItIs)
{
    auto keychain = std::make_shared<FailingWritesKeychain>(pf::Keychain::backend());
    pf::Keychain::setBackend(keychain);
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    auto manager = ready();
    auto completed = std::make_shared<int>(0);
    manager->buyFeature_onComplete_onCancelled(kCoins, [completed](const auto&, const auto&, const auto&) { ++*completed; }, [] { });
    EXPECT_TRUE(runUntil([&] {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" Not recorded, left unfinished: ") != std::string::npos; });
    }));
    pf::setLogCapture({});
    EXPECT_EQ(*completed, 0) << "nothing was delivered";
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 0);
    ASSERT_EQ(pf::PaymentQueue::defaultQueue().transactions().size(), 1u) << "the transaction waits on the queue";

    // The next start, with a keychain that takes writes: the purchase is recorded once.
    keychain->failing = false;
    restart();
    manager = ready();
    ASSERT_TRUE(runUntil([&] { return pf::PaymentQueue::defaultQueue().transactions().empty(); }));
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 100);
    EXPECT_EQ(home_.server().requestCount("/payment"), 1u) << "one charge";
    // Restores the session's backend, so TearDown's comparison matches and the records are
    // cleared.
    pf::Keychain::setBackend(keychain->real);
}

TEST_F(FSStoreManagerTest, TheProductsAnswerIsPostedWithABooleanNumber)
{
    std::vector<pf::Value> objects;
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        FSStoreManager::kProductsFetchedNotification, nullptr, nullptr,
        [&](const pf::Notification& n) { objects.push_back(n.object ? *static_cast<const pf::Value*>(n.object) : pf::Value()); });
    auto manager = ready();
    manager->request_didFailWithError(*pf::ProductsRequest::initWithProductIdentifiers({}), pf::Error {});
    pf::NotificationCenter::defaultCenter().removeObserver(token);
    // The first object comes from the successful fetch in ready(), the second from the simulated
    // failure.
    EXPECT_EQ(objects, (std::vector<pf::Value> { pf::Value(true), pf::Value(false) }));
    EXPECT_EQ(FSStoreManager::fetchedObject(true), FSStoreManager::fetchedObject(true)) << "one object for each answer";
}

TEST_F(FSStoreManagerTest, TheProductListAsDictionariesAndTheAlertAndCloudOperations)
{
    auto manager = ready();
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // Both calls log one line per product, and the cloud update adds one line: 2n + 1 lines for n
    // products.
    pf::Value list = manager->purchasableObjectsDictionary();
    std::vector<std::string> descriptions = manager->purchasableObjectsDescription();
    FSStoreManager::updateFromiCloud(pf::Notification {});
    pf::setLogCapture({});
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.array().size(), manager->purchasableObjects().size());
    ASSERT_FALSE(list.array().empty());
    for (size_t i = 0; i < list.array().size(); ++i) {
        const pf::Value& entry = list.array()[i];
        EXPECT_EQ(entry.dictionary().size(), 2u);
        // Each dictionary holds exactly title and price, and the matching description reads "title
        // (price)".
        EXPECT_EQ(entry["title"].stringValue() + " (" + entry["price"].stringValue() + ")", descriptions[i]);
        EXPECT_TRUE(lines[i].ends_with(" Product " + std::to_string(i) + " - " + descriptions[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].find(" Product ")), lines[i + list.array().size()].substr(lines[i + list.array().size()].find(" Product ")))
            << "logged as the descriptions are";
    }
    EXPECT_TRUE(lines.back().ends_with(" Updating from iCloud")) << lines.back();
    EXPECT_EQ(lines.size(), 2 * list.array().size() + 1) << "no cloud store: nothing else happens";

    manager->showAlertWithTitle_message("Title", "Message");
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "Title");
    EXPECT_EQ(alerts_[0].message, "Message");
    EXPECT_EQ(alerts_[0].button, "Dismiss");
    EXPECT_TRUE(manager->subscriptionProducts().empty());
}

TEST_F(FSStoreManagerTest, StringValuesAreNotStored)
{
    std::vector<std::string> lines;
    pf::setLogCapture([&](const std::string& line) { lines.push_back(line); });
    // A string value is refused: the single log line carries -2000 and nothing is stored under
    // "plain".
    FSStoreManager::setObject_forKey(pf::Value("text"), "plain");
    pf::setLogCapture({});
    EXPECT_FALSE(FSStoreManager::objectForKey("plain"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("-2000"), std::string::npos);
}

TEST_F(FSStoreManagerTest, DisabledPaymentsAlertAndCallNoBlock)
{
    auto manager = ready();
    // Sets the same host with the false argument, and the test then expects a "disabled" alert,
    // neither block called and no /payment request.
    home_.setStoreHost(home_.server().host(), false);
    auto called = std::make_shared<bool>(false);
    manager->buyFeature_onComplete_onCancelled(kCoins, [called](const auto&, const auto&, const auto&) { *called = true; }, [called] { *called = true; });
    drainMainLoop();
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "In-App Purchasing disabled");
    EXPECT_EQ(alerts_[0].button, "Dismiss");
    EXPECT_FALSE(*called);
    EXPECT_EQ(home_.server().requestCount("/payment"), 0u);
}

TEST_F(FSStoreManagerTest, UnfetchedProductAddsNoPayment)
{
    auto manager = ready();
    // This id is not among the fetched products, so nothing reaches the payment queue.
    manager->addToQueue("com.pelodrin.tiskaverun.buyrefresh2");
    drainMainLoop();
    EXPECT_TRUE(pf::PaymentQueue::defaultQueue().transactions().empty());
}

TEST_F(FSStoreManagerTest, HostedContentIsDeliveredWithItsDownload)
{
    auto manager = ready();
    auto delivered = std::make_shared<std::vector<std::shared_ptr<pf::Download>>>();
    manager->buyFeature_onComplete_onCancelled(StoreServer::kHostedContentProduct,
        [delivered](const std::string&, const pf::Data&, const std::vector<std::shared_ptr<pf::Download>>& contents) { *delivered = contents; }, [] { });
    // The completion block receives the downloads. Waiting for an empty queue as well means the
    // transaction was finished after its download.
    ASSERT_TRUE(runUntil([&] { return !delivered->empty() && pf::PaymentQueue::defaultQueue().transactions().empty(); }));
    EXPECT_EQ((*delivered)[0]->downloadState(), pf::Download::State::Finished);
    EXPECT_EQ(pf::readFile((*delivered)[0]->contentURL()), StoreServer::hostedContent());
    EXPECT_TRUE(FSStoreManager::isFeaturePurchased(StoreServer::kHostedContentProduct));
    EXPECT_FALSE(manager->hostedContents().empty());
}

TEST_F(FSStoreManagerTest, RestoreRecordsTheNonConsumableAndCallsTheBlock)
{
    auto manager = ready();
    ASSERT_TRUE(buy(*manager, StoreServer::kNonConsumable));
    // Records are cleared after the purchase, so only the restore can make isFeaturePurchased true
    // again.
    clearRecords();
    auto done = std::make_shared<bool>(false);
    manager->restorePreviousTransactionsOnComplete_onError([done] { *done = true; }, [](const pf::Error&) { });
    ASSERT_TRUE(runUntil([&] { return *done && pf::PaymentQueue::defaultQueue().transactions().empty(); }));
    EXPECT_TRUE(FSStoreManager::isFeaturePurchased(StoreServer::kNonConsumable));
    EXPECT_TRUE(home_.server().verifyReceipt(FSStoreManager::receiptForKey(StoreServer::kNonConsumable)));
}

TEST_F(FSStoreManagerTest, ConcurrentCreditsAndConsumptionsLoseNothing)
{
    // Four threads each credit five purchases of 100 and consume 10 five times: 1000 + 20 × 100 −
    // 20 × 10 = 2800. Each credit has its own transaction id, so a lost update would change the
    // total.
    FSStoreManager::setObject_forKey(pf::Value(1000), "coins");
    auto manager = FSStoreManager::sharedManager();
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([w, manager] {
            for (int i = 0; i < 5; ++i) {
                FSStoreManager::rememberPurchaseOfProduct_withReceipt(kCoins, {}, "W" + std::to_string(w) + "-" + std::to_string(i));
                manager->consumeProduct_quantity("coins", 10);
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(FSStoreManager::numberForKey("coins"), 1000 + 20 * 100 - 20 * 10);
}

// existing is the password written before the test runs, or none; expected is the password read
// back afterwards.
struct KeychainCase {
    const char* name;
    std::optional<std::string> existing;
    bool updateExisting;
    std::string expected;
};
// Printed as its name, so the registered test names stay the same from build to build.
void PrintTo(const KeychainCase& c, std::ostream* os) { *os << c.name; }

// Inherits the store fixture for its keychain backend and its record cleanup.
class KeychainUtilsTest : public FSStoreManagerTest, public ::testing::WithParamInterface<KeychainCase> { };

TEST_P(KeychainUtilsTest, StoreAddsMissingItemsAndUpdatesOnlyWhenAsked)
{
    const auto& c = GetParam();
    std::string service = FSStoreManager::kService;
    // The existing item is written with update on, so it holds the old value whether or not an
    // item was there before.
    if (c.existing) {
        ASSERT_TRUE(KeychainUtils::storeUsername_andPassword_forServiceName_updateExisting_error(std::string("plain"), c.existing, service, true, nullptr));
    }
    pf::Error error;
    EXPECT_TRUE(KeychainUtils::storeUsername_andPassword_forServiceName_updateExisting_error(std::string("plain"), std::string("new"), service, c.updateExisting, &error));
    EXPECT_EQ(KeychainUtils::getPasswordForUsername_andServiceName_error(std::string("plain"), service, nullptr), c.expected);
}

// A missing item is added with or without updateExisting, and an existing one is replaced only
// when updateExisting is set. Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Store, KeychainUtilsTest,
    ::testing::Values(KeychainCase { "missingAddedWithoutUpdate", std::nullopt, false, "new" },
        KeychainCase { "missingAddedWithUpdate", std::nullopt, true, "new" },
        KeychainCase { "existingKeptWithoutUpdate", "old", false, "old" },
        KeychainCase { "existingReplacedWithUpdate", "old", true, "new" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FSStoreManagerTest, KeychainArgumentsMissingGiveMinus2000)
{
    // A missing username fails with kMissingArgument, and reading an account that was never stored
    // returns an empty result.
    pf::Error error;
    EXPECT_FALSE(KeychainUtils::storeUsername_andPassword_forServiceName_updateExisting_error(std::nullopt, std::string("p"), std::string("s"), true, &error));
    EXPECT_EQ(error.code, KeychainUtils::kMissingArgument);
    EXPECT_FALSE(KeychainUtils::getPasswordForUsername_andServiceName_error(std::string("nobody"), std::string(FSStoreManager::kService), &error));
}

} // namespace
