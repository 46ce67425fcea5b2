#include "RunLoopTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <poll.h>

using namespace pf;
using pf::test::runMainLoopOnce;
using pf::test::runMainLoopUntil;

namespace {

class VirtualTimeRunLoop : public ::testing::Test {
protected:
    void SetUp() override { Clock::useVirtualTime(); }
    void TearDown() override { Clock::useRealTime(); }
};

} // namespace

TEST_F(VirtualTimeRunLoop, TimersFireOnlyInTheModesTheyWereAddedIn)
{
    struct Case {
        std::string timerMode;
        std::string runMode;
        bool fires;
    };
    const Case cases[] = {
        { kDefaultRunLoopMode, kDefaultRunLoopMode, true },
        { kDefaultRunLoopMode, kTrackingRunLoopMode, false },
        { kTrackingRunLoopMode, kDefaultRunLoopMode, false },
        { kTrackingRunLoopMode, kTrackingRunLoopMode, true },
        { kRunLoopCommonModes, kDefaultRunLoopMode, true },
        { kRunLoopCommonModes, kTrackingRunLoopMode, true },
        { kRunLoopCommonModes, "PrivateMode", false }, // not a common mode
        { "PrivateMode", "PrivateMode", true },
        { "PrivateMode", kDefaultRunLoopMode, false },
    };
    auto& loop = RunLoop::main();
    for (auto& c : cases) {
        SCOPED_TRACE(c.timerMode + " run in " + c.runMode);
        int fired = 0;
        auto timer = Timer::timerWithTimeInterval(1, false, [&](Timer&) { ++fired; });
        loop.addTimer(timer, c.timerMode);
        auto keepAlive = loop.addKeepAliveSource(c.runMode);
        Clock::advance(2);
        EXPECT_EQ(loop.runInMode(c.runMode, 0, false), RunLoop::RunResult::TimedOut);
        EXPECT_EQ(fired, c.fires ? 1 : 0);
        EXPECT_EQ(timer->isValid(), !c.fires) << "a one-shot timer is invalid once it has fired";
        timer->invalidate();
        loop.removeKeepAliveSource(keepAlive);
    }
}

TEST_F(VirtualTimeRunLoop, ATimerAddedInTwoModesFiresOnceInEither)
{
    auto& loop = RunLoop::main();
    int fired = 0;
    auto timer = Timer::timerWithTimeInterval(5, true, [&](Timer&) { ++fired; });
    loop.addTimer(timer, kDefaultRunLoopMode);
    loop.addTimer(timer, kTrackingRunLoopMode);
    Clock::advance(5);
    runMainLoopOnce(kTrackingRunLoopMode);
    runMainLoopOnce(kDefaultRunLoopMode);
    EXPECT_EQ(fired, 1);
    Clock::advance(5);
    runMainLoopOnce(kDefaultRunLoopMode);
    EXPECT_EQ(fired, 2);
    timer->invalidate();
    EXPECT_EQ(runMainLoopOnce(), RunLoop::RunResult::Finished) << "an invalidated timer leaves the loop";
}

TEST_F(VirtualTimeRunLoop, RunUntilDateFiresALongTimerWithoutWaitingInRealTime)
{
    auto& loop = RunLoop::main();
    double start = Clock::monotonic();
    double firedAt = 0;
    auto timer = Timer::scheduledTimerWithTimeInterval(180, false, [&](Timer&) { firedAt = Clock::monotonic(); });

    // Time passes in steps of 60 virtual seconds, one step per pass of the loop.
    std::function<void()> tick = [&] {
        Clock::advance(60);
        if (Clock::monotonic() < start + 200)
            loop.perform(tick);
    };
    loop.perform(tick);
    auto realStart = std::chrono::steady_clock::now();
    loop.runUntilDate(Date::now().addingTimeInterval(200));

    EXPECT_EQ(firedAt, start + 180);
    EXPECT_GE(Clock::monotonic(), start + 200);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(2))
        << "the loop must not wait for virtual time in real time";
    EXPECT_FALSE(timer->isValid());
}

