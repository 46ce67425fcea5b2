#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/Application.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// An operation queue whose operations run strictly one after another, in the order added: each new
// operation depends on the one added before it (taken and added under one lock, so two threads
// adding at once still form one chain). When the app enters the background the queue asks for
// background time (while shouldContinueWhenAppEnterBackground) and gives it back once drained.
class LMLOrderedOperationQueue : public std::enable_shared_from_this<LMLOrderedOperationQueue> {
public:
    static std::shared_ptr<LMLOrderedOperationQueue> create();
    ~LMLOrderedOperationQueue();
    LMLOrderedOperationQueue(const LMLOrderedOperationQueue&) = delete;
    LMLOrderedOperationQueue& operator=(const LMLOrderedOperationQueue&) = delete;

    void addOperation(const std::shared_ptr<pf::Operation>& operation);
    void addOperations_waitUntilFinished(const std::vector<std::shared_ptr<pf::Operation>>& operations, bool wait);
    void addOperationWithBlock(std::function<void()> block);
    void waitUntilAllOperationsAreFinished();
    std::size_t operationCount() const { return queue_->operationCount(); }

    bool shouldContinueWhenAppEnterBackground() const { return shouldContinue_; }
    void setShouldContinueWhenAppEnterBackground(bool value) { shouldContinue_ = value; }
    pf::BackgroundTaskIdentifier backgroundTask() const { return backgroundTask_; }

private:
    LMLOrderedOperationQueue();
    void didEnterBackground();

    std::shared_ptr<pf::OperationQueue> queue_;
    std::mutex mutex_;                       // the chain's end and adding
    std::shared_ptr<pf::Operation> last_;
    std::atomic<bool> shouldContinue_ { true };
    pf::BackgroundTaskIdentifier backgroundTask_ = pf::kBackgroundTaskInvalid; // main thread
    pf::NotificationCenter::ObserverToken backgroundToken_;
};
