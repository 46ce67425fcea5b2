/*
 * Takes one product at a time through the payment layer and passes each outcome to a weakly held
 * delegate. requestProduct starts a products request whose answer keeps the first product as
 * validProduct. purchaseProduct and restorePurchase register this object on the default queue
 * before they add a payment or start a restore. Queue updates report purchased and restored
 * transactions as successes and failures other than cancellation as failures, finishing each one.
 * Identifiers already reported are kept in reported_, so a restore's end reports only unseen
 * transactions, or calls incompleteRestore when the round brought nothing.
 */
#include "store/OPPurchase.h"

#include "platform/foundation/Log.h"
#include "platform/store/StoreError.h"

bool OPPurchase::requestProduct(const std::optional<std::string>& productIdentifier)
{
    // A missing identifier, or disabled payments, returns false and starts nothing; only true
    // means a request is under way.
    if (!productIdentifier) {
        pf::log("OPPurchase requestProduct: productId = NIL");
        return false;
    }
    pf::log("OPPurchase requestProduct: %@", *productIdentifier);
    if (!pf::PaymentQueue::canMakePayments()) {
        pf::log("OPPurchase requestProduct: IAP Disabled");
        return false;
    }
    auto request = pf::ProductsRequest::initWithProductIdentifiers({ *productIdentifier });
    // weak_from_this is empty unless a shared_ptr owns this object, and then the answer reaches no
    // delegate.
    request->setDelegate(weak_from_this());
    request->start(); // the layer keeps it until it answers
    return true;
}

bool OPPurchase::purchaseProduct(const std::optional<pf::Product>& product)
{
    if (!product) {
        pf::log("OPPurchase purchaseProduct: SKProduct = NIL");
        return false;
    }
    pf::log("OPPurchase purchaseProduct: %@", product->productIdentifier);
    if (!pf::PaymentQueue::canMakePayments()) {
        pf::log("OPPurchase purchaseProduct: IAP Disabled");
        return false;
    }
    auto& queue = pf::PaymentQueue::defaultQueue();
    queue.addTransactionObserver(weak_from_this());
    queue.addPayment(pf::Payment::paymentWithProductIdentifier(product->productIdentifier));
    return true;
}

bool OPPurchase::restorePurchase()
{
    pf::log("OPPurchase restorePurchase");
    if (!pf::PaymentQueue::canMakePayments())
        return false;
    // Counts only this round, so restored transactions from an earlier restore cannot make an
    // empty restore look complete.
    restoredThisRound_ = 0;
    restoring_ = true;
    auto& queue = pf::PaymentQueue::defaultQueue();
    queue.addTransactionObserver(weak_from_this());
    queue.restoreCompletedTransactions();
    return true;
}

void OPPurchase::productsRequest_didReceiveResponse(pf::ProductsRequest&, const pf::ProductsResponse& response)
{
    // Cleared first, so an answer without products leaves no earlier product behind; only the
    // first product of the answer is kept.
    validProduct_.reset();
    if (!response.products.empty())
        validProduct_ = response.products.front();
    auto delegate = this->delegate();
    if (!delegate)
        return;
    if (validProduct_)
        delegate->requestedProduct_identifier_name_price_description(*this, validProduct_->productIdentifier, validProduct_->localizedTitle,
            validProduct_->price.toString(), validProduct_->localizedDescription);
    else
        delegate->requestedProduct_identifier_name_price_description(*this, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

void OPPurchase::reportSuccess(const std::shared_ptr<pf::PaymentTransaction>& transaction)
{
    // Recorded before the delegate call, and whether or not a delegate exists, so the end of a
    // later restore does not report this transaction again.
    reported_.insert(transaction->transactionIdentifier());
    if (auto delegate = this->delegate()) {
        // Saved and put back, so a report started inside the delegate's callback shows its own
        // transaction and then the outer one again.
        auto previous = reporting_;
        reporting_ = transaction;
        delegate->successfulPurchase_identifier_receipt(*this, transaction->payment().productIdentifier, transaction->transactionReceipt());
        reporting_ = previous;
    }
}

void OPPurchase::paymentQueue_updatedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions)
{
    // Holds the object alive through the loop even if a delegate callback drops the owner's
    // reference.
    auto self = shared_from_this();
    for (const auto& transaction : transactions) {
        switch (transaction->transactionState()) {
        case pf::PaymentTransaction::State::Purchased:
        case pf::PaymentTransaction::State::Restored:
            if (transaction->transactionState() == pf::PaymentTransaction::State::Restored)
                ++restoredThisRound_;
            reportSuccess(transaction);
            queue.finishTransaction(transaction);
            break;
        case pf::PaymentTransaction::State::Failed: {
            const auto& error = transaction->error();
            // A cancelled payment is finished silently; a failure without an error object reports
            // code 0 and an empty message.
            if (!error || error->code != pf::StoreError::PaymentCancelled) {
                if (auto delegate = this->delegate()) {
                    auto previous = reporting_;
                    reporting_ = transaction;
                    delegate->failedPurchase_error_message(*this, std::int32_t(error ? error->code : 0),
                        error ? error->localizedDescription() : std::string());
                    reporting_ = previous;
                }
            }
            // Every failed transaction is finished whether or not it was reported; purchasing and
            // other states are left in the queue.
            queue.finishTransaction(transaction);
            break;
        }
        default:
            break;
        }
    }
}

void OPPurchase::paymentQueue_removedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>&)
{
    pf::log("OPPurchase removedTransactions");
    // While a restore runs the object keeps listening, or its end would go unheard.
    if (!restoring_)
        queue.removeTransactionObserver(this);
}

// Only purchased or restored transactions not reported yet are new; purchasing and failed ones
// are no success. A restore that brought nothing back is incomplete.
void OPPurchase::paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue& queue)
{
    auto self = shared_from_this();
    pf::log("OPPurchase paymentQueueRestoreCompletedTransactionsFinished");
    restoring_ = false;
    std::vector<std::shared_ptr<pf::PaymentTransaction>> fresh;
    for (const auto& transaction : queue.transactions()) {
        auto state = transaction->transactionState();
        if ((state == pf::PaymentTransaction::State::Purchased || state == pf::PaymentTransaction::State::Restored)
            && !reported_.count(transaction->transactionIdentifier()))
            fresh.push_back(transaction);
    }
    // Nothing arrived through updates this round and the queue holds no unreported purchased or
    // restored transaction, so the object stops observing and reports an incomplete restore.
    if (fresh.empty() && restoredThisRound_ == 0) {
        pf::log("OPPurchase restore queue.transactions count == 0");
        queue.removeTransactionObserver(this);
        if (auto delegate = this->delegate())
            delegate->incompleteRestore(*this);
        return;
    }
    pf::log("OPPurchase restore queue.transactions available");
    // These are reported here but not finished by this method, so they stay in the queue.
    for (const auto& transaction : fresh) {
        pf::log("OPPurchase restore queue.transactions - transaction data found");
        reportSuccess(transaction);
    }
}

void OPPurchase::paymentQueue_restoreCompletedTransactionsFailedWithError(pf::PaymentQueue&, const pf::Error& error)
{
    pf::log("OPPurchase restoreCompletedTransactionsFailedWithError");
    // With restoring_ false, the next removal of transactions takes the observer off the queue;
    // this method does not remove it.
    restoring_ = false;
    if (auto delegate = this->delegate())
        delegate->failedRestore_error_message(*this, std::int32_t(error.code), error.localizedDescription());
}
