#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace pf {

// One HTTP exchange with the store service at the "storeHost" setting, run on the main run loop.
// The answer comes back on the main thread, once: the status and body of a complete response, or
// an error of kErrorDomain (no store host, the connection failed or closed early, no answer within
// the time-out, measured on pf::Clock, or a body larger than the caller takes) or of the network.
class StoreExchange {
public:
    static constexpr const char* kErrorDomain = "StoreExchangeErrorDomain";
    enum ErrorCode : long {
        kErrorAnswerTooLarge = 0,
        kErrorNoStoreHost = 1,
        kErrorNotReached = 2,
        kErrorTimedOut = 3,
    };

    struct Result {
        int status = 0;
        Data body;
        std::optional<Error> error;

        bool ok() const { return !error && status == 200; }
    };
    using Completion = std::function<void(Result)>;

    static constexpr double kDefaultTimeout = 60;
    static constexpr size_t kDefaultMaximumBodySize = 64u << 20;

    // The store's host ("name" or "name:port"), or "" when none is set.
    static std::string storeHost();

    // GET when body is empty, else POST of an XML property list. A body growing past
    // maximumBodySize ends the exchange with kErrorAnswerTooLarge, read no further.
    static void send(const std::string& path, Data body, Completion completion, double timeout = kDefaultTimeout,
                     size_t maximumBodySize = kDefaultMaximumBodySize);
};

} // namespace pf
