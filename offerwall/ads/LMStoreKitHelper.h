#pragma once

#include "platform/foundation/Value.h"
#include "platform/store/StoreProductViewController.h"

#include <functional>
#include <memory>
#include <mutex>

namespace pf {
class ViewController;
}

// Shows an app's page in the store's product sheet inside the application: the one way the banner,
// the wall and the spot ads do so. A bare carrier controller's view goes into the front window and
// presents the sheet at once, which shows a spinner until the store has answered; the sheet's Done
// dismisses it and both controllers go.
//
// showAppInAppStore answers NO, and shows nothing, when the in-app store is switched off
// (LMDevConfiguration::useInAppStore), when there is no front window, when another part of the
// program holds the screen (pf::FullScreenClaim: the sheet holds it for the kit while up), or when
// the sheet is missing here: on this system the sheet needs the store service, so without a
// "storeHost" setting it counts as missing. The caller then opens the store link itself.
//
// Once the store has answered, the caller's follow-up runs on the main thread: `shown` when the
// sheet has the app (the click counts: it runs also when the sheet was closed or replaced
// meanwhile); `fallBack` when the store cannot show it (does not sell it, cannot be reached, sent an
// entry that cannot be read) and the sheet is still up, answering whether it opened something in
// its place (the app's link): the sheet then goes, else it stays with its message until Done.
//
// One process-wide instance; main thread. showAppInAppStore runs under the instance's lock.
class LMStoreKitHelper : public pf::StoreProductViewControllerDelegate, public std::enable_shared_from_this<LMStoreKitHelper> {
public:
    static std::shared_ptr<LMStoreKitHelper> defaultStoreKitHelper();
    // Forgets the shared instance (tests: a new process). A sheet still up stays where it is.
    static void resetDefaultStoreKitHelper();

    // Whether the store's product sheet exists here: the store service is configured.
    static bool isStoreProductSheetAvailable();

    struct FollowUp {
        std::function<void()> shown;
        std::function<bool()> fallBack;
    };

    // The store identifier is formatted with "%@" (a number or its decimal text). YES when the sheet
    // was presented; a sheet still up is replaced without animation.
    bool showAppInAppStore(const pf::Value& storeIdentifier, FollowUp followUp = {});

    void productViewControllerDidFinish(pf::StoreProductViewController& controller) override;

    const std::shared_ptr<pf::ViewController>& middleController() const { return middleController_; }
    const std::shared_ptr<pf::StoreProductViewController>& storeProductController() const { return storeProductController_; }

private:
    void dropControllers(bool dismissSheet);

    std::recursive_mutex mutex_;
    std::shared_ptr<pf::ViewController> middleController_;
    std::shared_ptr<pf::StoreProductViewController> storeProductController_;
    bool sheetClosing_ = false; // Done (or a fallback) is taking storeProductController_ down
};
