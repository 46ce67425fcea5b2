// An operation queue admitting four at a time, with thousands of operations waiting: the cost of
// choosing the next one to start as each finishes.

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

void BM_OperationQueue_ManyWaiting(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        pf::OperationQueue queue;
        queue.setMaxConcurrentOperationCount(4);
        std::atomic<int> done { 0 };
        for (int i = 0; i < count; ++i)
            queue.addOperation(pf::BlockOperation::blockOperationWithBlock([&] { ++done; }));
        queue.waitUntilAllOperationsAreFinished();
        if (done != count)
            state.SkipWithError("not every operation ran");
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_OperationQueue_ManyWaiting)->Arg(100)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
