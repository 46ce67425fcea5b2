/*
 * Sends blocks along one of three routes by queue kind: the main run loop, a process-wide pool of
 * detached worker threads, or a per-queue deque for serial queues that a single pool task drains
 * at a time. sync is built on async for serial queues: it blocks the caller on a Waiter unless the
 * caller is already inside that queue's drain. after() makes a one-shot timer, on the main loop
 * for the main queue and otherwise on a shared timer thread whose timer hands the block back
 * through async. The pool, the timer thread and the main and global queues are allocated once and
 * never freed.
 */
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SignalStack.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace pf {

namespace {

// The workers behind the global queue. A worker is added whenever a block arrives and no worker is
// idle (up to a limit), so blocks that wait for one another cannot starve the pool. Workers live
// until the process ends.
class WorkerPool {
public:
    static WorkerPool& shared()
    {
        static WorkerPool* pool = new WorkerPool; // also used by threads still running during exit
        return *pool;
    }

    void submit(std::function<void()> block)
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        // A thread is started when queued blocks outnumber idle workers. With 2 idle workers and a
        // third block queued, 3 > 2 starts a thread. At the limit, blocks simply wait in the
        // deque.
        if (blocks_.size() > idle_ && threads_ < kMaximumThreads) {
            ++threads_;
            std::thread([this] { work(); }).detach();
        } else {
            condition_.notify_one();
        }
    }

private:
    static constexpr std::size_t kMaximumThreads = 64;

    void work()
    {
        SignalStack::ensureForCurrentThread();
        std::unique_lock lock(mutex_);
        for (;;) {
            // idle_ counts only workers blocked in wait. submit compares it with the queue length
            // to decide whether a new thread is needed.
            ++idle_;
            condition_.wait(lock, [&] { return !blocks_.empty(); });
            --idle_;
            auto block = std::move(blocks_.front());
            blocks_.pop_front();
            // The block runs without the lock, so it may submit more blocks, and other workers
            // keep taking work.
            lock.unlock();
            block();
            block = nullptr; // its captures die before the worker waits again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::function<void()>> blocks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

// The thread whose run loop holds the timers of delayed blocks for queues other than the main one.
RunLoop& timerLoop()
{
    // Made and started on the first delayed block for a non-main queue. It is never destroyed, so
    // its run loop outlives every caller.
    static Thread* thread = [] {
        auto* t = new Thread({}, "pf.dispatch.timers");
        t->start();
        return t;
    }();
    return thread->runLoop();
}

// The serial queue whose block runs on this thread, if any.
thread_local const DispatchQueue* currentSerialQueue = nullptr;

// Lets one thread block until another signals. done is checked under the mutex, so a signal sent
// before wait() begins is not lost.
struct Waiter {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;

    void signal()
    {
        std::lock_guard lock(mutex);
        done = true;
        condition.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return done; });
    }
};

} // namespace

struct DispatchQueue::SerialState {
    std::mutex mutex;
    std::deque<std::function<void()>> blocks;
    // True while a drain task is queued or running. Only one drain runs at a time, which keeps the
    // queue serial and in order.
    bool draining = false;
};

DispatchQueue::DispatchQueue(Kind kind, std::string label) : kind_(kind), label_(std::move(label))
{
    if (kind_ == Kind::Serial)
        serial_ = std::make_unique<SerialState>();
}

std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<DispatchQueue>(Kind::Main, "main-thread"));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global()
{
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<DispatchQueue>(Kind::Concurrent, "global"));
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label)
{
    return std::make_shared<DispatchQueue>(Kind::Serial, std::move(label));
}

void DispatchQueue::async(std::function<void()> block)
{
    switch (kind_) {
    case Kind::Main:
        RunLoop::main().perform(std::move(block));
        return;
    case Kind::Concurrent:
        WorkerPool::shared().submit(std::move(block));
        return;
    case Kind::Serial: {
        std::lock_guard lock(serial_->mutex);
        serial_->blocks.push_back(std::move(block));
        // A drain already under way will reach this block, so no second task is submitted.
        if (serial_->draining)
            return;
        serial_->draining = true;
    }
        // The captured shared_ptr keeps the queue alive until its drain ends. shared_from_this
        // requires the queue to be owned by a shared_ptr.
        WorkerPool::shared().submit([self = shared_from_this()] { self->drainSerial(); });
        return;
    }
}

void DispatchQueue::drainSerial()
{
    // Marks this thread as inside the queue, so a nested sync on the same queue runs inline
    // instead of waiting on itself.
    currentSerialQueue = this;
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard lock(serial_->mutex);
            if (serial_->blocks.empty()) {
                // Cleared under the same lock as the emptiness check. A concurrent async either
                // lands before the check and is drained, or sees false and submits a new drain.
                serial_->draining = false;
                break;
            }
            block = std::move(serial_->blocks.front());
            serial_->blocks.pop_front();
        }
        // Runs outside the lock, so the block may call async on this same queue.
        block();
    }
    currentSerialQueue = nullptr;
}

void DispatchQueue::sync(std::function<void()> block)
{
    switch (kind_) {
    case Kind::Main:
        RunLoop::main().performAndWait(std::move(block));
        return;
    case Kind::Concurrent:
        block();
        return;
    case Kind::Serial:
        if (currentSerialQueue == this) {
            block();
            return;
        }
        // The Waiter is shared because the queued block, running on a pool thread, signals it
        // after the caller may have begun waiting.
        auto waiter = std::make_shared<Waiter>();
        async([block = std::move(block), waiter] {
            block();
            waiter->signal();
        });
        waiter->wait();
        return;
    }
}

void DispatchQueue::after(double seconds, std::function<void()> block)
{
    if (kind_ == Kind::Main) {
        // Scheduled in the common modes, so the block runs whichever mode the main loop is
        // running.
        RunLoop::main().addTimer(Timer::timerWithTimeInterval(seconds, false, [block = std::move(block)](Timer&) { block(); }),
                                 kRunLoopCommonModes);
        return;
    }
    // The one-shot timer holds the queue and the block. When it fires, it passes a copy of the
    // block to async, so the block runs on its own queue, not on the timer thread.
    auto timer = Timer::timerWithTimeInterval(seconds, false, [self = shared_from_this(), block = std::move(block)](Timer&) {
        self->async(block);
    });
    timerLoop().addTimer(timer, kRunLoopCommonModes);
}

// std::call_once runs the block at most once per flag, even when threads race. If the block
// throws, the flag stays unset and a later call tries again.
void DispatchQueue::once(std::once_flag& flag, const std::function<void()>& block) { std::call_once(flag, block); }

} // namespace pf
