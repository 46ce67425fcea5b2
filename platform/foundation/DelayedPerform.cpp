/*
 * Keeps, for each thread, a multimap from a target pointer to its pending one-shot timers and
 * their action names, so delayed blocks can be cancelled by target or by target and action.
 * Scheduling files the timer and adds it to the current run loop in each mode; a firing timer
 * drops its own entry and then runs its block. Once the thread's table has been destroyed,
 * scheduling and cancelling do nothing and counting gives 0.
 */
#include "platform/foundation/DelayedPerform.h"

#include <map>

namespace pf {

namespace {

// One pending request. The entry holds the timer so that cancelling can invalidate it.
struct Request {
    std::string action;
    std::shared_ptr<Timer> timer;
};

using RequestTable = std::multimap<const void*, Request>;

// Set once this thread's table is gone. Objects that live to the thread's end (shared instances
// on the main thread) still cancel their requests as they are destroyed: they find nothing to do.
thread_local bool tableDestroyed = false;

struct PendingTable {
    RequestTable requests;
    ~PendingTable() { tableDestroyed = true; }
};

// This thread's pending requests by target; null while the thread ends.
RequestTable* pendingRequests()
{
    // Touching the thread_local table after its destructor has run would use a dead object. The
    // flag that destructor sets turns every later lookup into null.
    if (tableDestroyed)
        return nullptr;
    thread_local PendingTable table;
    return &table.requests;
}

void cancelWhere(const void* target, const std::string* action)
{
    auto* table = pendingRequests();
    if (!table)
        return;
    auto& requests = *table;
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
    // Timers are invalidated only after the loop. Anything invalidation sets off, such as
    // destroying a block's captures, then finds these entries already gone and cannot disturb the
    // range being walked.
    for (auto& timer : cancelled)
        timer->invalidate();
}

} // namespace

void DelayedPerform::performAfterDelay(const void* target, const std::string& action, double seconds,
                                       std::function<void()> block, const std::vector<std::string>& modes)
{
    // The callback does not capture the timer. One target may hold several requests, so it finds
    // its own entry by comparing timer addresses. It removes that entry before the block runs, so
    // the block no longer counts as pending.
    auto timer = Timer::timerWithTimeInterval(seconds, false, [target, block = std::move(block)](Timer& fired) {
        if (auto* requests = pendingRequests()) {
            auto [first, last] = requests->equal_range(target);
            for (auto it = first; it != last; ++it) {
                if (it->second.timer.get() == &fired) {
                    requests->erase(it);
                    break;
                }
            }
        }
        block();
    });
    auto* requests = pendingRequests();
    if (!requests)
        return;
    requests->emplace(target, Request { action, timer });
    auto& loop = RunLoop::current();
    for (auto& mode : modes)
        loop.addTimer(timer, mode);
}

void DelayedPerform::cancelPreviousPerformRequestsWithTarget(const void* target) { cancelWhere(target, nullptr); }

void DelayedPerform::cancelPreviousPerformRequestsWithTarget_action(const void* target, const std::string& action)
{
    cancelWhere(target, &action);
}

std::size_t DelayedPerform::pendingRequestCount(const void* target)
{
    auto* requests = pendingRequests();
    return requests ? requests->count(target) : 0;
}

} // namespace pf
