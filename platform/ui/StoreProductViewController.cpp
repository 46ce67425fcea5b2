/*
 * Loading a product always fails on a later main run-loop pass, with a not-available error naming
 * the product; finish tells the delegate, if it still exists, that the sheet is done.
 */
#include "platform/ui/StoreProductViewController.h"

#include "platform/foundation/RunLoop.h"

namespace pf {

void StoreProductViewController::loadProductWithParameters_completionBlock(const Value& parameters,
                                                                           std::function<void(bool, const Error*)> completion)
{
    std::string product = parameters[kStoreProductParameterITunesItemIdentifier].stringValue();
    RunLoop::main().perform([completion = std::move(completion), product] {
        if (!completion)
            return;
        Error error = Error::make(kErrorDomain, kErrorStoreProductNotAvailable,
                                  "The store cannot show product " + (product.empty() ? std::string("(none)") : product) + " here.");
        completion(false, &error);
    });
}

void StoreProductViewController::finish()
{
    // Keeps this controller alive while the delegate runs, in case the delegate drops its last
    // reference during the call.
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock())
        delegate->productViewControllerDidFinish(*this);
}

} // namespace pf
