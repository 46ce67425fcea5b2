/*
 * Exercises the main, serial and global queues: the order and thread of their blocks, sync running
 * inline from the queue's own context, the global pool growing under blocking work, delayed blocks
 * under the virtual clock, and once. The main queue only makes progress while the test drives the
 * main run loop with runMainLoopOnce or runMainLoopUntil. Counter lets other threads report
 * progress, with kCap bounding each wait.
 */
#include "RunLoopTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

using namespace pf;
using pf::test::runMainLoopOnce;
using pf::test::runMainLoopUntil;

namespace {

// Upper bound on every wait, so a deadlock fails a test instead of hanging it.
constexpr auto kCap = std::chrono::seconds(10);

// Waits (with the cap) until a counter reaches a value.
class Counter {
public:
    void increment()
    {
        std::lock_guard lock(mutex_);
        ++count_;
        condition_.notify_all();
    }
    // Returns false if the cap runs out before the count reaches value.
    bool waitFor(int value)
    {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, kCap, [&] { return count_ >= value; });
    }
    int count()
    {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int count_ = 0;
};

} // namespace

TEST(DispatchQueue, MainQueueRunsBlocksInOrderOnTheMainRunLoop)
{
    std::vector<int> order;
    std::atomic<bool> allOnMain { true };
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i)
            DispatchQueue::main()->async([&, i] {
                allOnMain = allOnMain && RunLoop::isMainThread();
                order.push_back(i);
            });
        // sync from another thread blocks the poster until the main loop runs the block. It is
        // queued after the five async blocks, so 99 comes last.
        DispatchQueue::main()->sync([&] { order.push_back(99); });
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return order.size() == 6; }));
    poster.join();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4, 99 }));
    EXPECT_TRUE(allOnMain);

    bool inline_ = false;
    DispatchQueue::main()->sync([&] { inline_ = true; }); // on the main thread: runs at once
    EXPECT_TRUE(inline_);
}

TEST(DispatchQueue, SerialQueueRunsOneBlockAtATimeInOrder)
{
    auto queue = DispatchQueue::createSerial("test.serial");
    std::vector<int> order;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            if (++inside > 1)
                overlapped = true;
            order.push_back(i);
            --inside;
        });
    }
    bool nestedRan = false;
    // A nested sync on the queue already running it must run at once, because waiting for its own
    // queue would never return.
    queue->sync([&] { queue->sync([&] { nestedRan = true; }); }); // its own block: runs inline
    // The outer sync waited behind all 200 async blocks, so order is complete and can be read with
    // no further waiting.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(nestedRan);
    EXPECT_EQ(queue->label(), "test.serial");
}

TEST(DispatchQueue, GlobalQueueRunsBlocksConcurrentlyEvenWhenTheyWaitForEachOther)
{
    // Each block waits until all of them have started: only a pool that grows can finish this.
    constexpr int kBlocks = 12;
    Counter started, finished;
    for (int i = 0; i < kBlocks; ++i) {
        DispatchQueue::global()->async([&] {
            started.increment();
            started.waitFor(kBlocks);
            finished.increment();
        });
    }
    // A fixed pool with fewer than 12 threads would leave the blocks waiting on each other until
    // the cap, and this check would fail.
    EXPECT_TRUE(finished.waitFor(kBlocks));
    int value = 0;
    DispatchQueue::global()->sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(DispatchQueue, AfterOnTheMainQueueRunsWhenVirtualTimeReachesTheDelay)
{
    Clock::useVirtualTime();
    std::vector<std::string> ran;
    DispatchQueue::main()->after(5, [&] { ran.push_back("5s"); });
    DispatchQueue::main()->after(2, [&] { ran.push_back("2s"); });
    // 1.9 seconds is short of the 2-second delay; the following 0.1 reaches it exactly.
    Clock::advance(1.9);
    runMainLoopOnce();
    EXPECT_TRUE(ran.empty());
    Clock::advance(0.1);
    runMainLoopOnce(kTrackingRunLoopMode); // also while tracking
    EXPECT_EQ(ran, std::vector<std::string> { "2s" });
    Clock::advance(3);
    runMainLoopOnce();
    EXPECT_EQ(ran, (std::vector<std::string> { "2s", "5s" }));
    // Once both blocks have run, nothing is pending, so the loop reports Finished.
    EXPECT_EQ(runMainLoopOnce(), RunLoop::RunResult::Finished);
    Clock::useRealTime();
}

TEST(DispatchQueue, AfterOnASerialQueueRunsThereOnceVirtualTimeHasPassed)
{
    Clock::useVirtualTime();
    auto queue = DispatchQueue::createSerial("test.after");
    Counter ran;
    std::vector<double> times;
    queue->after(60, [&] {
        times.push_back(Clock::monotonic());
        ran.increment();
    });
    double start = Clock::monotonic();
    // The block runs on the queue's thread once virtual time passes 60. The virtual clock never
    // moves on its own, so the time the block records is exactly start + 60.
    Clock::advance(60);
    EXPECT_TRUE(ran.waitFor(1));
    // The empty sync waits until the delayed block has returned, so times is not read while the
    // block could still be running.
    queue->sync([] { });
    EXPECT_EQ(times, std::vector<double> { start + 60 });
    Clock::useRealTime();
}

TEST(DispatchQueue, OnceRunsItsBlockOnceAcrossThreads)
{
    // Static so the flag outlives every thread that uses it.
    static std::once_flag flag;
    std::atomic<int> runs { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { DispatchQueue::once(flag, [&] { ++runs; }); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(runs, 1);
}
