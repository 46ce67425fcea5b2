/*
 * Turns payment-queue updates into recorded outcomes and notifications.
 * paymentQueue_updatedTransactions sends each transaction, by its state, to completeTransaction,
 * restoreTransaction or failedTransaction. Each of these goes through settle, which records the
 * transaction in the matching list and then posts the notification, and each then finishes it. A
 * handler can turn the posted identifier back into the transaction only because settle records it
 * before posting. Purchased and restored transactions wait for the taker's answer when one is set;
 * failed ones are finished at once, after any alert.
 */
#include "store/PCStoreObserver.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/StoreError.h"
#include "store/StoreAlert.h"

#include <algorithm>

namespace {

// Matches by object identity, not by transaction identifier, so handing the same object over again
// adds nothing.
bool contains(const PCStoreObserver::Transactions& list, const pf::PaymentTransaction* transaction)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == transaction; });
}

} // namespace

void PCStoreObserver::paymentQueue_updatedTransactions(pf::PaymentQueue&, const Transactions& transactions)
{
    for (const auto& transaction : transactions) {
        switch (transaction->transactionState()) {
        case pf::PaymentTransaction::State::Purchased:
            completeTransaction(transaction);
            break;
        case pf::PaymentTransaction::State::Failed:
            failedTransaction(transaction);
            break;
        case pf::PaymentTransaction::State::Restored:
            restoreTransaction(transaction);
            break;
        // Any other state, such as one still being purchased, is neither recorded nor finished
        // here.
        default:
            break; // purchasing: stays on the queue
        }
    }
}

void PCStoreObserver::recordTransaction_withStatus(const std::shared_ptr<pf::PaymentTransaction>& transaction, int status)
{
    // Status 0, 1 and 2 pick the complete, restore and failed list; any other value leaves list
    // null and nothing is recorded.
    Transactions* list = status == 0 ? &completeTrans_ : status == 1 ? &restoreTrans_ : status == 2 ? &failedTrans_ : nullptr;
    if (list && !contains(*list, transaction.get()))
        list->push_back(transaction);
}

void PCStoreObserver::provideContent(const std::string&)
{
}

std::shared_ptr<pf::PaymentTransaction> PCStoreObserver::transactionWithIdentifier(const std::string& identifier) const
{
    // Searches the complete, restore and failed lists in that order and returns the first match.
    for (const Transactions* list : { &completeTrans_, &restoreTrans_, &failedTrans_ })
        for (const auto& transaction : *list)
            if (transaction->transactionIdentifier() == identifier)
                return transaction;
    return nullptr;
}

void PCStoreObserver::settle(const std::shared_ptr<pf::PaymentTransaction>& transaction, int status, const char* notification,
    const std::string* contentProduct)
{
    recordTransaction_withStatus(transaction, status);
    if (contentProduct)
        provideContent(*contentProduct);
    // shared_from_this needs the observer to be owned by a shared_ptr; this local copy keeps it
    // alive until the post returns, even if a handler drops every other reference.
    auto self = shared_from_this(); // a handler may let go of the observer
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(notification, this,
        pf::Value::makeDictionary({ { "transaction", transaction->transactionIdentifier() } }));
}

void PCStoreObserver::finish(const std::shared_ptr<pf::PaymentTransaction>& transaction)
{
    pf::PaymentQueue::defaultQueue().finishTransaction(transaction);
}

void PCStoreObserver::completeTransaction(const std::shared_ptr<pf::PaymentTransaction>& transaction)
{
    settle(transaction, 0, "completeTransaction", &transaction->payment().productIdentifier);
    // With a taker set, a false answer leaves the transaction unfinished on the queue; without a
    // taker it is finished straight away.
    if (!taker_ || taker_(*transaction))
        finish(transaction);
}

void PCStoreObserver::restoreTransaction(const std::shared_ptr<pf::PaymentTransaction>& transaction)
{
    auto original = transaction->originalTransaction();
    // A restore is credited to the product of its original transaction when there is one, else to
    // its own payment's product.
    settle(transaction, 1, "restoreTransaction", original ? &original->payment().productIdentifier : &transaction->payment().productIdentifier);
    if (!taker_ || taker_(*transaction))
        finish(transaction);
}

void PCStoreObserver::failedTransaction(const std::shared_ptr<pf::PaymentTransaction>& transaction)
{
    settle(transaction, 2, "failedTransaction", nullptr);
    const auto& error = transaction->error();
    // A cancelled payment is finished silently; any other failure shows the "iap" alert, with an
    // empty message when no error is attached.
    if (!error || error->code != pf::StoreError::PaymentCancelled)
        StoreAlert::show("iap", error ? pf::StoreError::failureReason(*error) : std::string(), "OK");
    // Failed transactions are finished without asking the taker.
    finish(transaction);
}
