#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/StoreProtocol.h"

#include <memory>
#include <set>
#include <string>

namespace pf {

class ProductsRequest;

// Told, on the main thread, what became of a product request. Not retained by the request.
class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequest_didReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
    virtual void request_didFailWithError(ProductsRequest& /*request*/, const Error& /*error*/) { }
    // After either of the two above.
    virtual void requestDidFinish(ProductsRequest& /*request*/) { }
};

// Asks the store for the descriptions of a set of products. Once started, the layer keeps the
// request alive until it has answered its delegate (its owner may let go of it at once).
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    explicit ProductsRequest(std::set<std::string> productIdentifiers) : identifiers_(std::move(productIdentifiers)) { }
    static std::shared_ptr<ProductsRequest> initWithProductIdentifiers(std::set<std::string> productIdentifiers)
    {
        return std::make_shared<ProductsRequest>(std::move(productIdentifiers));
    }

    const std::set<std::string>& productIdentifiers() const { return identifiers_; }
    void setDelegate(std::weak_ptr<ProductsRequestDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ProductsRequestDelegate> delegate() const { return delegate_.lock(); }

    // Sends the request; a second start while it runs does nothing.
    void start();
    // The delegate hears nothing more; the layer lets go of the request.
    void cancel();
    bool isRunning() const { return running_; }

    // Requests the layer keeps alive now (for tests).
    static size_t runningCount();

private:
    void answer(const ProductsResponse* response, const Error* error);

    std::set<std::string> identifiers_;
    std::weak_ptr<ProductsRequestDelegate> delegate_;
    bool running_ = false;
    unsigned generation_ = 0;
};

} // namespace pf
