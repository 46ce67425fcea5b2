/*
 * Keeps one process-wide manager that learns of transactions through notifications whose object is
 * a store observer, rather than straight from the queue. shared() creates it under a recursive
 * class lock and registers three notification handlers. addTransactionObserver installs a store
 * observer whose taker reports which transactions the manager has accepted. A notification is
 * turned into a transaction only when it comes from the current store observer, and it then goes
 * to the transaction delegate; completed and restored ones enter taken_ unless keepUnfinished_ is
 * set during the callback. Setting a delegate schedules a hand-over, on the main run loop, of the
 * queue's transactions not yet taken.
 */
#include "store/PCPurchase.h"

#include "platform/foundation/RunLoop.h"
#include "platform/store/PaymentQueue.h"

#include <algorithm>

namespace {

// Passed to report as an int to choose which delegate callback runs.
enum Kind { Completed, Failed, Restored };

std::recursive_mutex& classLock()
{
    // The lock and the instance holder are heap-allocated and not destroyed at exit, so they stay
    // usable while statics are torn down.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::shared_ptr<PCPurchase>& instance()
{
    static auto* shared = new std::shared_ptr<PCPurchase>;
    return *shared;
}

} // namespace

std::shared_ptr<PCPurchase> PCPurchase::allocWithZone()
{
    std::lock_guard lock(classLock());
    // Returns null when an instance already exists, so a second call cannot replace it; the
    // recursive lock lets shared() call this while holding the lock.
    if (instance())
        return nullptr;
    instance() = std::shared_ptr<PCPurchase>(new PCPurchase);
    return instance();
}

std::shared_ptr<PCPurchase> PCPurchase::shared()
{
    std::lock_guard lock(classLock());
    if (!instance()) {
        allocWithZone();
        // Runs only once the instance is owned by a shared_ptr, because registerNotifications
        // needs shared_from_this.
        instance()->postInit();
    }
    return instance();
}

void PCPurchase::resetShared()
{
    std::lock_guard lock(classLock());
    // Before the instance is dropped, its notification tokens are removed and its store observer
    // is taken off the queue.
    if (auto old = instance()) {
        for (auto token : old->tokens_)
            pf::NotificationCenter::defaultCenter().removeObserver(token);
        old->removeTransactionObserver();
    }
    instance().reset();
}

void PCPurchase::postInit()
{
    registerNotifications();
}

void PCPurchase::registerNotifications()
{
    auto& center = pf::NotificationCenter::defaultCenter();
    // Weak, so the notification center does not keep the manager alive.
    std::weak_ptr<PCPurchase> weak = shared_from_this();
    tokens_.push_back(center.addObserver_selector_name_object(weak, &PCPurchase::completeTransaction, "completeTransaction", nullptr));
    tokens_.push_back(center.addObserver_selector_name_object(weak, &PCPurchase::failedTransaction, "failedTransaction", nullptr));
    tokens_.push_back(center.addObserver_selector_name_object(weak, &PCPurchase::restoreTransaction, "restoreTransaction", nullptr));
}

void PCPurchase::requestProductData(const std::vector<std::string>& productIdentifiers)
{
    productsRequest_ = pf::ProductsRequest::initWithProductIdentifiers({ productIdentifiers.begin(), productIdentifiers.end() });
    productsRequest_->setDelegate(weak_from_this());
    productsRequest_->start();
}

void PCPurchase::productsRequest_didReceiveResponse(pf::ProductsRequest& request, const pf::ProductsResponse& response)
{
    if (auto delegate = productDelegate())
        delegate->didReceivedProducts(response.products);
    // Only the request that is answering is dropped; an older request answering after a newer one
    // replaced it leaves the newer one in place.
    if (productsRequest_.get() == &request)
        productsRequest_.reset();
}

void PCPurchase::addTransactionObserver()
{
    // Each call installs a new observer, and transactionOf accepts notifications only from the
    // newest one.
    storeObserver_ = std::make_shared<PCStoreObserver>();
    std::weak_ptr<PCPurchase> weak = weak_from_this();
    // Captured weakly: once the manager is gone, the taker answers false for every transaction.
    storeObserver_->setTaker([weak](const pf::PaymentTransaction& transaction) {
        auto self = weak.lock();
        return self && self->taken_.count(transaction.transactionIdentifier()) > 0;
    });
    pf::PaymentQueue::defaultQueue().addTransactionObserver(storeObserver_);
}

void PCPurchase::removeTransactionObserver()
{
    if (storeObserver_)
        pf::PaymentQueue::defaultQueue().removeTransactionObserver(storeObserver_.get());
}

void PCPurchase::addPayment(const std::string& productIdentifier)
{
    pf::PaymentQueue::defaultQueue().addPayment(pf::Payment::paymentWithProductIdentifier(productIdentifier));
}

std::shared_ptr<pf::PaymentTransaction> PCPurchase::transactionOf(const pf::Notification& notification) const
{
    auto observer = static_cast<const PCStoreObserver*>(notification.object);
    // The userInfo "transaction" entry must be a string identifier; a missing entry or any other
    // kind gives null.
    const pf::Value& identifier = notification.userInfo["transaction"];
    if (!observer || !identifier.isString())
        return nullptr;
    // Only observers of this manager are known to be what the object says.
    if (observer != storeObserver_.get())
        return nullptr;
    return observer->transactionWithIdentifier(identifier.string());
}

bool PCPurchase::report(const std::shared_ptr<pf::PaymentTransaction>& transaction, int kind)
{
    auto delegate = transactionDelegate();
    if (!transaction || !delegate)
        return false;
    // Both are saved and put back around the callback, so nested reports leave no state behind;
    // keepUnfinished_ starts false for each report, so the transaction is taken unless the
    // delegate asks otherwise during the callback.
    auto previous = reporting_;
    const bool previousKeep = keepUnfinished_;
    reporting_ = transaction;
    keepUnfinished_ = false;
    const std::string& product = transaction->payment().productIdentifier;
    if (kind == Completed)
        delegate->didCompleteTransaction(product);
    else if (kind == Failed)
        delegate->didFailedTransaction(product);
    else
        delegate->didRestoreTransaction(product);
    // Example: a completed transaction whose delegate sets keepUnfinished_ makes this return
    // false, so its identifier stays out of taken_ and handOverWaiting offers it again the next
    // time a delegate is set.
    const bool taken = !keepUnfinished_;
    reporting_ = previous;
    keepUnfinished_ = previousKeep;
    return taken;
}

void PCPurchase::completeTransaction(const pf::Notification& notification)
{
    auto transaction = transactionOf(notification);
    if (report(transaction, Completed))
        taken_.insert(transaction->transactionIdentifier());
}

void PCPurchase::failedTransaction(const pf::Notification& notification)
{
    // Failed transactions are not added to taken_, and the return value is not used.
    report(transactionOf(notification), Failed);
}

void PCPurchase::restoreTransaction(const pf::Notification& notification)
{
    auto transaction = transactionOf(notification);
    if (report(transaction, Restored))
        taken_.insert(transaction->transactionIdentifier());
}

PCStoreObserver::Transactions& PCPurchase::getCompleteTrans()
{
    static PCStoreObserver::Transactions none;
    // Gives a function-local empty list when no store observer has been installed yet.
    return storeObserver_ ? storeObserver_->completeTrans() : none;
}

PCStoreObserver::Transactions& PCPurchase::getRestoreTrans()
{
    static PCStoreObserver::Transactions none;
    return storeObserver_ ? storeObserver_->restoreTrans() : none;
}

PCStoreObserver::Transactions& PCPurchase::getFailedTrans()
{
    static PCStoreObserver::Transactions none;
    return storeObserver_ ? storeObserver_->failedTrans() : none;
}

std::shared_ptr<PCPurchaseProductDelegate> PCPurchase::productDelegate() const
{
    // delegateMutex_ guards only the weak pointers; lock() returns a strong reference that the
    // caller uses after the mutex is released.
    std::lock_guard lock(delegateMutex_);
    return productDelegate_.lock();
}

void PCPurchase::setProductDelegate(std::weak_ptr<PCPurchaseProductDelegate> delegate)
{
    std::lock_guard lock(delegateMutex_);
    productDelegate_ = std::move(delegate);
}

std::shared_ptr<PCPurchaseTransactionDelegate> PCPurchase::transactionDelegate() const
{
    std::lock_guard lock(delegateMutex_);
    return transactionDelegate_.lock();
}

void PCPurchase::setTransactionDelegate(std::weak_ptr<PCPurchaseTransactionDelegate> delegate)
{
    {
        std::lock_guard lock(delegateMutex_);
        transactionDelegate_ = std::move(delegate);
    }
    // A cleared or expired delegate schedules nothing.
    if (!transactionDelegate())
        return;
    // After the setter's caller has finished setting up, as the store's own reports would come.
    std::weak_ptr<PCPurchase> weak = weak_from_this();
    // If the manager is gone before the run loop gets to this, the block does nothing.
    pf::RunLoop::main().perform([weak] {
        if (auto self = weak.lock())
            self->handOverWaiting();
    });
}

// The unfinished transactions no delegate has taken go through the observer once more.
void PCPurchase::handOverWaiting()
{
    if (!storeObserver_ || !transactionDelegate())
        return;
    // Only purchased and restored transactions are handed over, failed ones are not; taken
    // identifiers are skipped, so an accepted transaction does not come back through this path.
    for (const auto& transaction : pf::PaymentQueue::defaultQueue().transactions()) {
        if (taken_.count(transaction->transactionIdentifier()))
            continue;
        auto state = transaction->transactionState();
        if (state == pf::PaymentTransaction::State::Purchased)
            storeObserver_->completeTransaction(transaction);
        else if (state == pf::PaymentTransaction::State::Restored)
            storeObserver_->restoreTransaction(transaction);
    }
}
