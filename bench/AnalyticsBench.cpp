// Targets: an event costs under 2 us on the caller's thread; a 10,000-event body is built and
// deflated in under 50 ms.
#include "analytics/TLANUtil.h"
#include "analytics/Tally.h"
#include "analytics/TallyInternal.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>

namespace {

// The kit keeps its files in the program's scratch home (bench/ScratchHome.cpp).
void setUpKit()
{
    static const bool once = [] {
        Tally::setCrashReportEnabled(false);
        return true;
    }();
    (void)once;
}

void recordEvents(int count)
{
    for (int i = 0; i < count; ++i)
        Tally::event_label("appactive", "0123456789abcdef0123456789abcdef01234567");
}

// Forgets the kit's memory and its cache file, as a first run would start (the records of one
// iteration are saved to the file within a second and would be read back by the next).
void startAfresh()
{
    Tally::resetForNewProcess();
    std::remove(TallyInternal::cacheFilePath().c_str());
}

// 100,000 events per iteration, as the game records them (no session yet: nothing is sent; the save
// a second after the first of them runs on the kit's save queue). The kit's memory is dropped
// between iterations outside the timing (a sent job frees its records on the upload queue's thread,
// not the caller's).
void BM_Events(benchmark::State& state)
{
    setUpKit();
    for (auto _ : state) {
        state.PauseTiming();
        startAfresh();
        state.ResumeTiming();
        recordEvents(100000);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Events)->Unit(benchmark::kMillisecond);

// What recording put off: 100,000 recorded events made into records, as a job or a save does on
// taking the buffers.
void BM_EventRecords(benchmark::State& state)
{
    setUpKit();
    for (auto _ : state) {
        state.PauseTiming();
        startAfresh();
        recordEvents(100000);
        state.ResumeTiming();
        std::lock_guard lock(Tally::sharedInternal().mutex);
        Tally::sharedInternal().takePendingEventsLocked();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_EventRecords)->Unit(benchmark::kMillisecond);

TLANJob tenThousandEvents()
{
    setUpKit();
    startAfresh();
    for (int i = 0; i < 10000; ++i)
        Tally::event_label("level" + std::to_string(i % 50), "0123456789abcdef0123456789abcdef01234567");
    TLANJob job;
    std::lock_guard lock(Tally::sharedInternal().mutex);
    Tally::sharedInternal().takePendingEventsLocked();
    job.events = Tally::sharedInternal().events;
    return job;
}

void BM_Body10k(benchmark::State& state)
{
    TLANJob job = tenThousandEvents();
    pf::Dictionary header = Tally::sharedInternal().header();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string json = TLANUtil::JSONFragment(pf::Value(job.toDictionary(&header))).value_or("");
        auto deflated = TLANUtil::deflatedData("content=" + TLANUtil::urlEncode(json));
        bytes = deflated->size();
        benchmark::DoNotOptimize(deflated);
    }
    state.counters["deflated_bytes"] = double(bytes);
}
BENCHMARK(BM_Body10k)->Unit(benchmark::kMillisecond);

nlohmann::json toNlohmann(const pf::Value& value)
{
    if (value.isDictionary()) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, item] : value.dictionary())
            object[key] = toNlohmann(item);
        return object;
    }
    if (value.isArray()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& item : value.array())
            array.push_back(toNlohmann(item));
        return array;
    }
    if (value.isString())
        return value.string();
    if (value.isInteger())
        return value.int64Value();
    return value.doubleValue();
}

void BM_NlohmannBody10k(benchmark::State& state)
{
    TLANJob job = tenThousandEvents();
    pf::Dictionary header = Tally::sharedInternal().header();
    nlohmann::json document = toNlohmann(pf::Value(job.toDictionary(&header)));
    for (auto _ : state) {
        std::string json = "content=" + TLANUtil::urlEncode(document.dump());
        uLongf length = compressBound(uLong(json.size()));
        std::string out(length, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(json.data()), uLong(json.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NlohmannBody10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
