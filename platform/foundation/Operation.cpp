/*
 * Implements the life of an operation: start() moves it from waiting to executing to finished, and
 * every state change goes through didChangeValueForKey(). For most keys that wakes the owning
 * queue's scheduler. For finishing, it runs the completion block once, releases waiters, tells
 * dependants they may be ready and hands the operation back to its queue. Each operation's flags
 * are guarded by its own mutex, and the code here releases that mutex before calling another
 * operation or the queue.
 */
#include "platform/foundation/Operation.h"

#include "platform/foundation/OperationQueueCore.h"

#include <algorithm>

namespace pf {

void Operation::start()
{
    {
        std::lock_guard lock(mutex_);
        // A second start(), or one after finishing, does nothing; the lock is dropped before
        // main() so the getters stay usable while it runs.
        if (executing_ || finished_)
            return;
    }
    if (isCancelled()) {
        // A cancelled operation finishes without ever being marked executing or running main().
        setFinished(true);
        return;
    }
    setExecuting(true);
    main();
    // Executing is cleared before finished is set, so anyone told of finishing reads isExecuting()
    // as false.
    setExecuting(false);
    setFinished(true);
}

bool Operation::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const
{
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

bool Operation::isReady() const
{
    // Cancellation overrides unfinished dependencies so the queue can start the operation and let
    // it finish at once.
    if (isCancelled())
        return true;
    for (auto& dependency : dependencies())
        if (!dependency->isFinished())
            return false;
    return true;
}

void Operation::cancel()
{
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_)
            return;
        cancelled_ = true;
    }
    didChangeValueForKey("isCancelled");
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation)
{
    // A null or self dependency is ignored, as is a duplicate below.
    if (!operation || operation.get() == this)
        return;
    {
        std::lock_guard lock(mutex_);
        if (std::find(dependencies_.begin(), dependencies_.end(), operation) != dependencies_.end())
            return;
        dependencies_.push_back(operation);
    }
    // Called after dropping this lock; the dependency keeps only a weak pointer back, so the two
    // never own each other.
    operation->addDependant(weak_from_this());
    if (operation->isFinished()) // finished before it knew of us: it will not tell us
        didChangeValueForKey("isReady");
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard lock(mutex_);
        auto it = std::find(dependencies_.begin(), dependencies_.end(), operation);
        if (it == dependencies_.end())
            return;
        dependencies_.erase(it);
    }
    // Losing a dependency may leave all remaining ones finished, so the queue looks again.
    didChangeValueForKey("isReady");
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::addDependant(const std::weak_ptr<Operation>& dependant)
{
    std::lock_guard lock(mutex_);
    dependants_.push_back(dependant);
}

Operation::QueuePriority Operation::queuePriority() const
{
    std::lock_guard lock(mutex_);
    return priority_;
}

void Operation::setQueuePriority(QueuePriority priority)
{
    std::shared_ptr<OperationQueueCore> queue;
    {
        std::lock_guard lock(mutex_);
        priority_ = priority;
        queue = queue_.lock();
    }
    // The queue is told outside this lock, since it takes its own mutex.
    if (queue)
        queue->priorityDidChange(*this, priority);
}

std::function<void()> Operation::completionBlock() const
{
    std::lock_guard lock(mutex_);
    return completionBlock_;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    completionBlock_ = std::move(block);
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(mutex_);
    // Waits for the completion block to have run, not only for the finished flag.
    finishedCondition_.wait(lock, [&] { return finishDelivered_; });
}

void Operation::setExecuting(bool executing)
{
    {
        std::lock_guard lock(mutex_);
        executing_ = executing;
    }
    didChangeValueForKey("isExecuting");
}

void Operation::setFinished(bool finished)
{
    {
        std::lock_guard lock(mutex_);
        finished_ = finished;
    }
    didChangeValueForKey("isFinished");
}

void Operation::didChangeValueForKey(std::string_view key)
{
    std::shared_ptr<OperationQueueCore> queue;
    if (key != "isFinished") {
        if (key == "isReady" || key == "isCancelled") {
            std::lock_guard lock(mutex_);
            queue = queue_.lock();
        }
        if (queue)
            queue->schedule();
        return;
    }
    // Reads the virtual getter, so a subclass with its own flags is honoured; a notice sent before
    // finishing is ignored.
    if (!isFinished())
        return;
    auto self = weak_from_this().lock(); // kept alive while the news goes out
    std::function<void()> completion;
    std::vector<std::weak_ptr<Operation>> dependants;
    {
        std::lock_guard lock(mutex_);
        // Both start()'s own notice and the queue's extra one arrive here; only the first goes
        // past.
        if (finishClaimed_)
            return;
        finishClaimed_ = true; // the rest happens once
        // Moving the block out and clearing the member releases what it captured, the operation
        // itself included.
        completion = std::move(completionBlock_);
        completionBlock_ = nullptr;
        dependants = dependants_;
        queue = queue_.lock();
    }
    if (completion)
        completion();
    // Dropped before waiters wake, so the block's own hold on its captures is gone when
    // waitUntilFinished() returns.
    completion = nullptr;
    {
        std::lock_guard lock(mutex_);
        finishDelivered_ = true;
    }
    finishedCondition_.notify_all();
    // Dependants that no longer exist are skipped.
    for (auto& weak : dependants)
        if (auto dependant = weak.lock())
            dependant->didChangeValueForKey("isReady");
    // Without a live owner there is nothing to hand back to the queue.
    if (queue && self)
        queue->operationDidFinish(self);
}

} // namespace pf
