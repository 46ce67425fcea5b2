/*
 * Runs the game screen's coin shop. start() registers the shop with both purchase paths and
 * requests the packs. buyCoin() offers one button per pack, and goIAP() shows the progress panel
 * and adds the payment. Every reported purchase then reaches completePurchase(), which hides the
 * panels, skips a transaction whose record is already stored, and credits through
 * creditPurchase(). creditPurchase() writes the coins and the record together through
 * CoinLedger::change. HUD_ holds the panel that goIAP() opened until the panel is closed or
 * hidden.
 */
#include "app/CoinShop.h"

#include "app/AppDelegate.h"
#include "app/CoinLedger.h"
#include "app/NotSavedAlert.h"
#include "app/widgets/AlertPanel.h"
#include "app/widgets/ProgressOverlay.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

// The table is built once, on the first call. start() requests exactly these identifiers, and
// buyCoin() shows them in this order.
const std::array<CoinShop::Pack, 5>& CoinShop::packs()
{
    static const std::array<Pack, 5> table = { {
        { "com.pelodrin.tiskaverun.buyrefresh1", 2800, "￥6 购买 2800 个金币", "buyCoin1" },
        { "com.pelodrin.tiskaverun.buyrefresh2", 6000, "￥12 购买 6000 个金币", "buyCoin2" },
        { "com.pelodrin.tiskaverun.buyrefresh3", 16000, "￥30 购买 16000 个金币", "buyCoin3" },
        { "com.pelodrin.tiskaverun.buyrefresh4", 38000, "￥68 购买 38000 个金币", "buyCoin4" },
        { "com.pelodrin.tiskaverun.buyrefresh_5", 80000, "￥128 购买 80000 个金币", "buyCoin5" },
    } };
    return table;
}

// Finds the pack by exact identifier match, so the second pack's identifier gives 6000. An
// identifier that is not in the table gives 0, which creditPurchase() then credits as a zero
// change that still stores the record.
int CoinShop::coinsForProduct(const std::string& identifier)
{
    for (const auto& pack : packs())
        if (identifier == pack.identifier)
            return pack.coins;
    return 0;
}

std::optional<int> CoinShop::creditPurchase(const std::string& transactionIdentifier, const std::string& productIdentifier,
    const std::function<void(int amount)>& stored)
{
    std::string key = recordKey(transactionIdentifier);
    if (!pf::UserDefaults::standardUserDefaults()->objectForKey(key).isNull())
        return 0;
    int amount = coinsForProduct(productIdentifier);
    // The ledger's callback takes no argument, so this wrapper hands over the pack's coins.
    // Capturing `stored` by reference holds because CoinLedger::change runs the callback before
    // this function returns.
    std::function<void()> credited;
    if (stored)
        credited = [&stored, amount] { stored(amount); };
    // The record goes into the same write as the new balance, so a transaction counts as credited
    // only if its coins were stored too. A refused change writes neither and returns nullopt.
    if (!CoinLedger::change(amount, pf::Dictionary { { key, pf::Value(productIdentifier) } }, credited))
        return std::nullopt;
    return amount;
}

CoinShop::CoinShop(std::weak_ptr<pf::View> view, SoundPlayer playSound)
    : view_(std::move(view))
    , playSound_(std::move(playSound))
{
}

// isPurchased_ is reset here, so the single-product path credits at most one success between calls
// to start(). The delegates are weak pointers, which are empty unless a shared_ptr already owns
// this object.
void CoinShop::start()
{
    demoPurchase_ = std::make_shared<OPPurchase>();
    demoPurchase_->setDelegate(weak_from_this());
    isPurchased_ = false;
    auto purchase = PCPurchase::shared();
    purchase->setProductDelegate(weak_from_this());
    purchase->setTransactionDelegate(weak_from_this());
    std::vector<std::string> identifiers;
    for (const auto& pack : packs())
        identifiers.push_back(pack.identifier);
    purchase->requestProductData(identifiers);
}

void CoinShop::postUserAction(const std::string& action)
{
    pf::NotificationCenter::defaultCenter().postNotificationName_object_userInfo(kTrackUserActionNotification, this,
        pf::Value::makeDictionary({ { "ac", action } }));
}

void CoinShop::buyCoin()
{
    playSound_("enter");
    auto dialog = AlertPanel::initWithTitle_andMessage("购买金币", pf::format("当前金币余额：%d", CoinLedger::balance()));
    std::weak_ptr<CoinShop> weak = weak_from_this();
    // Each button logs its position from 1 and captures copies of its identifier and action, plus
    // a weak pointer. A tap after the shop is gone therefore does nothing. The payment starts
    // before the action is posted.
    int index = 1;
    for (const auto& pack : packs()) {
        std::string identifier = pack.identifier;
        std::string action = pack.action;
        std::string log = pf::format("Button%d Clicked", index++);
        dialog->addButtonWithTitle_type_handler(pack.title, AlertPanelButtonTypeGreen, [weak, identifier, action, log](AlertPanel&) {
            pf::logMessage(log);
            if (auto self = weak.lock()) {
                self->goIAP(identifier);
                self->postUserAction(action);
            }
        });
    }
    dialog->addButtonWithTitle_type_handler("取消", AlertPanelButtonTypeCancel, [weak](AlertPanel&) {
        pf::logMessage("Button3 Clicked");
        if (auto self = weak.lock())
            self->postUserAction("buyCoinCancel");
    });
    dialog->show();
}

