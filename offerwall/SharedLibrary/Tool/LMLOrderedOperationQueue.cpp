/*
 * Runs work one item at a time by making each added operation depend on the one added before it,
 * before passing it to a platform operation queue. The end of that chain is kept in last_, guarded
 * by mutex_. Instances come only from create(), which subscribes to the background notification
 * through a weak pointer; the destructor unsubscribes. In the background, didEnterBackground may
 * take background time and ends it once a detached thread sees the queue drain.
 */
#include "offerwall/SharedLibrary/Tool/LMLOrderedOperationQueue.h"

#include "platform/foundation/DeviceInfo.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <thread>

std::shared_ptr<LMLOrderedOperationQueue> LMLOrderedOperationQueue::create()
{
    std::shared_ptr<LMLOrderedOperationQueue> queue(new LMLOrderedOperationQueue());
    std::weak_ptr<LMLOrderedOperationQueue> weakQueue = queue;
    // The block captures only a weak pointer, so the notification centre never keeps the queue
    // alive.
    queue->backgroundToken_ = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        pf::kApplicationDidEnterBackgroundNotification, nullptr, nullptr, [weakQueue](const pf::Notification&) {
            if (auto self = weakQueue.lock())
                self->didEnterBackground();
        });
    return queue;
}

LMLOrderedOperationQueue::LMLOrderedOperationQueue() : queue_(std::make_shared<pf::OperationQueue>()) { }

LMLOrderedOperationQueue::~LMLOrderedOperationQueue()
{
    pf::NotificationCenter::defaultCenter().removeObserver(backgroundToken_);
}

void LMLOrderedOperationQueue::addOperation(const std::shared_ptr<pf::Operation>& operation)
{
    std::lock_guard lock(mutex_);
    if (last_)
        operation->addDependency(last_);
    last_ = operation;
    queue_->addOperation(operation);
}

void LMLOrderedOperationQueue::addOperations_waitUntilFinished(const std::vector<std::shared_ptr<pf::Operation>>& operations, bool wait)
{
    if (operations.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        // Starts from the current end of the chain, so the batch runs after everything added
        // earlier and then in its own order.
        std::shared_ptr<pf::Operation> previous = last_;
        for (const auto& operation : operations) {
            if (previous)
                operation->addDependency(previous);
            previous = operation;
        }
        last_ = previous;
        // Never waits while holding mutex_, which would stall other threads adding work; the
        // optional wait happens after the lock is released.
        queue_->addOperations_waitUntilFinished(operations, false);
    }
    if (wait)
        for (const auto& operation : operations)
            operation->waitUntilFinished();
}

void LMLOrderedOperationQueue::addOperationWithBlock(std::function<void()> block)
{
    addOperation(pf::BlockOperation::blockOperationWithBlock(std::move(block)));
}

void LMLOrderedOperationQueue::waitUntilAllOperationsAreFinished() { queue_->waitUntilAllOperationsAreFinished(); }

void LMLOrderedOperationQueue::didEnterBackground()
{
    pf::Application& app = pf::Application::sharedApplication();
    // Asks for background time only when none is held, so a second notification does not begin
    // another task.
    if (pf::DeviceInfo::isMultitaskingSupported() && shouldContinue_ && backgroundTask_ == pf::kBackgroundTaskInvalid) {
        backgroundTask_ = app.beginBackgroundTaskWithExpirationHandler([weakSelf = weak_from_this()] {
            // When the time runs out the task is ended and cleared, so the drain callback below
            // finds it invalid and does nothing.
            if (auto self = weakSelf.lock()) {
                pf::Application::sharedApplication().endBackgroundTask(self->backgroundTask_);
                self->backgroundTask_ = pf::kBackgroundTaskInvalid;
            }
        });
    }
    // Waits for the queue to drain off the main thread, then gives the background time back there.
    std::shared_ptr<pf::OperationQueue> queue = queue_;
    // The thread holds the operation queue strongly but this object weakly, so this object may be
    // destroyed while the thread still waits.
    std::weak_ptr<LMLOrderedOperationQueue> weakSelf = weak_from_this();
    std::thread([queue, weakSelf] {
        queue->waitUntilAllOperationsAreFinished();
        pf::RunLoop::main().perform([weakSelf] {
            auto self = weakSelf.lock();
            // Returns early when the expiration handler has already ended the task, or when none
            // was begun.
            if (!self || self->backgroundTask_ == pf::kBackgroundTaskInvalid)
                return;
            pf::Application::sharedApplication().endBackgroundTask(self->backgroundTask_);
            self->backgroundTask_ = pf::kBackgroundTaskInvalid;
        });
    }).detach();
}
