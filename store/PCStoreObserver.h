#pragma once

#include "platform/store/PaymentQueue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The purchase manager's transaction observer: records each settled transaction, announces it by a
// notification ("completeTransaction", "failedTransaction", "restoreTransaction"; object: this
// observer; userInfo {"transaction": the transaction's identifier}, which transactionWithIdentifier
// turns back into the transaction), shows the "iap" alert for a failed payment the player did not
// cancel, and finishes the transaction.
//
// A purchased or restored transaction is finished only once it has been taken: when a taker is
// set (the purchase manager sets one), it is asked after the notification and a transaction it
// has not taken stays on the queue, to be handed over again later. Failed transactions are always
// finished.
class PCStoreObserver : public pf::PaymentTransactionObserver, public std::enable_shared_from_this<PCStoreObserver> {
public:
    using Transactions = std::vector<std::shared_ptr<pf::PaymentTransaction>>;
    using Taker = std::function<bool(const pf::PaymentTransaction&)>;

    PCStoreObserver() = default;

    void paymentQueue_updatedTransactions(pf::PaymentQueue& queue, const Transactions& transactions) override;

    void completeTransaction(const std::shared_ptr<pf::PaymentTransaction>& transaction);
    void failedTransaction(const std::shared_ptr<pf::PaymentTransaction>& transaction);
    void restoreTransaction(const std::shared_ptr<pf::PaymentTransaction>& transaction);
    // Status 0 completed, 1 restored, 2 failed; any other does nothing. A transaction is recorded
    // once, however often it is handed over.
    void recordTransaction_withStatus(const std::shared_ptr<pf::PaymentTransaction>& transaction, int status);
    // Delivering content is left to the delegates.
    void provideContent(const std::string& productIdentifier);

    // Every transaction seen, by outcome, in arrival order.
    Transactions& completeTrans() { return completeTrans_; }
    Transactions& failedTrans() { return failedTrans_; }
    Transactions& restoreTrans() { return restoreTrans_; }
    void setCompleteTrans(Transactions transactions) { completeTrans_ = std::move(transactions); }
    void setFailedTrans(Transactions transactions) { failedTrans_ = std::move(transactions); }
    void setRestoreTrans(Transactions transactions) { restoreTrans_ = std::move(transactions); }

    std::shared_ptr<pf::PaymentTransaction> transactionWithIdentifier(const std::string& identifier) const;
    void setTaker(Taker taker) { taker_ = std::move(taker); }

private:
    void settle(const std::shared_ptr<pf::PaymentTransaction>& transaction, int status, const char* notification,
        const std::string* contentProduct);
    void finish(const std::shared_ptr<pf::PaymentTransaction>& transaction);

    Transactions completeTrans_;
    Transactions failedTrans_;
    Transactions restoreTrans_;
    Taker taker_;
};