void CoinShop::goIAP(const std::string& productIdentifier)
{
    // Without the view nothing happens, not even the payment. The close button's row depends on
    // the main screen's height: 568 gives 339, and any other height gives 295.
    auto view = view_.lock();
    if (!view)
        return;
    HUD_ = ProgressOverlay::initWithView(view);
    double y = pf::Screen::mainScreen().bounds().size.height == 568 ? 339 : 295;
    auto close = pf::Button::buttonWithType(pf::ButtonType::Custom);
    close->setFrame(pf::Rect { { 120, y }, { 80, 35 } });
    close->setTitle_forState("关闭", pf::ControlStateNormal);
    close->setBackgroundImage_forState(pf::Image::imageNamed("mbtn2.png"), pf::ControlStateNormal);
    close->addTarget_action_forControlEvents(shared_from_this(), &CoinShop::closeHUD, pf::ControlEventTouchUpInside);
    HUD_->addSubview(close);
    view->addSubview(HUD_);
    HUD_->setLabelText("请耐心等待");
    HUD_->setDetailsLabelText("这会花费一些时间");
    HUD_->setDimBackground(true);
    HUD_->show(true);
    // The payment is added only after the panel is up.
    PCPurchase::shared()->addPayment(productIdentifier);
}

// Removes only the panel, and the payment already added carries on. With no panel, for instance
// after a second tap, it does nothing.
void CoinShop::closeHUD()
{
    if (!HUD_)
        return;
    HUD_->removeFromSuperview();
    HUD_.reset();
}

void CoinShop::hidePanels()
{
    if (auto view = view_.lock())
        ProgressOverlay::hideAllHUDsForView_animated(view, true);
    HUD_.reset();
}

void CoinShop::completePurchase(const std::shared_ptr<pf::PaymentTransaction>& transaction, const std::string& productIdentifier, bool withSound,
    PCPurchase* purchase)
{
    // The panels come down first, even for a missing transaction or one that is already credited.
    hidePanels();
    if (!transaction)
        return;
    const std::string& transactionIdentifier = transaction->transactionIdentifier();
    // Returning here, rather than letting creditPurchase() return 0, keeps a repeated report from
    // showing a second success dialog.
    if (!pf::UserDefaults::standardUserDefaults()->objectForKey(recordKey(transactionIdentifier)).isNull())
        return; // this transaction was credited before
    // The statistics action goes out once the credit is stored, before the screens show the new
    // balance; a credit that is not stored did not happen and is not reported.
    std::optional<int> credited = creditPurchase(transactionIdentifier, productIdentifier,
        [this](int amount) { postUserAction(pf::format("buyCoinComplete-%d", amount)); });
    // Only the didCompleteTransaction path passes the manager, so only that path can keep the
    // transaction unfinished. The single-product path just shows the alert.
    if (!credited) {
        pf::log("the coins of transaction %@ cannot be stored: it stays unfinished and is credited at the next start", transactionIdentifier);
        if (purchase)
            purchase->keepReportingTransactionUnfinished();
        NotSavedAlert::show(NotSavedAlert::kPackMessage);
        return;
    }
    int amount = *credited;
    if (withSound)
        playSound_("coin");
    // The balance is read after the write, so it includes this credit. For example, 500 coins plus
    // the 2800 pack show 2800 and 3300.
    auto dialog = AlertPanel::initWithTitle_andMessage("购买成功",
        pf::format("本次购买%d个金币\r\n当前有 %d 个金币", amount, CoinLedger::balance()));
    dialog->addButtonWithTitle_type_handler("关闭", AlertPanelButtonTypeCancel, [](AlertPanel&) { });
    dialog->show();
}

// Logs the identifiers joined by ", " inside parentheses. An empty list logs "()".
void CoinShop::didReceivedProducts(const std::vector<pf::Product>& products)
{
    std::string list;
    for (const auto& product : products)
        list += (list.empty() ? "" : ", ") + product.productIdentifier;
    pf::log("%@", "(" + list + ")");
}

void CoinShop::didCompleteTransaction(const std::string& productIdentifier)
{
    pf::log("ok %@", productIdentifier);
    auto purchase = PCPurchase::shared();
    // The transaction is the shared manager's reportingTransaction(). This path plays the coin
    // sound.
    completePurchase(purchase->reportingTransaction(), productIdentifier, true, purchase.get());
}

void CoinShop::didFailedTransaction(const std::string&)
{
    pf::logMessage("didFailedTransaction");
    // Declined or cancelled: nothing is under way any more (the store says why when it was not
    // the player who cancelled).
    hidePanels();
}

void CoinShop::didRestoreTransaction(const std::string&)
{
    pf::logMessage("didRestoreTransaction");
}

void CoinShop::requestedProduct_identifier_name_price_description(OPPurchase& purchase, const std::optional<std::string>&,
    const std::optional<std::string>&, const std::optional<std::string>& price, const std::optional<std::string>&)
{
    pf::logMessage("ViewController requestedProduct");
    // A product is bought only when a price came back and the purchase holds a valid product. A
    // refusal from purchaseProduct is only logged.
    if (!price) {
        pf::logMessage("Not Available the App Store");
        return;
    }
    pf::logMessage("Product is available");
    if (purchase.validProduct() && !purchase.purchaseProduct(purchase.validProduct()))
        pf::logMessage("Allow Purchases:You must first enable In-App Purchase in your iOS Settings before making this purchase.");
}

void CoinShop::successfulPurchase_identifier_receipt(OPPurchase& purchase, const std::string& identifier, const pf::Data&)
{
    pf::logMessage("ViewController successfulPurchase");
    // completePurchase()'s record check also stops a transaction that the other path credited
    // earlier.
    if (isPurchased_)
        return;
    isPurchased_ = true;
    completePurchase(purchase.reportingTransaction(), identifier, false, nullptr);
}

void CoinShop::failedPurchase_error_message(OPPurchase&, std::int32_t, const std::string& message)
{
    pf::log("ViewController failedPurchase:Purchase Stopped %@", message);
}