TEST_F(VirtualTimeRunLoop, RepeatingTimerKeepsItsScheduleWhenItFallsBehind)
{
    double start = Clock::monotonic();
    std::vector<double> fireTimes;
    auto timer = Timer::scheduledTimerWithTimeInterval(10, true, [&](Timer& t) {
        fireTimes.push_back(Clock::monotonic());
        if (fireTimes.size() == 3)
            t.invalidate();
    });
    Clock::advance(9.5);
    runMainLoopOnce();
    EXPECT_TRUE(fireTimes.empty());
    Clock::advance(0.5);
    runMainLoopOnce();
    ASSERT_EQ(fireTimes.size(), 1u);
    EXPECT_EQ(timer->fireTime(), start + 20);

    Clock::advance(35); // three intervals late: fires once, next at the schedule's next step
    runMainLoopOnce();
    ASSERT_EQ(fireTimes.size(), 2u);
    EXPECT_EQ(timer->fireTime(), start + 50);

    Clock::advance(5);
    runMainLoopOnce();
    Clock::advance(100);
    runMainLoopOnce();
    EXPECT_EQ(fireTimes, (std::vector<double> { start + 10, start + 45, start + 50 }));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(VirtualTimeRunLoop, TimerFireInvalidateAndReschedule)
{
    int oneShot = 0, repeating = 0;
    auto once = Timer::scheduledTimerWithTimeInterval(50, false, [&](Timer&) { ++oneShot; });
    auto every = Timer::scheduledTimerWithTimeInterval(50, true, [&](Timer&) { ++repeating; });

    once->fire();
    every->fire();
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeating, 1);
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(every->isValid());
    once->fire(); // invalid: nothing
    EXPECT_EQ(oneShot, 1);

    every->setFireTime(Clock::monotonic() + 1);
    Clock::advance(1);
    runMainLoopOnce();
    EXPECT_EQ(repeating, 2);
    EXPECT_EQ(every->fireTime(), Clock::monotonic() + 50);
    every->invalidate();
    Clock::advance(100);
    EXPECT_EQ(runMainLoopOnce(), RunLoop::RunResult::Finished);
    EXPECT_EQ(repeating, 2);
}

TEST_F(VirtualTimeRunLoop, ClockAdvanceFromAnotherThreadWakesAWaitingLoop)
{
    // The loop waits with no timer due; only the clock moving can make the timer due.
    bool fired = false;
    auto timer = Timer::scheduledTimerWithTimeInterval(30, false, [&](Timer&) { fired = true; });
    std::thread advancer([] { Clock::advance(30); });
    bool handled = RunLoop::main().runModeBeforeDate(kDefaultRunLoopMode, Date::now().addingTimeInterval(3600));
    advancer.join();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(fired);
}

TEST(RunLoop, RunningAModeWithNothingToWaitForFinishesAtOnce)
{
    auto& loop = RunLoop::main();
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 3600, false), RunLoop::RunResult::Finished);
    EXPECT_FALSE(loop.runModeBeforeDate(kDefaultRunLoopMode, Date::now().addingTimeInterval(3600)));
    EXPECT_EQ(loop.currentMode(), "");
}

