/*
 * Shows an app's store product sheet over the program's front window and tears it down again. A
 * lazily made shared helper presents the sheet from a carrier view controller whose view is added
 * to that window. It remembers the sheet and the carrier, plus a sheetClosing_ flag for the sheet
 * being dismissed. A late load failure acts only on the current, open sheet, and every path ends
 * in dropControllers, which dismisses, removes and forgets them.
 */
#include "offerwall/ads/LMStoreKitHelper.h"

#include "offerwall/SharedLibrary/LMLDialogView.h"
#include "offerwall/SharedLibrary/Tool/LMLUtilToolkit.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/store/StoreExchange.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

std::mutex sharedMutex;
std::shared_ptr<LMStoreKitHelper>& sharedSlot()
{
    static std::shared_ptr<LMStoreKitHelper> shared;
    return shared;
}

} // namespace

std::shared_ptr<LMStoreKitHelper> LMStoreKitHelper::defaultStoreKitHelper()
{
    std::lock_guard lock(sharedMutex);
    auto& shared = sharedSlot();
    if (!shared)
        shared = std::make_shared<LMStoreKitHelper>();
    return shared;
}

void LMStoreKitHelper::resetDefaultStoreKitHelper()
{
    std::lock_guard lock(sharedMutex);
    sharedSlot().reset();
}

// The sheet counts as available whenever the platform reports a non-empty store host.
bool LMStoreKitHelper::isStoreProductSheetAvailable() { return !pf::StoreExchange::storeHost().empty(); }

bool LMStoreKitHelper::showAppInAppStore(const pf::Value& storeIdentifier, FollowUp followUp)
{
    // Held across the whole setup, so a load-failure callback cannot judge the sheet while it is
    // being installed.
    std::lock_guard lock(mutex_);
    if (!LMDevConfiguration::useInAppStore())
        return false;
    std::shared_ptr<pf::Window> window = LMLUtilToolkit::applicationFrontNormalWindow();
    // Never over another part of the program's browser, dialog or full-screen ad.
    if (!isStoreProductSheetAvailable() || !window || pf::FullScreenClaim::isHeldByOtherThan(LMLDialogView::kScreenOwner))
        return false;
    // Any earlier sheet is dismissed without animation and its carrier removed before the new one
    // is set up.
    dropControllers(true);

    auto carrier = std::make_shared<pf::ViewController>();
    auto sheet = std::make_shared<pf::StoreProductViewController>();
    // Marks the sheet with the dialog view's screen owner, the same owner the claim check above
    // ignores.
    sheet->setScreenOwner(LMLDialogView::kScreenOwner);
    sheet->setDelegate(std::weak_ptr<pf::StoreProductViewControllerDelegate>(shared_from_this()));
    if (window->windowLevel() >= pf::kWindowLevelStatusBar || pf::Application::sharedApplication().isStatusBarHidden())
        sheet->setWantsFullScreenLayout(true);
    std::weak_ptr<LMStoreKitHelper> weakSelf = shared_from_this();
    std::weak_ptr<pf::StoreProductViewController> weakSheet = sheet;
    sheet->loadProductWithParameters_completionBlock(
        pf::Value::makeDictionary({ { pf::kStoreProductParameterITunesItemIdentifier, pf::Value(pf::format("%@", storeIdentifier)) } }),
        [weakSelf, weakSheet, followUp = std::move(followUp)](bool loaded, const pf::Error* error) {
            if (loaded) {
                if (followUp.shown)
                    followUp.shown();
                return;
            }
            pf::logMessage("the store sheet has no app to show: " + (error ? error->localizedDescription() : std::string("(no reason)")));
            auto self = weakSelf.lock();
            auto sheet = weakSheet.lock();
            if (!self || !sheet)
                return;
            std::lock_guard lock(self->mutex_);
            // Closed or replaced meanwhile: the player has moved on.
            if (self->storeProductController_ != sheet || self->sheetClosing_)
                return;
            // On failure, fallBack is asked to handle it. Only when fallBack exists and returns
            // true is the sheet closed through the usual finish path.
            if (followUp.fallBack && followUp.fallBack())
                self->productViewControllerDidFinish(*sheet);
        });
    // Stored before presenting, so the completion can compare against them. A true result means
    // the sheet was presented, not that its product loaded.
    storeProductController_ = sheet;
    middleController_ = carrier;
    window->addSubview(carrier->view());
    carrier->presentViewController_animated_completion(sheet, true);
    return true;
}

void LMStoreKitHelper::productViewControllerDidFinish(pf::StoreProductViewController& controller)
{
    std::weak_ptr<LMStoreKitHelper> weak = shared_from_this();
    auto sheet = std::static_pointer_cast<pf::StoreProductViewController>(controller.shared_from_this());
    // Only the current sheet is marked closing. Its pending load-failure handling then does
    // nothing.
    if (sheet == storeProductController_)
        sheetClosing_ = true;
    sheet->dismissViewControllerAnimated_completion(true, [weak, sheet] {
        auto self = weak.lock();
        // If the dismissed sheet is no longer the current one, a newer sheet's carrier is left in
        // place.
        if (!self || self->storeProductController_ != sheet)
            return; // replaced meanwhile: the new sheet's carrier stays
        self->dropControllers(false);
    });
}

void LMStoreKitHelper::dropControllers(bool dismissSheet)
{
    if (storeProductController_ && dismissSheet)
        storeProductController_->dismissViewControllerAnimated_completion(false);
    storeProductController_.reset();
    sheetClosing_ = false;
    // The carrier's view is removed only when it was loaded.
    if (middleController_ && middleController_->isViewLoaded())
        middleController_->view()->removeFromSuperview();
    middleController_.reset();
}
