#include "platform/foundation/DelayedPerform.h"

#include <map>

namespace pf {

namespace {

struct Request {
    std::string action;
    std::shared_ptr<Timer> timer;
};

// This thread's pending requests by target.
std::multimap<const void*, Request>& pendingRequests()
{
    thread_local std::multimap<const void*, Request> requests;
    return requests;
}

void cancelWhere(const void* target, const std::string* action)
{
    auto& requests = pendingRequests();
    std::vector<std::shared_ptr<Timer>> cancelled;
    auto [first, last] = requests.equal_range(target);
    for (auto it = first; it != last;) {
        if (!action || it->second.action == *action) {
            cancelled.push_back(std::move(it->second.timer));
            it = requests.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& timer : cancelled)
        timer->invalidate();
}

} // namespace

void DelayedPerform::performAfterDelay(const void* target, const std::string& action, double seconds,
                                       std::function<void()> block, const std::vector<std::string>& modes)
{
    auto timer = Timer::timerWithTimeInterval(seconds, false, [target, block = std::move(block)](Timer& fired) {
        auto& requests = pendingRequests();
        auto [first, last] = requests.equal_range(target);
        for (auto it = first; it != last; ++it) {
            if (it->second.timer.get() == &fired) {
                requests.erase(it);
                break;
            }
        }
        block();
    });
    pendingRequests().emplace(target, Request { action, timer });
    auto& loop = RunLoop::current();
    for (auto& mode : modes)
        loop.addTimer(timer, mode);
}

void DelayedPerform::cancelPreviousPerformRequestsWithTarget(const void* target) { cancelWhere(target, nullptr); }

void DelayedPerform::cancelPreviousPerformRequestsWithTarget_action(const void* target, const std::string& action)
{
    cancelWhere(target, &action);
}

std::size_t DelayedPerform::pendingRequestCount(const void* target) { return pendingRequests().count(target); }

} // namespace pf
