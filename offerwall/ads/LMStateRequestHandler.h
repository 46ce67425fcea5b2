#pragma once

#include "offerwall/ads/LMRequest.h"

#include <functional>
#include <optional>

class LMURIDetectData;

// Sends the statistics server's two requests. The launch report's URL is built on a background
// queue, its request started from the main queue; the completion gets the reply body or the
// error on the main thread. A launch report that cannot be built (the application id has no
// 11-character form) sends nothing and fails with the error 91929.
class LMStateRequestHandler : public LMRequestHandler {
public:
    using LaunchCompletion = std::function<void(std::optional<pf::Data> body, std::optional<pf::Error> error)>;
    static void sendLaunchInitRequestWithCompletionBlock(LaunchCompletion completion);
    // The outcome is only logged.
    static void sendAppInstalledRequest(const LMURIDetectData& record);
};
