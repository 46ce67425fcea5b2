#pragma once

#include "platform/foundation/Error.h"

// The kit's request errors: domain "路摩广告", the server's or the kit's code, and three fixed texts
// (description, failure reason, recovery suggestion) chosen by the code's class |code| / 100.
class LMRequestError {
public:
    static constexpr const char* kDomain = "路摩广告";
    static constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";
    static constexpr const char* kRecoverySuggestionKey = "NSLocalizedRecoverySuggestion";
    // The kit's own codes: a failed connection, and a reply that does not parse or a request that
    // cannot be made.
    static constexpr long kConnectionFailedCode = 10;
    static constexpr long kUnusableReplyCode = 91929;

    static pf::Error requestErrorWithCode(long code);
};
