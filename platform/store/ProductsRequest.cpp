/*
 * Runs product requests against the store: start() records the request in a process-wide set that
 * keeps it alive, sends the identifiers, and answer() removes it and tells the delegate. A
 * generation counter, together with running_, lets a callback tell whether it belongs to the
 * request's current run.
 */
#include "platform/store/ProductsRequest.h"

#include "platform/store/StoreExchange.h"

#include <vector>

namespace pf {

namespace {
// Started requests, kept alive until they answer. Main thread only.
std::set<std::shared_ptr<ProductsRequest>>& running()
{
    // Never deleted, so the set is not destroyed at exit.
    static auto* requests = new std::set<std::shared_ptr<ProductsRequest>>;
    return *requests;
}
}

size_t ProductsRequest::runningCount() { return running().size(); }

void ProductsRequest::start()
{
    if (running_)
        return;
    running_ = true;
    // Requires the request to be owned by a shared_ptr, since shared_from_this() is used here.
    running().insert(shared_from_this());
    // A cancel and a restart bump the generation, so the first run's callback sees a mismatch and
    // is ignored.
    unsigned generation = ++generation_;
    std::vector<std::string> identifiers(identifiers_.begin(), identifiers_.end());
    auto self = shared_from_this();
    // The callback holds the request strongly, so it lives until the exchange answers, even after
    // a cancel.
    StoreExchange::send(StoreProtocol::productsPath(identifiers), {}, [self, generation](StoreExchange::Result result) {
        if (!self->running_ || self->generation_ != generation)
            return;
        if (!result.ok()) {
            Error error = result.error.value_or(Error::make("StoreErrorDomain", 0, "The store refused the product request"));
            self->answer(nullptr, &error);
            return;
        }
        auto response = StoreProtocol::decodeProductsReply(result.body);
        if (!response) {
            Error error = Error::make("StoreErrorDomain", 0, "The store's product list could not be read");
            self->answer(nullptr, &error);
            return;
        }
        self->answer(&*response, nullptr);
    });
}

void ProductsRequest::cancel()
{
    if (!running_)
        return;
    running_ = false;
    // Only forgets the request; the pending callback then finds running_ false and does nothing.
    running().erase(shared_from_this());
}

void ProductsRequest::answer(const ProductsResponse* response, const Error* error)
{
    // Keeps the request alive through the delegate calls after the set lets go of it.
    auto self = shared_from_this();
    running_ = false;
    running().erase(self);
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    if (response)
        delegate->productsRequest_didReceiveResponse(*this, *response);
    else
        delegate->request_didFailWithError(*this, *error);
    // Sent after the response or the error.
    delegate->requestDidFinish(*this);
}

} // namespace pf
