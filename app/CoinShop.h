#pragma once

#include "store/OPPurchase.h"
#include "store/PCPurchase.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {
class View;
}
class ProgressOverlay;

// The game screen's coin shop: the five store packs, the purchase progress panel and the credit of
// each completed purchase. A purchase is credited once per store transaction: the transaction's
// record "iap-<transaction id>" is stored with the new balance in one change of the coin ledger,
// and a transaction already recorded credits nothing (the purchase manager and the single-product
// purchase may both report one purchase; the store hands unfinished ones over again). A credit
// that cannot be stored leaves the transaction unfinished, so the store hands it over again at the
// next start.
class CoinShop : public PCPurchaseProductDelegate, public PCPurchaseTransactionDelegate, public OPPurchaseDelegate,
                 public std::enable_shared_from_this<CoinShop> {
public:
    struct Pack {
        const char* identifier;
        int coins;
        const char* title;
        const char* action;
    };
    static const std::array<Pack, 5>& packs();
    // The coins of a pack; 0 for any other identifier.
    static int coinsForProduct(const std::string& identifier);
    // Credits the pack of a transaction once: the coins credited (0 for a known transaction);
    // nullopt when the credit could not be stored (the transaction must stay unfinished).
    // `stored`, when given, runs with the coins once the credit is on disk, before the balance is
    // announced (CoinLedger::change); not for a known transaction nor a refused credit.
    static std::optional<int> creditPurchase(const std::string& transactionIdentifier, const std::string& productIdentifier,
        const std::function<void(int amount)>& stored = {});
    static std::string recordKey(const std::string& transactionIdentifier) { return "iap-" + transactionIdentifier; }

    using SoundPlayer = std::function<void(const char* name)>;
    CoinShop(std::weak_ptr<pf::View> view, SoundPlayer playSound);

    // At the screen's load: the single-product purchase, both delegates of the purchase manager,
    // and the request for the five packs.
    void start();
    // The shop dialog.
    void buyCoin();
    // The progress panel with its "关闭" button, then the payment.
    void goIAP(const std::string& productIdentifier);
    void closeHUD();
    const std::shared_ptr<ProgressOverlay>& HUD() const { return HUD_; }
    const std::shared_ptr<OPPurchase>& demoPurchase() const { return demoPurchase_; }

    void didReceivedProducts(const std::vector<pf::Product>& products) override;
    void didCompleteTransaction(const std::string& productIdentifier) override;
    void didFailedTransaction(const std::string& productIdentifier) override;
    void didRestoreTransaction(const std::string& productIdentifier) override;

    void requestedProduct_identifier_name_price_description(OPPurchase& purchase, const std::optional<std::string>& identifier,
        const std::optional<std::string>& name, const std::optional<std::string>& price, const std::optional<std::string>& description) override;
    void successfulPurchase_identifier_receipt(OPPurchase& purchase, const std::string& identifier, const pf::Data& receipt) override;
    void failedPurchase_error_message(OPPurchase& purchase, std::int32_t code, const std::string& message) override;

private:
    // Credits and tells the player (panels hidden, statistics action, "购买成功"). A credit that
    // cannot be stored tells the purchase manager (when given) to leave the transaction unfinished,
    // reports no statistics action and tells the player it was not saved.
    void completePurchase(const std::shared_ptr<pf::PaymentTransaction>& transaction, const std::string& productIdentifier, bool withSound,
        PCPurchase* purchase);
    void postUserAction(const std::string& action);
    // Every progress panel of the view hidden (animated, then removed) and HUD() cleared.
    void hidePanels();

    std::weak_ptr<pf::View> view_;
    SoundPlayer playSound_;
    std::shared_ptr<ProgressOverlay> HUD_;
    std::shared_ptr<OPPurchase> demoPurchase_;
    bool isPurchased_ = false;
};
