#pragma once

#include "platform/foundation/Operation.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

// Runs operations on the global dispatch pool, at most maxConcurrentOperationCount at once (an
// asynchronous operation holds its place until it finishes itself). The queue retains an operation
// from addOperation() until it finishes. Operations keep running when the queue object is destroyed.
class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1; // as many as the machine has cores

    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // Throws std::invalid_argument for an operation that is null, already in a queue, executing
    // or finished (a programming error).
    void addOperation(const std::shared_ptr<Operation>& operation);
    void addOperations_waitUntilFinished(const std::vector<std::shared_ptr<Operation>>& operations, bool wait);
    void addOperationWithBlock(std::function<void()> block);

    // The operations not yet finished, in the order they were added.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    // A suspended queue starts no further operations; running ones go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);
    std::string name() const;
    void setName(std::string name);

    void cancelAllOperations();
    // Blocks the calling thread until every operation in the queue has finished.
    void waitUntilAllOperationsAreFinished();

private:
    std::shared_ptr<OperationQueueCore> core_;
};

} // namespace pf
