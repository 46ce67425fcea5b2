// Throughput of pf::RunLoop: blocks performed from another thread onto a running loop, blocks
// performed on the loop's own thread, round trips of performAndWait, and timers fired.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <benchmark/benchmark.h>

#include <atomic>

using namespace pf;

// Another thread queues blocks onto a loop that is running; counted once they have all run.
static void BM_PerformOntoRunningLoopFromAnotherThread(benchmark::State& state)
{
    Thread thread;
    thread.start();
    auto& loop = thread.runLoop();
    std::atomic<long> ran { 0 };
    for (auto _ : state)
        loop.perform([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
    loop.performAndWait([] { });
    loop.stop();
    thread.join();
    state.SetItemsProcessed(ran.load());
}
BENCHMARK(BM_PerformOntoRunningLoopFromAnotherThread)->UseRealTime();

// A round trip: queue a block on a running loop and wait until it has run.
static void BM_PerformAndWaitRoundTrip(benchmark::State& state)
{
    Thread thread;
    thread.start();
    auto& loop = thread.runLoop();
    long ran = 0;
    for (auto _ : state)
        loop.performAndWait([&ran] { ++ran; });
    loop.stop();
    thread.join();
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_PerformAndWaitRoundTrip)->UseRealTime();

// The loop's own thread queues a batch of blocks and runs one pass over them.
static void BM_PerformOnOwnThread(benchmark::State& state)
{
    auto& loop = RunLoop::current();
    const long batch = state.range(0);
    long ran = 0;
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i)
            loop.perform([&ran] { ++ran; });
        loop.runInMode(kDefaultRunLoopMode, 0, false);
    }
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_PerformOnOwnThread)->Arg(1)->Arg(100);

// Timers that are due: schedule a batch of one-shot timers and fire them in one pass.
static void BM_TimersFired(benchmark::State& state)
{
    auto& loop = RunLoop::current();
    const long batch = state.range(0);
    long fired = 0;
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i)
            loop.addTimer(Timer::timerWithTimeInterval(0, false, [&fired](Timer&) { ++fired; }));
        loop.runInMode(kDefaultRunLoopMode, 0, false);
    }
    state.SetItemsProcessed(fired);
}
BENCHMARK(BM_TimersFired)->Arg(1)->Arg(1000);

// One repeating timer driven by virtual time: advance the clock, run one pass.
static void BM_RepeatingTimerOnVirtualClock(benchmark::State& state)
{
    Clock::useVirtualTime();
    long fired = 0;
    auto timer = Timer::scheduledTimerWithTimeInterval(1, true, [&fired](Timer&) { ++fired; });
    auto& loop = RunLoop::current();
    for (auto _ : state) {
        Clock::advance(1);
        loop.runInMode(kDefaultRunLoopMode, 0, false);
    }
    timer->invalidate();
    Clock::useRealTime();
    state.SetItemsProcessed(fired);
}
BENCHMARK(BM_RepeatingTimerOnVirtualClock);

BENCHMARK_MAIN();
