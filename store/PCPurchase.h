#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ProductsRequest.h"
#include "store/PCStoreObserver.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Told the product list (on the main thread).
class PCPurchaseProductDelegate {
public:
    virtual ~PCPurchaseProductDelegate() = default;
    virtual void didReceivedProducts(const std::vector<pf::Product>& products) = 0;
};

// Told what became of each transaction, with its product identifier (on the main thread). While
// one of these is being called, PCPurchase::reportingTransaction() is the transaction reported.
class PCPurchaseTransactionDelegate {
public:
    virtual ~PCPurchaseTransactionDelegate() = default;
    virtual void didFailedTransaction(const std::string& productIdentifier) = 0;
    virtual void didRestoreTransaction(const std::string& productIdentifier) = 0;
    virtual void didCompleteTransaction(const std::string& /*productIdentifier*/) { }
};

// The game's door to the store: one process-wide object that asks for products, adds payments and
// turns the observer's notifications into delegate calls.
//
// A purchased or restored transaction is finished only once a live transaction delegate has been
// told of it and has not asked to keep it unfinished. Until then it waits on the queue (and in the queue's file, across launches), and
// each newly set transaction delegate is handed the waiting ones.
class PCPurchase : public pf::ProductsRequestDelegate, public std::enable_shared_from_this<PCPurchase> {
public:
    // The single instance, made on first use.
    static std::shared_ptr<PCPurchase> shared();
    // Makes the instance while none exists; null once one does.
    static std::shared_ptr<PCPurchase> allocWithZone();
    // The instance lives until the process ends.
    std::uint32_t retainCount() const { return 0xFFFFFFFFu; }

    void requestProductData(const std::vector<std::string>& productIdentifiers);
    void productsRequest_didReceiveResponse(pf::ProductsRequest& request, const pf::ProductsResponse& response) override;

    void addTransactionObserver();
    void removeTransactionObserver();
    // Adds a payment of one of the product; no check is made here (the store refuses for itself).
    void addPayment(const std::string& productIdentifier);

    // Notification handlers.
    void completeTransaction(const pf::Notification& notification);
    void failedTransaction(const pf::Notification& notification);
    void restoreTransaction(const pf::Notification& notification);

    PCStoreObserver::Transactions& getCompleteTrans();
    PCStoreObserver::Transactions& getRestoreTrans();
    PCStoreObserver::Transactions& getFailedTrans();

    std::shared_ptr<PCPurchaseProductDelegate> productDelegate() const;
    void setProductDelegate(std::weak_ptr<PCPurchaseProductDelegate> delegate);
    std::shared_ptr<PCPurchaseTransactionDelegate> transactionDelegate() const;
    // A live new delegate is handed the transactions no delegate has taken yet.
    void setTransactionDelegate(std::weak_ptr<PCPurchaseTransactionDelegate> delegate);

    // The transaction a delegate call is about, while the call runs; null otherwise.
    std::shared_ptr<pf::PaymentTransaction> reportingTransaction() const { return reporting_; }
    // Called by a delegate during didCompleteTransaction or didRestoreTransaction when it could not
    // deliver (its record of the purchase could not be stored): the transaction is not taken and
    // stays unfinished on the queue, to be handed over again at the next start.
    void keepReportingTransactionUnfinished() { keepUnfinished_ = true; }
    std::shared_ptr<PCStoreObserver> storeObserver() const { return storeObserver_; }
    std::shared_ptr<pf::ProductsRequest> productsRequest() const { return productsRequest_; }

    // Tests: forgets the instance, as a new process would start without one.
    static void resetShared();

private:
    PCPurchase() = default;
    void postInit();
    void registerNotifications();
    std::shared_ptr<pf::PaymentTransaction> transactionOf(const pf::Notification& notification) const;
    // Tells the delegate; true when a live delegate was told and took the transaction.
    bool report(const std::shared_ptr<pf::PaymentTransaction>& transaction, int kind);
    void handOverWaiting();

    std::shared_ptr<pf::ProductsRequest> productsRequest_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<PCPurchaseProductDelegate> productDelegate_;
    std::weak_ptr<PCPurchaseTransactionDelegate> transactionDelegate_;
    std::shared_ptr<PCStoreObserver> storeObserver_;
    std::shared_ptr<pf::PaymentTransaction> reporting_;
    bool keepUnfinished_ = false; // set by the delegate during a report
    std::set<std::string> taken_;
    std::vector<pf::NotificationCenter::ObserverToken> tokens_;
};
