#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace pf {

class StoreProductViewController;

// The parameter naming the product (its store item identifier, a number).
inline constexpr const char* kStoreProductParameterITunesItemIdentifier = "id";

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController&) { }
};

// The store's sheet for one product, shown inside the app. There is no store catalogue to show
// here, so loading always fails (on the next run-loop pass) with an error that lets the caller
// fall back, as it does where the sheet is unavailable (opening the product's store page).
class StoreProductViewController : public ViewController {
public:
    static constexpr const char* kErrorDomain = "SKErrorDomain";
    static constexpr long kErrorStoreProductNotAvailable = 5;

    void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    void loadProductWithParameters_completionBlock(const Value& parameters, std::function<void(bool, const Error*)> completion);
    // The sheet's Done: tells the delegate.
    void finish();

private:
    std::weak_ptr<StoreProductViewControllerDelegate> delegate_;
};

} // namespace pf