TEST(RunLoop, PerformedBlocksRunInOrderInTheirModesAndSeeTheCurrentMode)
{
    auto& loop = RunLoop::main();
    std::vector<std::string> seen;
    loop.perform([&] { seen.push_back("default:" + loop.currentMode()); }, { kDefaultRunLoopMode });
    loop.perform([&] { seen.push_back("tracking:" + loop.currentMode()); }, { kTrackingRunLoopMode });
    loop.perform([&] { seen.push_back("common:" + loop.currentMode()); });
    EXPECT_EQ(runMainLoopOnce(kTrackingRunLoopMode), RunLoop::RunResult::Finished);
    EXPECT_EQ(seen, (std::vector<std::string> { "tracking:" + kTrackingRunLoopMode, "common:" + kTrackingRunLoopMode }));
    runMainLoopOnce(kDefaultRunLoopMode);
    EXPECT_EQ(seen.back(), "default:" + kDefaultRunLoopMode);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(RunLoop, PerformAndWaitFromAnotherThreadRunsOnTheLoopsThread)
{
    std::atomic<bool> ranOnMain { false }, returned { false };
    int value = 0;
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        RunLoop::main().performAndWait([&] {
            ranOnMain = RunLoop::isMainThread();
            value = 42;
        });
        EXPECT_EQ(value, 42) << "performAndWait returns after the block has run";
        returned = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);

    // On the loop's own thread the block runs inline.
    bool inline_ = false;
    RunLoop::main().performAndWait([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST(RunLoop, ABlockPerformedWithoutWakingRunsInTheNextPassBeforeLaterBlocks)
{
    Thread thread; // runs its run loop until stopped
    thread.start();
    std::vector<std::string> order; // touched on the thread; read after performAndWait returned
    thread.runLoop().performWithoutWaking([&] { order.push_back("unannounced"); });
    thread.runLoop().performAndWait([&] { order.push_back("waited for"); });
    EXPECT_EQ(order, (std::vector<std::string> { "unannounced", "waited for" }));
    thread.runLoop().stop();
    thread.join();

    // A loop that is run finds it like any performed block, in the common modes.
    bool ran = false;
    RunLoop::main().performWithoutWaking([&] { ran = true; });
    EXPECT_EQ(runMainLoopOnce(kTrackingRunLoopMode), RunLoop::RunResult::Finished);
    EXPECT_TRUE(ran);
}

TEST(RunLoop, StopFromAnotherThreadEndsTheRun)
{
    Thread thread; // runs its run loop until stopped
    thread.start();
    std::atomic<bool> ran { false };
    thread.runLoop().performAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.isExecuting());
    thread.runLoop().stop();
    thread.join();
    EXPECT_TRUE(thread.isFinished());

    // Its loop outlives it: blocks performed now are dropped and waiting returns at once.
    bool ranAfterEnd = false;
    thread.runLoop().performAndWait([&] { ranAfterEnd = true; });
    EXPECT_FALSE(ranAfterEnd);
}

TEST(RunLoop, StopBeforeRunningMakesTheNextRunReturnAndStopInsideARunEndsOnlyThatRun)
{
    auto& loop = RunLoop::main();
    auto keepAlive = loop.addKeepAliveSource();
    loop.stop();
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 3600, false), RunLoop::RunResult::Stopped);

    // Nested: the inner run is stopped, the outer one goes on to its limit.
    RunLoop::RunResult inner {};
    loop.perform([&] {
        loop.perform([&] { loop.stop(); });
        inner = loop.runInMode(kDefaultRunLoopMode, 3600, false);
    });
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 0, false), RunLoop::RunResult::TimedOut);
    EXPECT_EQ(inner, RunLoop::RunResult::Stopped);
    loop.removeKeepAliveSource(keepAlive);
}

TEST(RunLoop, FileDescriptorSourceReportsReadinessInItsModes)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto& loop = RunLoop::main();
    std::vector<short> events;
    auto id = loop.addFileDescriptor(fds[0], POLLIN, [&](short revents) {
        events.push_back(revents);
        char c;
        EXPECT_EQ(read(fds[0], &c, 1), 1);
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(loop.runInMode("PrivateMode", 0, true), RunLoop::RunResult::Finished) << "not in that mode";
    EXPECT_EQ(loop.runInMode(kTrackingRunLoopMode, 5, true), RunLoop::RunResult::HandledSource);
    EXPECT_EQ(events, std::vector<short> { POLLIN });

    ASSERT_EQ(write(fds[1], "y", 1), 1);
    loop.setFileDescriptorEvents(id, 0); // registered, not polled
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 0, true), RunLoop::RunResult::TimedOut);
    loop.setFileDescriptorEvents(id, POLLIN);
    EXPECT_EQ(loop.runInMode(kDefaultRunLoopMode, 5, true), RunLoop::RunResult::HandledSource);
    EXPECT_EQ(events.size(), 2u);

    loop.removeFileDescriptor(id);
    EXPECT_EQ(runMainLoopOnce(), RunLoop::RunResult::Finished);
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoop, TimerInvalidatedFromAnotherThreadNeverFires)
{
    Clock::useVirtualTime();
    Thread thread;
    thread.start();
    std::atomic<int> fired { 0 };
    auto timer = Timer::timerWithTimeInterval(1, true, [&](Timer&) { ++fired; });
    thread.runLoop().addTimer(timer);
    timer->invalidate();
    Clock::advance(10);
    thread.runLoop().performAndWait([] { });
    thread.runLoop().performAndWait([] { }); // a full pass after the advance
    EXPECT_EQ(fired, 0);
    thread.runLoop().stop();
    thread.join();
    Clock::useRealTime();
}

