#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace pf {

// One HTTP exchange with the store service at the "storeHost" setting, run on the main run loop.
// The answer comes back on the main thread, once: the status and body of a complete response, or
// an error (no store host, the connection failed or closed early, or no answer within the time-out,
// measured on pf::Clock).
class StoreExchange {
public:
    struct Result {
        int status = 0;
        Data body;
        std::optional<Error> error;

        bool ok() const { return !error && status == 200; }
    };
    using Completion = std::function<void(Result)>;

    static constexpr double kDefaultTimeout = 60;

    // The store's host ("name" or "name:port"), or "" when none is set.
    static std::string storeHost();

    // GET when body is empty, else POST of an XML property list.
    static void send(const std::string& path, Data body, Completion completion, double timeout = kDefaultTimeout);
};

} // namespace pf
