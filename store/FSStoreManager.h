#pragma once

#include "platform/foundation/Notification.h"
#include "platform/foundation/Value.h"
#include "platform/store/PaymentQueue.h"
#include "platform/store/ProductsRequest.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A block-based store component: the product list comes from "FSStoreConfigs.plist" in the app's
// resources ("Consumables": id -> {"Name", "Count"}; "Non-Consumables": [id]; "Subscriptions":
// id -> days); what was bought is recorded in the keychain (service "FSStore"):
//   - a non-consumable's identifier: "1";
//   - a consumable's name: its count as decimal text, followed by the identifiers of the
//     transactions already counted ("200 <id> <id>"), so the count and the ledger change in one
//     write and a transaction handed over again counts once; readers take the leading integer;
//   - "<identifier>-receipt": the last receipt, Base64.
// Credits and consumptions each read, change and write under a lock file in the app's Library
// that every process of the app shares. A purchase whose record cannot be written to the keychain
// is logged and its transaction left unfinished: the store hands it over again at the next start.
class FSStoreManager : public pf::ProductsRequestDelegate, public pf::PaymentTransactionObserver,
                       public std::enable_shared_from_this<FSStoreManager> {
public:
    using CompletedBlock = std::function<void(const std::string& productIdentifier, const pf::Data& receipt,
        const std::vector<std::shared_ptr<pf::Download>>& hostedContents)>;
    using DownloadsBlock = std::function<void(const std::vector<std::shared_ptr<pf::Download>>& hostedContents)>;

    static constexpr const char* kService = "FSStore";
    // Posted after each product answer (object: fetchedObject(true)) or failed product request
    // (object: fetchedObject(false)): the object is a boolean number (a const pf::Value*).
    static constexpr const char* kProductsFetchedNotification = "FSStoreProductsFetched";
    static const pf::Value* fetchedObject(bool fetched);

    static std::shared_ptr<FSStoreManager> sharedManager();
    // Tests: forgets the instance.
    static void resetSharedManager();

    static pf::Value storeKitItems();
    static std::vector<std::string> allProducts();
    static std::vector<std::string> allConsumableNames();

    // Keychain records (errors go to the console).
    static void setObject_forKey(const pf::Value& object, const std::string& key);
    static std::optional<std::string> objectForKey(const std::string& key);
    static long long numberForKey(const std::string& key);
    static pf::Data dataForKey(const std::string& key);
    // The receipt recorded for a product, byte for byte; empty when none.
    static pf::Data receiptForKey(const std::string& productIdentifier);
    static bool isFeaturePurchased(const std::string& productIdentifier);
    static bool iCloudAvailable() { return false; }
    // Takes the values the cloud store holds for the products into the keychain. No cloud store
    // exists here (iCloudAvailable()), so it holds nothing: only "Updating from iCloud" is logged.
    static void updateFromiCloud(const pf::Notification& notification);

    void requestProductData();
    void productsRequest_didReceiveResponse(pf::ProductsRequest& request, const pf::ProductsResponse& response) override;
    void request_didFailWithError(pf::ProductsRequest& request, const pf::Error& error) override;

    std::vector<std::string> purchasableObjectsDescription() const;
    // [{"title", "price"}] of the known products, each logged as purchasableObjectsDescription logs.
    pf::Value purchasableObjectsDictionary() const;
    std::map<std::string, std::string> pricesDictionary() const;

    void buyFeature_onComplete_onCancelled(const std::string& productIdentifier, CompletedBlock completion, std::function<void()> cancelled);
    void addToQueue(const std::string& productIdentifier);
    // An alert with the title and message, no delegate, and one button "Dismiss".
    void showAlertWithTitle_message(const std::string& title, const std::string& message);

    bool canConsumeProduct(const std::string& name) const;
    bool canConsumeProduct_quantity(const std::string& name, long long quantity) const;
    bool consumeProduct_quantity(const std::string& name, long long quantity);
    bool removeAllKeychainData();

    void restorePreviousTransactionsOnComplete_onError(std::function<void()> completed, std::function<void(const pf::Error&)> failed);

    void paymentQueue_updatedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue& queue) override;
    void paymentQueue_restoreCompletedTransactionsFailedWithError(pf::PaymentQueue& queue, const pf::Error& error) override;
    void paymentQueue_updatedDownloads(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::Download>>& downloads) override;

    // Records the purchase and calls the completion block; a missing receipt (no other source of
    // one exists) calls the cancel block, or logs "Receipt invalid" without one, and the purchase
    // is still recorded. False when the record could not be written: nothing is delivered and the
    // transaction must stay unfinished.
    bool provideContent_forReceipt_hostedContent(const std::string& productIdentifier, const pf::Data& receipt,
        const std::vector<std::shared_ptr<pf::Download>>& hostedContents, const std::string& transactionIdentifier);
    // Records a purchase; a consumable's transaction already counted counts nothing. False when a
    // keychain write failed (logged).
    static bool rememberPurchaseOfProduct_withReceipt(const std::string& productIdentifier, const pf::Data& receipt,
        const std::string& transactionIdentifier);

    bool isProductsAvailable() const { return isProductsAvailable_; }
    const std::vector<pf::Product>& purchasableObjects() const { return purchasableObjects_; }
    const std::vector<std::shared_ptr<pf::Download>>& hostedContents() const { return hostedContents_; }
    void setHostedContentDownloadStatusChangedHandler(DownloadsBlock block) { downloadsChanged_ = std::move(block); }
    // Subscription records by product identifier; what a subscription purchase delivers is the
    // application's own, so the manager itself stores none here.
    const pf::Dictionary& subscriptionProducts() const { return subscriptionProducts_; }
    void setSubscriptionProducts(pf::Dictionary products) { subscriptionProducts_ = std::move(products); }

private:
    void completeTransaction(pf::PaymentQueue& queue, const std::shared_ptr<pf::PaymentTransaction>& transaction, bool restored);

    bool isProductsAvailable_ = false;
    std::vector<pf::Product> purchasableObjects_;
    std::shared_ptr<pf::ProductsRequest> productsRequest_;
    pf::Dictionary subscriptionProducts_;
    std::vector<std::shared_ptr<pf::Download>> hostedContents_;
    std::function<void()> onRestoreCompleted_;
    std::function<void(const pf::Error&)> onRestoreFailed_;
    std::function<void()> onTransactionCancelled_;
    CompletedBlock onTransactionCompleted_;
    DownloadsBlock downloadsChanged_;
};
