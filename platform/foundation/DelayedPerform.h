#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <string>
#include <vector>

namespace pf {

// Blocks performed on the current thread's run loop after a delay (a one-shot timer), filed under
// a target object and an optional action name so that they can be cancelled before they run. The
// block keeps whatever it captures alive until it has run or is cancelled. Requests belong to the
// thread that made them: cancelling finds only that thread's requests.
class DelayedPerform {
public:
    static void performAfterDelay(const void* target, const std::string& action, double seconds,
                                  std::function<void()> block,
                                  const std::vector<std::string>& modes = { kDefaultRunLoopMode });

    // Cancels this thread's pending requests for the target (all of them, or only those of one action).
    static void cancelPreviousPerformRequestsWithTarget(const void* target);
    static void cancelPreviousPerformRequestsWithTarget_action(const void* target, const std::string& action);

    // This thread's pending requests for the target.
    static std::size_t pendingRequestCount(const void* target);
};

} // namespace pf
