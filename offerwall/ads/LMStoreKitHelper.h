#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/StoreProductViewController.h"

#include <memory>
#include <mutex>

namespace pf {
class ViewController;
}

// Shows an app's page in the store's product sheet inside the application: the one way the banner,
// the wall and the spot ads do so. A bare carrier controller's view goes into the front window and
// presents the sheet; the sheet's Done dismisses it and both controllers go.
//
// showAppInAppStore answers NO, and shows nothing, when the in-app store is switched off
// (LMDevConfiguration::useInAppStore), when there is no front window, or when the sheet is missing
// here: on this system the sheet needs the store service, so without a "storeHost" setting it
// counts as missing. The caller then opens the store link itself.
//
// One process-wide instance; main thread. showAppInAppStore runs under the instance's lock.
class LMStoreKitHelper : public pf::StoreProductViewControllerDelegate, public std::enable_shared_from_this<LMStoreKitHelper> {
public:
    static std::shared_ptr<LMStoreKitHelper> defaultStoreKitHelper();
    // Forgets the shared instance (tests: a new process). A sheet still up stays where it is.
    static void resetDefaultStoreKitHelper();

    // Whether the store's product sheet exists here: the store service is configured.
    static bool isStoreProductSheetAvailable();

    // The store identifier is formatted with "%@" (a number or its decimal text). YES when the sheet
    // was presented; a sheet still up is replaced without animation.
    bool showAppInAppStore(const pf::Value& storeIdentifier);

    void productViewControllerDidFinish(pf::StoreProductViewController& controller) override;

    const std::shared_ptr<pf::ViewController>& middleController() const { return middleController_; }
    const std::shared_ptr<pf::StoreProductViewController>& storeProductController() const { return storeProductController_; }

private:
    void dropControllers(bool dismissSheet);

    std::recursive_mutex mutex_;
    std::shared_ptr<pf::ViewController> middleController_;
    std::shared_ptr<pf::StoreProductViewController> storeProductController_;
};
