/*
 * Runs the app's in-app store. It loads product lists from the bundled FSStoreConfigs.plist, asks
 * the store for those products, observes the payment queue, and records purchases in the keychain
 * under kService. A purchased or restored transaction, or a finished download, passes through
 * provideContent_forReceipt_hostedContent to rememberPurchaseOfProduct_withReceipt. It is finished
 * on the queue only after that record is stored, so a failed write leaves it for the queue to
 * deliver again. Consumables share one counter per configured Name, kept as a ledger text that
 * also lists recent transaction identifiers; other products store "1". Every change to a ledger
 * happens under a file lock shared by all processes of the app.
 */
#include "store/FSStoreManager.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/pasteboard/FileLock.h"
#include "platform/security/Base64.h"
#include "store/KeychainUtils.h"
#include "store/LocalizedPrice.h"
#include "store/StoreAlert.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>

namespace {

// Transactions remembered in a consumable's ledger; older ones are dropped (a replay comes soon
// after the purchase, long before this many more).
constexpr size_t kLedgerLength = 256;

std::shared_ptr<FSStoreManager>& instance()
{
    // The pointer is never freed, so the holder stays usable even while statics are being
    // destroyed at exit.
    static auto* shared = new std::shared_ptr<FSStoreManager>;
    return *shared;
}

std::mutex& instanceLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// The lock every process of the app takes around a change of a record.
pf::FileLock recordLock()
{
    // The directory is created first because the lock file lives in it.
    pf::createDirectoryWithParents(pf::libraryDirectory());
    return pf::FileLock(pf::libraryDirectory() + "/FSStore.lock");
}

// The ledger text is the count followed by space-separated transaction identifiers. For example,
// "5 t1 t2" is a count of 5 with t1 and t2 already counted, and a non-consumable's "1" reads as
// count 1 with no transactions.
struct Ledger {
    long long count = 0;
    std::vector<std::string> transactions;

    static Ledger read(const std::optional<std::string>& text)
    {
        Ledger ledger;
        if (!text)
            return ledger;
        std::istringstream in(*text);
        in >> ledger.count;
        // An unparsable count reads as 0. The stream then stays failed, so the loop below reads no
        // identifiers either.
        if (!in)
            ledger.count = 0;
        std::string identifier;
        while (in >> identifier)
            ledger.transactions.push_back(identifier);
        return ledger;
    }
    std::string text() const
    {
        std::string out = std::to_string(count);
        for (const auto& identifier : transactions)
            out += " " + identifier;
        return out;
    }
};

// With updateExisting set, an earlier value under the key is replaced. A failure is logged as
// domain and code and returned as false, so callers can leave the transaction unfinished.
bool storeText(const std::string& key, const std::string& text)
{
    pf::Error error;
    if (!KeychainUtils::storeUsername_andPassword_forServiceName_updateExisting_error(key, text, std::string(FSStoreManager::kService), true, &error)) {
        pf::log("%@", error.domain + " " + std::to_string(error.code));
        return false;
    }
    return true;
}

void logProduct(int index, const std::string& description)
{
    pf::log("Product %d - %@", index, description);
}

} // namespace

std::shared_ptr<FSStoreManager> FSStoreManager::sharedManager()
{
    // Creation happens under the lock, so two threads cannot each build a manager and register two
    // observers.
    std::lock_guard lock(instanceLock());
    if (!instance()) {
        instance() = std::make_shared<FSStoreManager>();
        instance()->requestProductData();
        pf::PaymentQueue::defaultQueue().addTransactionObserver(instance());
    }
    return instance();
}

void FSStoreManager::resetSharedManager()
{
    std::lock_guard lock(instanceLock());
    // A later sharedManager call builds a fresh manager, which fetches the products again.
    if (instance())
        pf::PaymentQueue::defaultQueue().removeTransactionObserver(instance().get());
    instance().reset();
}

const pf::Value* FSStoreManager::fetchedObject(bool fetched)
{
    // Both values live for the whole program, so the pointer sent with a notification stays valid
    // after the post.
    static const pf::Value yes(true), no(false);
    return fetched ? &yes : &no;
}

void FSStoreManager::updateFromiCloud(const pf::Notification&)
{
    pf::logMessage("Updating from iCloud");
    // Every product the cloud store holds would be stored here: with no cloud store, none.
}

