#pragma once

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
// that every process of the app shares.
class FSStoreManager : public pf::ProductsRequestDelegate, public pf::PaymentTransactionObserver,
                       public std::enable_shared_from_this<FSStoreManager> {
public:
    using CompletedBlock = std::function<void(const std::string& productIdentifier, const pf::Data& receipt,
        const std::vector<std::shared_ptr<pf::Download>>& hostedContents)>;
    using DownloadsBlock = std::function<void(const std::vector<std::shared_ptr<pf::Download>>& hostedContents)>;

    static constexpr const char* kService = "FSStore";
    static constexpr const char* kProductsFetchedNotification = "FSStoreProductsFetched";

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

    void requestProductData();
    void productsRequest_didReceiveResponse(pf::ProductsRequest& request, const pf::ProductsResponse& response) override;
    void request_didFailWithError(pf::ProductsRequest& request, const pf::Error& error) override;

    std::vector<std::string> purchasableObjectsDescription() const;
    std::map<std::string, std::string> pricesDictionary() const;

    void buyFeature_onComplete_onCancelled(const std::string& productIdentifier, CompletedBlock completion, std::function<void()> cancelled);
    void addToQueue(const std::string& productIdentifier);

    bool canConsumeProduct(const std::string& name) const;
    bool canConsumeProduct_quantity(const std::string& name, long long quantity) const;
    bool consumeProduct_quantity(const std::string& name, long long quantity);
    bool removeAllKeychainData();

    void restorePreviousTransactionsOnComplete_onError(std::function<void()> completed, std::function<void(const pf::Error&)> failed);

    void paymentQueue_updatedTransactions(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::PaymentTransaction>>& transactions) override;
    void paymentQueueRestoreCompletedTransactionsFinished(pf::PaymentQueue& queue) override;
    void paymentQueue_restoreCompletedTransactionsFailedWithError(pf::PaymentQueue& queue, const pf::Error& error) override;
    void paymentQueue_updatedDownloads(pf::PaymentQueue& queue, const std::vector<std::shared_ptr<pf::Download>>& downloads) override;

    void provideContent_forReceipt_hostedContent(const std::string& productIdentifier, const pf::Data& receipt,
        const std::vector<std::shared_ptr<pf::Download>>& hostedContents, const std::string& transactionIdentifier);
    // Records a purchase; a consumable's transaction already counted counts nothing.
    static void rememberPurchaseOfProduct_withReceipt(const std::string& productIdentifier, const pf::Data& receipt,
        const std::string& transactionIdentifier);

    bool isProductsAvailable() const { return isProductsAvailable_; }
    const std::vector<pf::Product>& purchasableObjects() const { return purchasableObjects_; }
    const std::vector<std::shared_ptr<pf::Download>>& hostedContents() const { return hostedContents_; }
    void setHostedContentDownloadStatusChangedHandler(DownloadsBlock block) { downloadsChanged_ = std::move(block); }

private:
    void completeTransaction(pf::PaymentQueue& queue, const std::shared_ptr<pf::PaymentTransaction>& transaction, bool restored);

    bool isProductsAvailable_ = false;
    std::vector<pf::Product> purchasableObjects_;
    std::shared_ptr<pf::ProductsRequest> productsRequest_;
    std::vector<std::shared_ptr<pf::Download>> hostedContents_;
    std::function<void()> onRestoreCompleted_;
    std::function<void(const pf::Error&)> onRestoreFailed_;
    std::function<void()> onTransactionCancelled_;
    CompletedBlock onTransactionCompleted_;
    DownloadsBlock downloadsChanged_;
};
