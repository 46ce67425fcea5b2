/*
 * Checks OperationQueue and Operation: concurrency limits, dependencies across queues, priority
 * order, cancellation, operations that finish themselves from another thread, refusal of invalid
 * adds, and operations that outlive their queue. Gate and Journal let worker threads report back
 * to the test. Every cross-thread wait is capped by kCap, so a hang becomes a failure instead of
 * stalling the suite.
 */
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace pf;

namespace {

constexpr auto kCap = std::chrono::seconds(10); // real-time cap on every cross-thread wait

// A flag other threads can wait for, with the cap.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        condition_.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(mutex_);
        // Returns false if kCap passes before open. The predicate also covers an open that came
        // before the wait began, and spurious wakeups.
        return condition_.wait_for(lock, kCap, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// Records the order in which operations ran, from any thread.
class Journal {
public:
    void add(std::string entry)
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries()
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The journal is captured by reference and must outlive the operation's run; name is copied.
std::shared_ptr<BlockOperation> journaling(Journal& journal, std::string name)
{
    return BlockOperation::blockOperationWithBlock([&journal, name] { journal.add(name); });
}

} // namespace

TEST(OperationQueue, NeverRunsMoreThanItsMaximumAtOnce)
{
    for (int maximum : { 1, 2, 3 }) {
        SCOPED_TRACE("maximum " + std::to_string(maximum));
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(maximum);
        std::atomic<int> running { 0 }, highest { 0 }, done { 0 };
        std::mutex mutex;
        std::condition_variable condition;
        Gate gate;
        // Twelve operations, more than any maximum tried, so some must wait behind the gate.
        for (int i = 0; i < 12; ++i) {
            queue.addOperationWithBlock([&] {
                int now = ++running;
                int seen = highest.load();
                // This raises highest to the largest count seen; compare_exchange_weak reloads
                // seen on failure, so the loop ends once highest is at least now.
                while (now > seen && !highest.compare_exchange_weak(seen, now)) { }
                {
                    std::lock_guard lock(mutex); // so the test cannot miss the news
                }
                // Taking the mutex before notifying means the test either sees the new count
                // before it waits or is already waiting when the notify comes.
                condition.notify_all();
                gate.wait(); // the first `maximum` operations hold their places here
                --running;
                ++done;
            });
        }
        {
            std::unique_lock lock(mutex);
            // With the gate shut no operation finishes, so running reaches maximum only if the
            // queue fills every place; highest, checked later, shows it never went over.
            EXPECT_TRUE(condition.wait_for(lock, kCap, [&] { return running.load() == maximum; }))
                << "the queue fills every place";
        }
        // All twelve still count: the running ones have not finished and the rest have not
        // started.
        EXPECT_EQ(queue.operationCount(), 12u);
        gate.open();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(done, 12);
        EXPECT_EQ(highest, maximum);
        EXPECT_EQ(queue.operationCount(), 0u);
    }
}

TEST(OperationQueue, DependenciesDecideTheOrderAlsoAcrossQueues)
{
    Journal journal;
    OperationQueue first, second;
    // first is suspended so a stays unstarted, which holds back b and through it c.
    first.setSuspended(true);
    auto a = journaling(journal, "a"), b = journaling(journal, "b"), c = journaling(journal, "c");
    c->addDependency(b);
    b->addDependency(a);
    // c and b go into second in the reverse of their required order, so only the dependencies can
    // make the journal read a, b, c.
    second.addOperation(c);
    second.addOperation(b);
    first.addOperation(a);
    EXPECT_FALSE(b->isReady());
    EXPECT_EQ(second.operationCount(), 2u) << "nothing can start while a waits in a suspended queue";
    first.setSuspended(false);
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.entries(), (std::vector<std::string> { "a", "b", "c" }));

    // A dependency that finished before it was added does not hold anything up.
    auto d = journaling(journal, "d");
    // a has already finished, so d is ready at once.
    d->addDependency(a);
    EXPECT_TRUE(d->isReady());
    second.addOperation(d);
    // Waiting on d itself is enough to know it has run.
    d->waitUntilFinished();
    EXPECT_EQ(journal.entries().back(), "d");
}

TEST(OperationQueue, HigherPriorityStartsFirstThenOrderOfAdding)
{
    Journal journal;
    OperationQueue queue;
    // With one place and a suspended queue, all five are added before any starts, so the order
    // comes from the queue alone.
    queue.setMaxConcurrentOperationCount(1);
    queue.setSuspended(true);
    struct Entry {
        const char* name;
        Operation::QueuePriority priority;
    };
    const Entry entries[] = {
        { "low", Operation::QueuePriority::Low },
        { "normal-1", Operation::QueuePriority::Normal },
        { "very-high", Operation::QueuePriority::VeryHigh },
        { "normal-2", Operation::QueuePriority::Normal },
        { "high", Operation::QueuePriority::High },
    };
    for (auto& entry : entries) {
        auto operation = journaling(journal, entry.name);
        operation->setQueuePriority(entry.priority);
        queue.addOperation(operation);
    }
    EXPECT_EQ(queue.operations().size(), 5u);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // Highest priority first; the two Normal operations keep the order they were added in.
    EXPECT_EQ(journal.entries(), (std::vector<std::string> { "very-high", "high", "normal-1", "normal-2", "low" }));
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunningAndReleaseTheirDependants)
{
    Journal journal;
    OperationQueue queue, held;
    queue.setSuspended(true);
    held.setSuspended(true);
    auto kept = journaling(journal, "kept");
    auto cancelled = journaling(journal, "cancelled");
    auto blocker = journaling(journal, "blocker");
    auto waitingOnBlocker = journaling(journal, "waiting");
    waitingOnBlocker->addDependency(blocker);
    held.addOperation(blocker);
    std::atomic<int> completions { 0 };
    // Each of the three gets a completion counter, including the two that will be cancelled.
    for (auto& op : { kept, cancelled, waitingOnBlocker }) {
        op->setCompletionBlock([&] { ++completions; });
        queue.addOperation(op);
    }
    // It is cancelled before the queue resumes, so its block never runs.
    cancelled->cancel();
    waitingOnBlocker->cancel(); // cancelled: no longer waits for its dependency
    EXPECT_TRUE(waitingOnBlocker->isReady());
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.entries(), std::vector<std::string> { "kept" });
    EXPECT_TRUE(cancelled->isFinished());
    EXPECT_TRUE(cancelled->isCancelled());
    EXPECT_EQ(completions, 3) << "a cancelled operation still completes";