pf::Value FSStoreManager::storeKitItems()
{
    auto path = pf::Bundle::mainBundle()->pathForResource_ofType("FSStoreConfigs", "plist");
    if (!path)
        return {};
    auto bytes = pf::readFile(*path);
    if (!bytes)
        return {};
    pf::Value items = pf::PropertyList::propertyListWithData(*bytes);
    return items.isDictionary() ? items : pf::Value();
}

// Lists the keychain keys in use: consumable identifiers, then the consumable names that hold the
// counters, then non-consumables and subscriptions. removeAllKeychainData deletes an item under
// each key.
std::vector<std::string> FSStoreManager::allProducts()
{
    pf::Value items = storeKitItems();
    std::vector<std::string> products;
    if (items["Consumables"].isDictionary())
        for (const auto& [identifier, entry] : items["Consumables"].dictionary())
            products.push_back(identifier);
    for (const auto& name : allConsumableNames())
        products.push_back(name);
    if (items["Non-Consumables"].isArray())
        for (const auto& identifier : items["Non-Consumables"].array())
            if (identifier.isString())
                products.push_back(identifier.string());
    if (items["Subscriptions"].isDictionary())
        for (const auto& [identifier, days] : items["Subscriptions"].dictionary())
            products.push_back(identifier);
    return products;
}

std::vector<std::string> FSStoreManager::allConsumableNames()
{
    pf::Value items = storeKitItems();
    std::set<std::string> names;
    if (items["Consumables"].isDictionary())
        for (const auto& [identifier, entry] : items["Consumables"].dictionary())
            if (entry["Name"].isString())
                names.insert(entry["Name"].string());
    // The set drops repeated names, so consumables sharing one Name give a single counter key; the
    // names come out in sorted order.
    return { names.begin(), names.end() };
}

void FSStoreManager::setObject_forKey(const pf::Value& object, const std::string& key)
{
    pf::Error error;
    // A null object deletes the key's item instead of storing anything.
    if (object.isNull()) {
        if (!KeychainUtils::deleteItemForUsername_andServiceName_error(key, std::string(kService), &error))
            pf::log("%@", error.domain + " " + std::to_string(error.code));
        return;
    }
    std::optional<std::string> text;
    // Data is stored as its text and a number as its string form; any other kind leaves text as
    // nullopt, which is passed on as it is.
    if (object.isData())
        text = pf::stringFromData(object.data());
    else if (object.isNumber())
        text = object.stringValue();
    if (!KeychainUtils::storeUsername_andPassword_forServiceName_updateExisting_error(key, text, std::string(kService), true, &error))
        pf::log("%@", error.domain + " " + std::to_string(error.code));
}

std::optional<std::string> FSStoreManager::objectForKey(const std::string& key)
{
    pf::Error error;
    auto value = KeychainUtils::getPasswordForUsername_andServiceName_error(key, std::string(kService), &error);
    // A non-empty error domain is only logged; the value is returned either way.
    if (!error.domain.empty())
        pf::log("%@", error.domain + " " + std::to_string(error.code));
    return value;
}

long long FSStoreManager::numberForKey(const std::string& key)
{
    // Reads the ledger's count, so "3 t1" gives 3 and a missing item gives 0.
    return Ledger::read(objectForKey(key)).count;
}

pf::Data FSStoreManager::dataForKey(const std::string& key)
{
    return pf::dataFromString(objectForKey(key).value_or(""));
}

pf::Data FSStoreManager::receiptForKey(const std::string& productIdentifier)
{
    auto text = objectForKey(productIdentifier + "-receipt");
    if (!text)
        return {};
    // Receipts are kept in Base64 under "<product>-receipt"; missing or undecodable text gives
    // empty data.
    return pf::base64Decode(*text).value_or(pf::Data {});
}

bool FSStoreManager::isFeaturePurchased(const std::string& productIdentifier)
{
    // Any nonzero count counts as purchased, so a product stored as "1" reads as purchased.
    return numberForKey(productIdentifier) != 0;
}

