#pragma once

// Private to operations and their queues: the shared state of one queue, which running operations
// keep alive.

#include "platform/foundation/Operation.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pf {

struct OperationQueueCore : std::enable_shared_from_this<OperationQueueCore> {
    // Waiting operations in the order they start in when ready: higher priority first, then the
    // earlier added. Kept sorted so that finding the next one to start does not look at them all.
    using WaitingKey = std::pair<int, std::uint64_t>; // (minus the priority, order of adding)
    struct Entry {
        std::list<std::shared_ptr<Operation>>::iterator position; // in operations
        WaitingKey key;
        bool started = false;
    };

    mutable std::mutex mutex; // guards everything below
    std::condition_variable allFinished;
    std::list<std::shared_ptr<Operation>> operations; // not finished, in order of adding
    std::unordered_map<const Operation*, Entry> entries;
    std::map<WaitingKey, std::shared_ptr<Operation>> waiting; // not started yet
    std::size_t startedCount = 0;
    std::uint64_t nextSequence = 0;
    int maxConcurrent = -1;
    bool suspended = false;
    std::string name;

    void add(const std::shared_ptr<Operation>& operation);
    // Starts as many ready operations as the limit allows. Never called with an operation's or
    // the queue's mutex held, and calls the operations' getters without holding the queue's.
    void schedule();
    void operationDidFinish(const std::shared_ptr<Operation>& operation);
    // The operation's queue priority changed: it moves to its new place among the waiting.
    void priorityDidChange(const Operation& operation, Operation::QueuePriority priority);
};

} // namespace pf