// Code that moves between real and virtual time midway (a test that drags on virtual time over
// what came up on the real one) finds the clock where it left it: a move to virtual time never sets
// the clock ahead of the real one, however long ago the machine started, and a move back goes on
// from the virtual reading, so a timer set on virtual time fires on the real one when due.
TEST(RunLoop, MovesBetweenRealAndVirtualTimeNeverSetTheClockAheadOrBack)
{
    double real = Clock::monotonic();
    Clock::useVirtualTime();
    EXPECT_LE(Clock::monotonic(), real);
    Clock::advance(real - Clock::monotonic() + 60);
    double virtualNow = Clock::monotonic();
    bool fired = false;
    auto timer = Timer::scheduledTimerWithTimeInterval(0.05, false, [&](Timer&) { fired = true; });
    Clock::useRealTime();
    EXPECT_GE(Clock::monotonic(), virtualNow);
    EXPECT_TRUE(runMainLoopUntil([&] { return fired; }));
    timer->invalidate();
}

TEST(RunLoop, MainThreadIsTheProcesssInitialThread)
{
    EXPECT_TRUE(RunLoop::isMainThread());
    EXPECT_TRUE(RunLoop::main().isCurrent());
    EXPECT_EQ(&RunLoop::current(), &RunLoop::main());
    EXPECT_EQ(Thread::currentName(), "main");
    Thread thread([] {
        EXPECT_FALSE(RunLoop::isMainThread());
        EXPECT_NE(&RunLoop::current(), &RunLoop::main());
        EXPECT_EQ(Thread::currentName(), "worker-1");
    }, "worker-1");
    thread.start();
    thread.join();
    EXPECT_EQ(thread.name(), "worker-1");
}

// The loop spins before sleeping while a SpinWhileWaiting is held, and wakers skip the pipe
// while it spins. Posters on several threads each hand the loop a block and wait for it to run,
// thousands of times, while one of them takes and drops a spin hold every round: the loop keeps
// passing between running, spinning and sleeping as blocks arrive. A wake-up lost in any of those
// passages leaves a block queued under a sleeping loop, and its poster waits out the cap.
TEST(RunLoop, WakeUpsAreNeverLostWhileTheLoopPassesBetweenSpinningAndSleeping)
{
    constexpr int kPosters = 4;
    constexpr int kRounds = 3000;
    Thread thread; // runs its run loop until stopped
    thread.start();
    RunLoop& loop = thread.runLoop();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(pf::test::kRealTimeCapSeconds * 3);
    std::atomic<bool> lost { false };
    std::atomic<int> ran { 0 };
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&, poster] {
            RunLoop::SpinWhileWaiting hold;
            for (int round = 0; round < kRounds && !lost; ++round) {
                if (poster == 0)
                    hold = round % 2 ? RunLoop::SpinWhileWaiting() : loop.spinWhileWaiting();
                std::atomic<bool> done { false };
                loop.perform([&] {
                    ++ran;
                    done = true;
                });
                while (!done) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        lost = true;
                        return;
                    }
                    std::this_thread::yield();
                }
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    EXPECT_FALSE(lost) << "a block stayed queued while the loop slept";
    EXPECT_EQ(ran, kPosters * kRounds);

    // A descriptor that becomes ready during a spin is handled by it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> handled { false };
    auto hold = loop.spinWhileWaiting();
    loop.performAndWait([&] {
        loop.addFileDescriptor(fds[0], POLLIN, [&](short) {
            char c;
            handled = ::read(fds[0], &c, 1) == 1;
        });
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    while (!handled && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(handled);
    if (lost) {
        // The loop may sleep with blocks queued: leave it, it ends with the process.
        close(fds[1]);
        return;
    }
    loop.stop();
    thread.join();
    close(fds[0]);
    close(fds[1]);
}