void FSStoreManager::requestProductData()
{
    pf::Value items = storeKitItems();
    // A set, so an identifier listed in two sections is asked for only once.
    std::set<std::string> identifiers;
    if (items["Consumables"].isDictionary())
        for (const auto& [identifier, entry] : items["Consumables"].dictionary())
            identifiers.insert(identifier);
    if (items["Non-Consumables"].isArray())
        for (const auto& identifier : items["Non-Consumables"].array())
            if (identifier.isString())
                identifiers.insert(identifier.string());
    if (items["Subscriptions"].isDictionary())
        for (const auto& [identifier, days] : items["Subscriptions"].dictionary())
            identifiers.insert(identifier);
    productsRequest_ = pf::ProductsRequest::initWithProductIdentifiers(std::move(identifiers));
    // The delegate is weak, so the pending request does not keep the manager alive.
    productsRequest_->setDelegate(weak_from_this());
    productsRequest_->start();
}

void FSStoreManager::productsRequest_didReceiveResponse(pf::ProductsRequest&, const pf::ProductsResponse& response)
{
    // Products are appended, so they build up across responses; nothing here removes earlier ones.
    purchasableObjects_.insert(purchasableObjects_.end(), response.products.begin(), response.products.end());
    for (const auto& product : response.products)
        pf::log("Feature: %@, Cost: %f, ID: %@", product.localizedTitle, pf::Value(product.price).doubleValue(), product.productIdentifier);
    for (const auto& identifier : response.invalidProductIdentifiers)
        pf::log("Problem in iTunes connect configuration for product: %@", identifier);
    isProductsAvailable_ = true;
    pf::NotificationCenter::defaultCenter().postNotificationName_object(kProductsFetchedNotification, fetchedObject(true));
    // The request is dropped after either outcome; requestProductData makes a new one.
    productsRequest_.reset();
}

void FSStoreManager::request_didFailWithError(pf::ProductsRequest&, const pf::Error&)
{
    isProductsAvailable_ = false;
    pf::NotificationCenter::defaultCenter().postNotificationName_object(kProductsFetchedNotification, fetchedObject(false));
    productsRequest_.reset();
}

std::vector<std::string> FSStoreManager::purchasableObjectsDescription() const
{
    std::vector<std::string> descriptions;
    int index = 0;
    for (const auto& product : purchasableObjects_) {
        std::string description = product.localizedTitle + " (" + LocalizedPrice::localizedPrice(product) + ")";
        logProduct(index++, description);
        descriptions.push_back(description);
    }
    return descriptions;
}

pf::Value FSStoreManager::purchasableObjectsDictionary() const
{
    pf::Array entries;
    int index = 0;
    for (const auto& product : purchasableObjects_) {
        std::string price = LocalizedPrice::localizedPrice(product);
        logProduct(index++, product.localizedTitle + " (" + price + ")");
        entries.push_back(pf::Value::makeDictionary({ { "title", product.localizedTitle }, { "price", price } }));
    }
    return pf::Value(std::move(entries));
}

std::map<std::string, std::string> FSStoreManager::pricesDictionary() const
{
    std::map<std::string, std::string> prices;
    for (const auto& product : purchasableObjects_)
        prices[product.productIdentifier] = LocalizedPrice::localizedPrice(product);
    return prices;
}

void FSStoreManager::buyFeature_onComplete_onCancelled(const std::string& productIdentifier, CompletedBlock completion, std::function<void()> cancelled)
{
    // These callbacks replace any earlier ones and stay set afterwards. They therefore also run
    // for later transactions, including restored ones.
    onTransactionCompleted_ = std::move(completion);
    onTransactionCancelled_ = std::move(cancelled);
    addToQueue(productIdentifier);
}

void FSStoreManager::addToQueue(const std::string& productIdentifier)
{
    // With payments disabled, the user gets an alert and nothing is queued. An identifier that is
    // not among the fetched products also queues nothing and calls neither callback.
    if (!pf::PaymentQueue::canMakePayments()) {
        showAlertWithTitle_message("In-App Purchasing disabled", "Check your parental control settings and try again later");
        return;
    }
    for (const auto& product : purchasableObjects_) {
        if (product.productIdentifier == productIdentifier) {
            pf::PaymentQueue::defaultQueue().addPayment(pf::Payment::paymentWithProductIdentifier(productIdentifier));
            return;
        }
    }
}

void FSStoreManager::showAlertWithTitle_message(const std::string& title, const std::string& message)
{
    StoreAlert::show(title, message, "Dismiss");
}

