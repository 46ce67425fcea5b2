#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace pf {

struct OperationQueueCore;

// A unit of work for an OperationQueue, or to start() directly.
//
// A plain operation overrides main(): start() runs it on the calling thread and the operation is
// finished when main() returns. An asynchronous operation (isConcurrent() answers true) overrides
// start() to begin its work and return at once; it finishes itself later. Such a subclass either
// uses the base flags through setExecuting() / setFinished(), or overrides isExecuting() /
// isFinished() with flags of its own and calls didChangeValueForKey("isExecuting" / "isFinished")
// after changing them. Either way the queue learns of the change, a dependant becomes ready, the
// completion block runs (once, on the thread that finished the operation) and waitUntilFinished()
// returns.
//
// An operation is ready when every dependency has finished, or as soon as it is cancelled (a
// cancelled operation is started at once and finishes without running main()). Among ready
// operations a queue starts the higher queue priority first, then the earlier added.
//
// Operations are shared objects: make them with std::make_shared.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    Operation() = default;
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual void start();
    virtual void main() { }
    virtual bool isConcurrent() const { return false; }

    virtual bool isCancelled() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isReady() const;
    // Marks the operation cancelled (before it finishes); the work itself checks isCancelled().
    virtual void cancel();

    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    QueuePriority queuePriority() const;
    void setQueuePriority(QueuePriority priority);

    // Runs once when the operation finishes, then is released (so it may capture the operation).
    std::function<void()> completionBlock() const;
    void setCompletionBlock(std::function<void()> block);

    // Blocks the calling thread until the operation has finished and its completion block has run.
    void waitUntilFinished();

    // Tells the operation's queue, dependants and waiters that "isFinished", "isExecuting",
    // "isReady" or "isCancelled" changed; they read the state again through the virtual getters.
    void didChangeValueForKey(std::string_view key);

protected:
    // The base state flags, for subclasses that do not keep their own.
    void setExecuting(bool executing);
    void setFinished(bool finished);

private:
    friend struct OperationQueueCore;

    void addDependant(const std::weak_ptr<Operation>& dependant);

    mutable std::mutex mutex_;
    std::condition_variable finishedCondition_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    bool finishClaimed_ = false;   // one thread delivers the news of finishing
    bool finishDelivered_ = false; // the completion block has run
    QueuePriority priority_ = QueuePriority::Normal;
    std::function<void()> completionBlock_;
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::weak_ptr<Operation>> dependants_;
    std::weak_ptr<OperationQueueCore> queue_;
};

} // namespace pf
