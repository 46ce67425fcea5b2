#pragma once

// Private to operations and their queues: the shared state of one queue, which running operations
// keep alive.

#include "platform/foundation/Operation.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pf {

struct OperationQueueCore : std::enable_shared_from_this<OperationQueueCore> {
    mutable std::mutex mutex; // guards everything below
    std::condition_variable allFinished;
    std::vector<std::shared_ptr<Operation>> operations; // not finished, in order of adding
    std::set<const Operation*> started;
    int maxConcurrent = -1;
    bool suspended = false;
    std::string name;

    void add(const std::shared_ptr<Operation>& operation);
    // Starts as many ready operations as the limit allows. Never called with an operation's or
    // the queue's mutex held, and calls the operations' getters without holding the queue's.
    void schedule();
    void operationDidFinish(const std::shared_ptr<Operation>& operation);
};

} // namespace pf
