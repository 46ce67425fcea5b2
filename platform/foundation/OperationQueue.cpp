#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueueCore.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace pf {

namespace {
std::size_t limitFor(int maxConcurrent)
{
    if (maxConcurrent >= 0)
        return std::size_t(maxConcurrent);
    return std::max(2u, std::thread::hardware_concurrency());
}
} // namespace

void OperationQueueCore::add(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        throw std::invalid_argument("OperationQueue: a null operation");
    {
        std::lock_guard lock(operation->mutex_);
        if (!operation->queue_.expired() || operation->executing_ || operation->finished_)
            throw std::invalid_argument("OperationQueue: the operation is already in a queue, executing or finished");
        operation->queue_ = weak_from_this();
    }
    {
        std::lock_guard lock(mutex);
        operations.push_back(operation);
    }
    schedule();
}

void OperationQueueCore::schedule()
{
    std::vector<std::shared_ptr<Operation>> waiting;
    {
        std::lock_guard lock(mutex);
        if (suspended || started.size() >= limitFor(maxConcurrent))
            return;
        for (auto& operation : operations)
            if (!started.count(operation.get()))
                waiting.push_back(operation);
    }
    // Choose outside the lock: the getters may take the operations' own locks.
    std::vector<std::pair<Operation::QueuePriority, std::shared_ptr<Operation>>> ready;
    for (auto& operation : waiting)
        if (operation->isReady())
            ready.emplace_back(operation->queuePriority(), operation);
    std::stable_sort(ready.begin(), ready.end(), [](auto& a, auto& b) { return a.first > b.first; });

    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(mutex);
        for (auto& [priority, operation] : ready) {
            if (suspended || started.size() >= limitFor(maxConcurrent))
                break;
            bool stillQueued = std::find(operations.begin(), operations.end(), operation) != operations.end();
            if (stillQueued && started.insert(operation.get()).second)
                toStart.push_back(operation);
        }
    }
    for (auto& operation : toStart) {
        DispatchQueue::global()->async([core = shared_from_this(), operation] { // core: kept while running
            operation->start();
            // In case the operation finished without telling; delivers the news only once.
            operation->didChangeValueForKey("isFinished");
        });
    }
}

void OperationQueueCore::operationDidFinish(const std::shared_ptr<Operation>& operation)
{
    {
        std::lock_guard lock(mutex);
        auto it = std::find(operations.begin(), operations.end(), operation);
        if (it == operations.end())
            return;
        operations.erase(it);
        started.erase(operation.get());
        if (operations.empty())
            allFinished.notify_all();
    }
    schedule();
}

OperationQueue::OperationQueue() : core_(std::make_shared<OperationQueueCore>()) { }

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) { core_->add(operation); }

void OperationQueue::addOperations_waitUntilFinished(const std::vector<std::shared_ptr<Operation>>& operations, bool wait)
{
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
    return core_->operations;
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
        core_->maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    }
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
    for (auto& operation : operations())
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(core_->mutex);
    core_->allFinished.wait(lock, [&] { return core_->operations.empty(); });
}

} // namespace pf