bool FSStoreManager::canConsumeProduct(const std::string& name) const
{
    return numberForKey(name) > 0;
}

bool FSStoreManager::canConsumeProduct_quantity(const std::string& name, long long quantity) const
{
    // Unlike canConsumeProduct, a quantity of 0 passes even when the counter is empty.
    return numberForKey(name) >= quantity;
}

bool FSStoreManager::consumeProduct_quantity(const std::string& name, long long quantity)
{
    // The lock is held across the read, the check and the write, so two processes cannot both
    // spend the same count. For example, "5 t1" minus 3 is stored as "2 t1", with its transaction
    // list kept.
    auto lock = recordLock();
    Ledger ledger = Ledger::read(objectForKey(name));
    if (ledger.count < quantity)
        return false;
    ledger.count -= quantity;
    return storeText(name, ledger.text());
}

bool FSStoreManager::removeAllKeychainData()
{
    bool ok = true;
    for (const auto& key : allProducts()) {
        pf::Error error;
        ok = KeychainUtils::deleteItemForUsername_andServiceName_error(key, std::string(kService), &error);
    }
    return ok;
}

void FSStoreManager::restorePreviousTransactionsOnComplete_onError(std::function<void()> completed, std::function<void(const pf::Error&)> failed)
{
    onRestoreCompleted_ = std::move(completed);
    onRestoreFailed_ = std::move(failed);
    pf::PaymentQueue::defaultQueue().restoreCompletedTransactions();
}

void FSStoreManager::paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue&)
{
    // The callback is moved out and cleared before it runs, so it can start another restore with
    // fresh callbacks without those being wiped afterwards.
    auto block = std::move(onRestoreCompleted_);
    onRestoreCompleted_ = nullptr;
    if (block)
        block();
}

void FSStoreManager::paymentQueue_restoreCompletedTransactionsFailedWithError(pf::PaymentQueue&, const pf::Error& error)
{
    auto block = std::move(onRestoreFailed_);
    onRestoreFailed_ = nullptr;
    if (block)
        block(error);
}

void FSStoreManager::paymentQueue_updatedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions)
{
    // Keeps the manager alive through the loop, even if a callback calls resetSharedManager.
    auto self = shared_from_this();
    for (const auto& transaction : transactions) {
        switch (transaction->transactionState()) {
        case pf::PaymentTransaction::State::Purchased:
            completeTransaction(queue, transaction, false);
            break;
        case pf::PaymentTransaction::State::Restored:
            completeTransaction(queue, transaction, true);
            break;
        case pf::PaymentTransaction::State::Failed:
            pf::log("Failed transaction: %@", transaction->transactionIdentifier());
            pf::log("error: %@", transaction->error() ? transaction->error()->localizedDescription() : std::string());
            // A failed transaction is finished at once and reported through the cancel callback.
            queue.finishTransaction(transaction);
            if (onTransactionCancelled_)
                onTransactionCancelled_();
            break;
        // Any other state is left for a later update.
        default:
            break;
        }
    }
}

void FSStoreManager::completeTransaction(pf::PaymentQueue& queue, const std::shared_ptr<pf::PaymentTransaction>& transaction, bool restored)
{
    // A transaction with hosted downloads is not recorded here; paymentQueue_updatedDownloads
    // records and finishes it once a download finishes.
    if (!transaction->downloads().empty()) {
        queue.startDownloads(transaction->downloads());
        pf::log("Download(s) started: %@", transaction->transactionIdentifier());
        return;
    }
    auto original = transaction->originalTransaction();
    // A restore is recorded under its original transaction's product and identifier. Restoring a
    // consumable that was already counted therefore finds that identifier in the ledger and adds
    // nothing.
    const std::string& product = restored && original ? original->payment().productIdentifier : transaction->payment().productIdentifier;
    if (!provideContent_forReceipt_hostedContent(product, transaction->transactionReceipt(), {},
            restored && original ? original->transactionIdentifier() : transaction->transactionIdentifier())) {
        pf::log("Not recorded, left unfinished: %@", transaction->transactionIdentifier());
        return;
    }
    // The transaction is finished only after its record is stored.
    queue.finishTransaction(transaction);
}