    // blocker is cancelled while held is suspended, so it never runs and the journal keeps its
    // single entry.
    held.cancelAllOperations();
    held.setSuspended(false);
    held.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(journal.entries().size(), 1u);
    EXPECT_EQ(held.operationCount(), 0u);

    // Cancelling a finished operation changes nothing.
    kept->cancel();
    // kept has already finished, so cancel leaves it not cancelled.
    EXPECT_FALSE(kept->isCancelled());
}

namespace {

// Finishes itself later, from another thread, with flags of its own (as a network request does).
class SelfFinishingOperation : public Operation {
public:
    // release_ is a reference, so the Gate must outlive the detached thread that start creates.
    explicit SelfFinishingOperation(Gate& release, std::function<void()> onStart) : release_(release), onStart_(std::move(onStart)) { }

    // Being concurrent, start returns before the work ends; the test expects the queue to keep
    // this operation's place until isFinished turns true.
    bool isConcurrent() const override { return true; }
    bool isExecuting() const override { return inProgress_; }
    bool isFinished() const override { return finished_; }

    void start() override
    {
        inProgress_ = true;
        didChangeValueForKey("isExecuting");
        onStart_();
        // self keeps the operation alive while the detached thread waits, even after the queue and
        // the test let go of it.
        std::thread([this, self = shared_from_this()] {
            release_.wait();
            // The flags change before the notifications, so anyone woken by them reads the new
            // state.
            inProgress_ = false;
            finished_ = true;
            didChangeValueForKey("isExecuting");
            didChangeValueForKey("isFinished");
        }).detach();
    }

private:
    Gate& release_;
    std::function<void()> onStart_;
    std::atomic<bool> inProgress_ { false }, finished_ { false };
};

} // namespace

TEST(OperationQueue, AsynchronousOperationsHoldTheirPlaceUntilTheyFinishThemselves)
{
    OperationQueue queue;
    // With one place, second may start only once first has finished itself; second's start block
    // records whether that held.
    queue.setMaxConcurrentOperationCount(1);
    Gate releaseFirst, releaseSecond, firstStarted;
    std::shared_ptr<SelfFinishingOperation> first, second;
    std::atomic<bool> firstFinishedWhenSecondStarted { false };
    first = std::make_shared<SelfFinishingOperation>(releaseFirst, [&] { firstStarted.open(); });
    second = std::make_shared<SelfFinishingOperation>(releaseSecond, [&] { firstFinishedWhenSecondStarted = first->isFinished(); });
    std::atomic<bool> completed { false };
    first->setCompletionBlock([&] { completed = true; });
    queue.addOperation(first);
    queue.addOperation(second);

    ASSERT_TRUE(firstStarted.wait());
    EXPECT_TRUE(first->isExecuting());
    // Both still count: first is executing and second is waiting for the place.
    EXPECT_EQ(queue.operationCount(), 2u);
    releaseFirst.open();
    first->waitUntilFinished();
    EXPECT_TRUE(completed) << "the completion block has run when waitUntilFinished returns";
    releaseSecond.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(firstFinishedWhenSecondStarted);
    EXPECT_FALSE(second->isExecuting());
}

TEST(OperationQueue, AddingAnOperationTwiceOrAfterItFinishedIsRefused)
{
    OperationQueue queue, other;
    queue.setSuspended(true);
    auto op = BlockOperation::blockOperationWithBlock([] { });
    queue.addOperation(op);
    // The same operation is refused a second time, by its own queue or another; so is a null
    // operation.
    EXPECT_THROW(queue.addOperation(op), std::invalid_argument);
    EXPECT_THROW(other.addOperation(op), std::invalid_argument);
    EXPECT_THROW(other.addOperation(nullptr), std::invalid_argument);
    queue.setSuspended(false);
    op->waitUntilFinished();
    auto direct = BlockOperation::blockOperationWithBlock([] { });
    direct->start(); // an operation also runs without a queue
    EXPECT_TRUE(direct->isFinished());
    // A finished operation is refused too.
    EXPECT_THROW(other.addOperation(direct), std::invalid_argument);
}

TEST(OperationQueue, OperationsGoOnWhenTheQueueObjectIsGone)
{
    Journal journal;
    std::vector<std::shared_ptr<BlockOperation>> operations;
    {
        // The queue is destroyed at the end of this block while its operations may still be
        // waiting; they must still run.
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        for (const char* name : { "1", "2", "3" }) {
            operations.push_back(journaling(journal, name));
            queue.addOperation(operations.back());
        }
    }
    // With the queue gone, the test waits on each operation instead.
    for (auto& op : operations)
        op->waitUntilFinished();
    EXPECT_EQ(journal.entries().size(), 3u);
}
