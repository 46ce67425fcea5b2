#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/StoreProtocol.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>

namespace pf {

class Label;
class StoreProductViewController;

// The parameter naming the product (its store item identifier, a number or its decimal text).
inline constexpr const char* kStoreProductParameterITunesItemIdentifier = "id";

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController&) { }
};

// The store's sheet for one app, shown inside the app: a bar with Done over the app's name and
// description. Loading asks the store service ("/app?id=", docs/store.md) and answers on a later
// main-loop pass: true once the sheet has the app, else false with an error, so the caller can fall
// back (open the app's store page): code 5 of "SKErrorDomain" when the identifier is not a number or
// the store does not sell the app, the store exchange's error when there is no store or it cannot
// be reached. The sheet is kept alive until it has answered.
class StoreProductViewController : public ViewController {
public:
    static constexpr const char* kErrorDomain = "SKErrorDomain";
    static constexpr long kErrorStoreProductNotAvailable = 5;

    void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    void loadProductWithParameters_completionBlock(const Value& parameters, std::function<void(bool, const Error*)> completion);
    // The app the sheet shows, once loaded.
    const std::optional<StoreApp>& app() const { return app_; }
    // The sheet's Done: tells the delegate.
    void finish();

protected:
    void loadView() override;

private:
    void show(StoreApp app);

    std::weak_ptr<StoreProductViewControllerDelegate> delegate_;
    std::optional<StoreApp> app_;
    std::shared_ptr<Label> title_, description_;
};

} // namespace pf
