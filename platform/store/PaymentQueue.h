#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Timer.h"
#include "platform/store/Payment.h"
#include "platform/store/PaymentTransaction.h"
#include "platform/store/StoreExchange.h"
#include "platform/store/TransactionFile.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class DispatchQueue;
class PaymentQueue;

// Hears the payment queue, on the main thread. Not retained by the queue.
class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueue_updatedTransactions(PaymentQueue& queue, const std::vector<std::shared_ptr<PaymentTransaction>>& transactions) = 0;
    virtual void paymentQueue_removedTransactions(PaymentQueue& /*queue*/, const std::vector<std::shared_ptr<PaymentTransaction>>& /*transactions*/) { }
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& /*queue*/) { }
    virtual void paymentQueue_restoreCompletedTransactionsFailedWithError(PaymentQueue& /*queue*/, const Error& /*error*/) { }
    virtual void paymentQueue_updatedDownloads(PaymentQueue& /*queue*/, const std::vector<std::shared_ptr<Download>>& /*downloads*/) { }
};

// The queue of payments between the app and the store service (docs/store.md).
//
// A payment becomes a transaction with an identifier of its own. The transaction is written to the
// queue's file (off the main thread) before it is sent, and every answer of the store is written
// there before the observers hear of it; it leaves the file only when the app finishes it. So a
// transaction outlives a crash or a kill at any moment: a new queue (the next launch) sends the
// payments still purchasing again, with the same identifiers (the store charges an identifier once
// and answers it alike), and hands the others to its observers. A payment whose answer is lost
// (connection failure, time-out, an answer that cannot be read) stays purchasing and is asked again
// after a delay that doubles from kFirstRetryDelay up to kLongestRetryDelay; it never fails for
// that.
//
// Every newly added observer is told of the unfinished transactions that are no longer
// purchasing. All reports come on the main thread, from the main run loop; every operation is
// called on the main thread.
class PaymentQueue : public std::enable_shared_from_this<PaymentQueue> {
public:
    static constexpr double kFirstRetryDelay = 2;
    static constexpr double kLongestRetryDelay = 60;

    // The app's queue, on the file TransactionFile::defaultPath() (made anew when the app home
    // changes).
    static PaymentQueue& defaultQueue();
    // Lets go of the app's queue: the next defaultQueue() reads its file again, as a new launch
    // does (tests use it for restarts and for a fresh app home).
    static void resetDefaultQueue();

    // Payments can be made: a store host is set and the setting "storePaymentsAllowed" is not
    // false.
    static bool canMakePayments();

    // The serial queue, off the main thread, that writes the queues' files, one write after the
    // other. A block put on it runs between two writes.
    static DispatchQueue& fileQueue();

    explicit PaymentQueue(std::string filePath);
    ~PaymentQueue();
    PaymentQueue(const PaymentQueue&) = delete;
    PaymentQueue& operator=(const PaymentQueue&) = delete;

    void addTransactionObserver(std::weak_ptr<PaymentTransactionObserver> observer);
    void removeTransactionObserver(const PaymentTransactionObserver* observer);
    size_t observerCount() const;

    // Adds a transaction for the payment and returns without waiting for the file: the transaction
    // is written on fileQueue(), and only then reported purchasing and sent. A payment that cannot
    // be written fails uncharged. Without a store (canMakePayments() false) it fails with
    // StoreError::PaymentNotAllowed and nothing is sent.
    void addPayment(const Payment& payment);
    // Removes a transaction that is no longer purchasing from the queue and its file. Finishing
    // one twice, or one the queue does not hold, does nothing.
    void finishTransaction(const std::shared_ptr<PaymentTransaction>& transaction);
    // Asks the store for the account's earlier purchases of products that are not consumed; each
    // comes back as a restored transaction with its original, then the observers hear that the
    // restore finished (or failed).
    void restoreCompletedTransactions();
    // The unfinished transactions, oldest first.
    std::vector<std::shared_ptr<PaymentTransaction>> transactions() const;

    // Fetches hosted contents into "<Caches>/StoreDownloads/<transaction>/<content>".
    void startDownloads(const std::vector<std::shared_ptr<Download>>& downloads);
    void cancelDownloads(const std::vector<std::shared_ptr<Download>>& downloads);

    // The store account of this install (made at first use and kept in the queue's file).
    const std::string& account() const { return account_; }

private:
    void start();
    TransactionFile::Contents contents() const;
    // Writes the file on fileQueue() and waits for it.
    bool save();
    // Writes the file on fileQueue() without waiting; `then` runs on the main loop afterwards,
    // unless the queue is gone by then.
    void saveThen(std::function<void(PaymentQueue& queue, bool written)> then);
    void send(const std::shared_ptr<PaymentTransaction>& transaction);
    void answered(const std::string& identifier, const StoreExchange::Result& result);
    void retryLater(const std::shared_ptr<PaymentTransaction>& transaction);
    std::shared_ptr<PaymentTransaction> find(const std::string& identifier) const;
    void setRecord(const std::shared_ptr<PaymentTransaction>& transaction, PaymentTransaction::Record record);
    void updateDownload(const std::shared_ptr<Download>& download, Download::State state, std::optional<Error> error);

    using Report = std::function<void(PaymentQueue& queue, PaymentTransactionObserver& observer)>;
    // Tells every observer (as registered when the report is delivered), later on the main loop.
    void report(Report report);
    bool isObserver(const PaymentTransactionObserver* observer) const;
    void reportUpdated(const std::shared_ptr<PaymentTransaction>& transaction);

    TransactionFile file_;
    std::string account_;
    std::vector<std::shared_ptr<PaymentTransaction>> transactions_;
    std::vector<std::weak_ptr<PaymentTransactionObserver>> observers_;
    std::map<std::string, double> retryDelays_;
    std::map<std::string, std::shared_ptr<Timer>> retryTimers_;
    std::map<std::string, bool> sending_;
};

} // namespace pf
