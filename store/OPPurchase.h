#pragma once

#include "platform/store/PaymentQueue.h"
#include "platform/store/ProductsRequest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

class OPPurchase;

// Every outcome of an OPPurchase (all optional). While one runs, OPPurchase::reportingTransaction()
// is the transaction it is about (none for a product answer or a restore's end).
class OPPurchaseDelegate {
public:
    virtual ~OPPurchaseDelegate() = default;
    // Nulls for all four when the store knew no product.
    virtual void requestedProduct_identifier_name_price_description(OPPurchase&, const std::optional<std::string>& /*identifier*/,
        const std::optional<std::string>& /*name*/, const std::optional<std::string>& /*price*/, const std::optional<std::string>& /*description*/) { }
    virtual void successfulPurchase_identifier_receipt(OPPurchase&, const std::string& /*identifier*/, const pf::Data& /*receipt*/) { }
    virtual void failedPurchase_error_message(OPPurchase&, std::int32_t /*code*/, const std::string& /*message*/) { }
    virtual void incompleteRestore(OPPurchase&) { }
    virtual void failedRestore_error_message(OPPurchase&, std::int32_t /*code*/, const std::string& /*message*/) { }
};

// A purchase object for one product at a time: asks for a product, buys one, restores earlier
// purchases, and reports to one delegate. It observes the payment queue only while buying or
// restoring; its owner keeps it alive meanwhile. Messages go to the console.
class OPPurchase : public pf::ProductsRequestDelegate, public pf::PaymentTransactionObserver,
                   public std::enable_shared_from_this<OPPurchase> {
public:
    std::shared_ptr<OPPurchaseDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OPPurchaseDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<pf::Product>& validProduct() const { return validProduct_; }
    void setValidProduct(std::optional<pf::Product> product) { validProduct_ = std::move(product); }

    bool requestProduct(const std::optional<std::string>& productIdentifier);
    bool purchaseProduct(const std::optional<pf::Product>& product);
    bool restorePurchase();

    void productsRequest_didReceiveResponse(pf::ProductsRequest& request, const pf::ProductsResponse& response) override;
    void paymentQueue_updatedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions) override;
    void paymentQueue_removedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue& queue) override;
    void paymentQueue_restoreCompletedTransactionsFailedWithError(pf::PaymentQueue& queue, const pf::Error& error) override;

    std::shared_ptr<pf::PaymentTransaction> reportingTransaction() const { return reporting_; }

private:
    void reportSuccess(const std::shared_ptr<pf::PaymentTransaction>& transaction);

    std::weak_ptr<OPPurchaseDelegate> delegate_;
    std::optional<pf::Product> validProduct_;
    std::shared_ptr<pf::PaymentTransaction> reporting_;
    // Transactions reported, so a restore's end reports only new ones.
    std::set<std::string> reported_;
    int restoredThisRound_ = 0;
    bool restoring_ = false;
};
