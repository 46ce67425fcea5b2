/*
 * Schedules operations for a queue. The public OperationQueue is a thin handle over a shared core.
 * The core keeps every unfinished operation in adding order, keeps the not-yet-started ones in a
 * map sorted by start order, and counts the started ones. add() and every state change that can
 * free a place or make an operation ready call schedule(), which starts ready operations up to the
 * limit; operationDidFinish() removes an operation and schedules again. The core's mutex guards
 * all its fields, while operation getters are called without it.
 */
#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueueCore.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <thread>

namespace pf {

namespace {
std::size_t limitFor(int maxConcurrent)
{
    // A negative count means the machine's default; hardware_concurrency() may answer 0, so at
    // least 2 is used. A count of 0 starts nothing.
    if (maxConcurrent >= 0)
        return std::size_t(maxConcurrent);
    return std::max(2u, std::thread::hardware_concurrency());
}
} // namespace

void OperationQueueCore::add(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        throw std::invalid_argument("OperationQueue: a null operation");
    Operation::QueuePriority priority;
    {
        std::lock_guard lock(operation->mutex_);
        // The operation's lock is released before the queue's is taken, so the two are not held
        // together here.
        if (!operation->queue_.expired() || operation->executing_ || operation->finished_)
            throw std::invalid_argument("OperationQueue: the operation is already in a queue, executing or finished");
        operation->queue_ = weak_from_this();
        priority = operation->priority_;
    }
    {
        std::lock_guard lock(mutex);
        Entry entry;
        entry.position = operations.insert(operations.end(), operation);
        // Negating the priority makes higher ones sort first: High (4) gives -4, before Normal's
        // 0; the sequence breaks ties by adding order.
        entry.key = { -int(priority), nextSequence++ };
        waiting.emplace(entry.key, operation);
        entries.emplace(operation.get(), entry);
    }
    schedule();
}

void OperationQueueCore::schedule()
{
    // The waiting operations are looked at in start order, a few at a time, until the free places
    // are taken: with many queued, finding the next one costs little.
    std::vector<std::shared_ptr<Operation>> toStart;
    std::optional<WaitingKey> after;
    for (;;) {
        std::vector<std::pair<WaitingKey, std::shared_ptr<Operation>>> batch;
        {
            std::lock_guard lock(mutex);
            std::size_t limit = limitFor(maxConcurrent);
            if (suspended || startedCount >= limit)
                break;
            // Takes twice the free places, at least 8, since some looked at may not be ready: with
            // limit 4 and 1 started, 6 are wanted, raised to 8.
            std::size_t wanted = std::max<std::size_t>(8, 2 * (limit - startedCount));
            // upper_bound past the last key seen continues where the previous batch ended.
            for (auto it = after ? waiting.upper_bound(*after) : waiting.begin(); it != waiting.end() && batch.size() < wanted; ++it)
                batch.emplace_back(it->first, it->second);
        }
        // No waiting operations remain beyond the cursor: every candidate has been looked at.
        if (batch.empty())
            break;
        after = batch.back().first;
        // Outside the lock: the getters may take the operations' own locks.
        std::vector<std::shared_ptr<Operation>> ready;
        for (auto& [key, operation] : batch)
            if (operation->isReady())
                ready.push_back(operation);
        std::lock_guard lock(mutex);
        for (auto& operation : ready) {
            // The state may have changed while the lock was free, so the limit and each entry are
            // checked again.
            if (suspended || startedCount >= limitFor(maxConcurrent))
                break;
            auto it = entries.find(operation.get());
            if (it == entries.end() || it->second.started)
                continue; // finished or started meanwhile
            it->second.started = true;
            ++startedCount;
            waiting.erase(it->second.key);
            toStart.push_back(operation);
        }
    }
    for (auto& operation : toStart) {
        // An asynchronous operation's start() only begins its work and returns: it is started on
        // this thread, sparing a hand-over to a worker. A plain one runs on a worker.
        auto run = [core = shared_from_this(), operation] { // core: kept while running
            operation->start();
            // In case the operation finished without telling; delivers the news only once.
            operation->didChangeValueForKey("isFinished");
        };
        if (operation->isConcurrent())
            run();
        else
            DispatchQueue::global()->async(std::move(run));
    }
}

void OperationQueueCore::operationDidFinish(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard lock(mutex);
        auto it = entries.find(operation.get());
        // An operation already removed, or never added here, is ignored.
        if (it == entries.end())
            return;
        operations.erase(it->second.position);
        if (it->second.started)
            --startedCount;
        else
            waiting.erase(it->second.key);
        entries.erase(it);
        if (operations.empty())
            allFinished.notify_all();
    }
    // The freed place may let another waiting operation start.
    schedule();
}

void OperationQueueCore::priorityDidChange(const Operation& operation, Operation::QueuePriority priority)
{
    std::lock_guard lock(mutex);
    auto it = entries.find(&operation);
    // A started operation is out of the waiting map, so its priority no longer matters here.
    if (it == entries.end() || it->second.started)
        return;
    // Extracting and reinserting the node re-sorts it without copying the operation; the sequence
    // part of the key stays, so order among equal priorities is kept.
    auto node = waiting.extract(it->second.key);
    it->second.key.first = -int(priority);
    node.key() = it->second.key;
    waiting.insert(std::move(node));
}

OperationQueue::OperationQueue() : core_(std::make_shared<OperationQueueCore>()) { }

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) { core_->add(operation); }

void OperationQueue::addOperations_waitUntilFinished(const std::vector<std::shared_ptr<Operation>>& operations, bool wait)
{
    // All are added before any wait, so they can run together.
    for (auto& operation : operations)
        core_->add(operation);
    if (wait)
        for (auto& operation : operations)
            operation->waitUntilFinished();
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    addOperation(BlockOperation::blockOperationWithBlock(std::move(block)));
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(core_->mutex);
    return { core_->operations.begin(), core_->operations.end() };
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(core_->mutex);
    return core_->operations.size();
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(core_->mutex);
    return core_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    {
        std::lock_guard lock(core_->mutex);
        // Every negative count is stored as the default.
        core_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    }
    // A larger limit may let more waiting operations start now.
    core_->schedule();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(core_->mutex);
    return core_->suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    {
        std::lock_guard lock(core_->mutex);
        core_->suspended = suspended;
    }
    // On resuming, waiting operations start; when suspending, schedule() stops at once.
    core_->schedule();
}

std::string OperationQueue::name() const
{
    std::lock_guard lock(core_->mutex);
    return core_->name;
}

void OperationQueue::setName(std::string name)
{
    std::lock_guard lock(core_->mutex);
    core_->name = std::move(name);
}

void OperationQueue::cancelAllOperations()
{
    // Cancels a copy of the list, outside the queue's lock, since cancel() calls back into
    // schedule().
    for (auto& operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(core_->mutex);
    // Woken by operationDidFinish() when the last operation leaves.
    core_->allFinished.wait(lock, [&] { return core_->operations.empty(); });
}

} // namespace pf
