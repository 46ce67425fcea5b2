#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace pf {

// Errors of the store layer. The codes are the ones purchase code tests for: 2 is a payment the
// player cancelled, which code answers with silence rather than an alert.
inline constexpr const char* kStoreErrorDomain = "StoreErrorDomain";

namespace StoreError {
inline constexpr long Unknown = 0;
inline constexpr long ClientInvalid = 1;
inline constexpr long PaymentCancelled = 2;
inline constexpr long PaymentInvalid = 3;
inline constexpr long PaymentNotAllowed = 4;
inline constexpr long ProductNotAvailable = 5;

// The key of an error's failure reason (the sentence a purchase alert shows).
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";

// An error with a description and a failure reason.
Error make(long code, const std::string& description, const std::string& reason);
// The failure reason of an error; "" when it has none.
std::string failureReason(const Error& error);
// Payments with no store reachable, or turned off in the settings.
Error storeUnavailable();
} // namespace StoreError

} // namespace pf
