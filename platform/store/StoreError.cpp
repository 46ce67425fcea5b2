/*
 * Builds store-layer errors whose user info holds a description and, when one is given, a failure
 * reason, and reads that reason back.
 */
#include "platform/store/StoreError.h"

namespace pf::StoreError {

Error make(long code, const std::string& description, const std::string& reason)
{
    Dictionary info;
    info.set(Error::kLocalizedDescriptionKey, description);
    // An empty reason leaves the key out, so failureReason gives "" for such an error.
    if (!reason.empty())
        info.set(kLocalizedFailureReasonKey, reason);
    return Error { kStoreErrorDomain, code, Value(std::move(info)) };
}

std::string failureReason(const Error& error)
{
    const Value& reason = error.userInfo[kLocalizedFailureReasonKey];
    return reason.isString() ? reason.string() : std::string();
}

Error storeUnavailable()
{
    return make(PaymentNotAllowed, "Cannot connect to the store", "商店暂时无法使用，请稍后再试。");
}

} // namespace pf::StoreError