void FSStoreManager::paymentQueue_updatedDownloads(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::Download>>& downloads)
{
    // An entry with the same content identifier is replaced by the fresh download object, which
    // keeps one entry per content; downloadsChanged_ receives the whole list.
    std::erase_if(hostedContents_, [&](const auto& old) {
        return std::any_of(downloads.begin(), downloads.end(), [&](const auto& d) { return d->contentIdentifier() == old->contentIdentifier(); });
    });
    hostedContents_.insert(hostedContents_.end(), downloads.begin(), downloads.end());
    if (downloadsChanged_)
        downloadsChanged_(hostedContents_);
    for (const auto& download : downloads) {
        if (download->downloadState() != pf::Download::State::Finished)
            continue;
        auto transaction = download->transaction();
        if (!transaction)
            continue;
        pf::log("Download finished: %@", download->contentIdentifier());
        auto original = transaction->originalTransaction();
        // For a consumable, the ledger's transaction identifier keeps a second finished download
        // of the same transaction from adding to the count again.
        if (!provideContent_forReceipt_hostedContent(transaction->payment().productIdentifier, transaction->transactionReceipt(), { download },
                original ? original->transactionIdentifier() : transaction->transactionIdentifier())) {
            pf::log("Not recorded, left unfinished: %@", transaction->transactionIdentifier());
            continue;
        }
        queue.finishTransaction(transaction);
    }
}

bool FSStoreManager::provideContent_forReceipt_hostedContent(const std::string& productIdentifier, const pf::Data& receipt,
    const std::vector<std::shared_ptr<pf::Download>>& hostedContents, const std::string& transactionIdentifier)
{
    pf::Value subscriptions = storeKitItems()["Subscriptions"];
    // Subscriptions are exempt from the empty-receipt report below.
    bool subscription = subscriptions.isDictionary() && subscriptions.dictionary().contains(productIdentifier);
    // No other source of a receipt exists: a missing one is told, and the purchase still remembered.
    if (!subscription && receipt.empty()) {
        if (onTransactionCancelled_)
            onTransactionCancelled_();
        else
            pf::logMessage("Receipt invalid");
    }
    // Only a failed keychain write returns false, which leaves the transaction unfinished for the
    // queue to deliver again.
    if (!rememberPurchaseOfProduct_withReceipt(productIdentifier, receipt, transactionIdentifier))
        return false;
    if (onTransactionCompleted_)
        onTransactionCompleted_(productIdentifier, receipt, hostedContents);
    return true;
}

bool FSStoreManager::rememberPurchaseOfProduct_withReceipt(const std::string& productIdentifier, const pf::Data& receipt,
    const std::string& transactionIdentifier)
{
    pf::Value entry = storeKitItems()["Consumables"][productIdentifier];
    // A consumable with a Name adds its configured Count to that Name's counter. Anything else,
    // meaning a non-consumable, a subscription or a consumable without a Name, stores "1" under
    // its own identifier.
    if (entry.isDictionary() && entry["Name"].isString()) {
        const std::string& name = entry["Name"].string();
        auto lock = recordLock();
        Ledger ledger = Ledger::read(objectForKey(name));
        // An empty transaction identifier never counts as seen, so such a purchase always adds and
        // is not remembered in the ledger.
        bool counted = !transactionIdentifier.empty()
            && std::find(ledger.transactions.begin(), ledger.transactions.end(), transactionIdentifier) != ledger.transactions.end();
        if (!counted) {
            // For example, ledger "3 t1" with Count 10 and transaction t2 becomes "13 t1 t2"; a
            // later redelivery of t2 finds it and writes nothing.
            ledger.count += entry["Count"].int64Value();
            if (!transactionIdentifier.empty())
                ledger.transactions.push_back(transactionIdentifier);
            // Keeps only the newest kLedgerLength identifiers; at 257 entries, the oldest one is
            // dropped.
            if (ledger.transactions.size() > kLedgerLength)
                ledger.transactions.erase(ledger.transactions.begin(), ledger.transactions.end() - long(kLedgerLength));
            if (!storeText(name, ledger.text()))
                return false;
        }
    } else if (!storeText(productIdentifier, "1")) {
        return false;
    }
    // An empty receipt skips this write. If the write fails after the count was stored, redelivery
    // finds the transaction in the ledger, adds nothing and retries only the receipt.
    return receipt.empty() || storeText(productIdentifier + "-receipt", pf::base64Encode(receipt));
}
