/*
 * Benchmarks encoding and decoding property lists in binary and XML form, keyed archiving and
 * unarchiving of one small dictionary, and durable saves through UserDefaults. settings() and
 * record() build the inputs, and each benchmark builds its input once before the timed loop. The
 * read and unarchive benchmarks encode their input first and dereference the result, so they rely
 * on that encode succeeding.
 */
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using pf::PropertyList;
using pf::PropertyListFormat;
using pf::Value;

namespace {

// A settings dictionary of n entries, mixing the kinds the game and the kits store.
Value settings(int n)
{
    pf::Dictionary d;
    for (int i = 0; i < n; ++i) {
        // Each index gives its own key: i = 37 gives "tips-3-7", because i / 10 and i % 10
        // together fix i.
        const std::string key = "tips-" + std::to_string(i / 10) + "-" + std::to_string(i % 10);
        // The kinds cycle with i % 4 (string, integer, bool, nested dictionary), so n = 16 holds
        // four of each.
        switch (i % 4) {
        case 0: d.set(key, Value(std::to_string(i * 30))); break;
        case 1: d.set(key, Value(i)); break;
        case 2: d.set(key, Value(i % 3 == 0)); break;
        // Adding i to the date gives each nested dictionary a different date.
        default: d.set(key, Value::makeDictionary({ { "when", Value(pf::Date(1765562400.0 + i)) }, { "name", "拼音" } })); break;
        }
    }
    return Value(std::move(d));
}

Value record()
{
    return Value::makeDictionary({ { "SharedUDID", "0123456789abcdef0123456789abcdef01234567" },
                                   { "SharedUDID_appUID", "6F9619FF-8B86-D011-B42D-00C04FC964FF" },
                                   { "SharedUDID_slot", "org.SharedUDID.slot.0" },
                                   { "SharedUDID_createdTS", Value(pf::Date(1765562400.5)) } });
}

void BM_WritePropertyList(benchmark::State& state, PropertyListFormat format)
{
    Value v = settings(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::dataWithPropertyList(v, format));
    // Items are iterations times entries, so the reported rate is entries per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadPropertyList(benchmark::State& state, PropertyListFormat format)
{
    // Encoded once outside the loop, so only decoding is timed.
    pf::Data bytes = *PropertyList::dataWithPropertyList(settings(int(state.range(0))), format);
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::propertyListWithData(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Using the encoded size makes byte rates comparable between the two formats.
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

void BM_ArchiveRecord(benchmark::State& state)
{
    Value v = record();
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::KeyedArchiver::archivedDataWithRootObject(v));
}

void BM_UnarchiveRecord(benchmark::State& state)
{
    pf::Data bytes = *pf::KeyedArchiver::archivedDataWithRootObject(record());
    // The allowed-class set is built once, outside the timed loop.
    const std::set<std::string> allowed { "NSDictionary", "NSDate" };
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::KeyedUnarchiver::unarchiveObjectWithData(bytes, allowed));
}

// One change made durable: encode the whole file, write it, fsync, rename.
void BM_UserDefaultsSetAndSynchronize(benchmark::State& state)
{
    // The process id keeps concurrent runs from sharing a folder.
    const std::string dir = std::filesystem::temp_directory_path() / ("pf-bench-defaults-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        pf::UserDefaults d(dir + "/bench.plist");
        const Value initial = settings(int(state.range(0)));
        for (const auto& [key, value] : initial.dictionary())
            d.setObject_forKey(value, key);
        long long coins = 0;
        for (auto _ : state) {
            // Adding 30 each pass makes every save store a new value.
            d.setObject_forKey(std::to_string(coins += 30), "coinTotal");
            benchmark::DoNotOptimize(d.synchronize());
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK_CAPTURE(BM_WritePropertyList, binary, PropertyListFormat::Binary)->Arg(16)->Arg(1024);
BENCHMARK_CAPTURE(BM_WritePropertyList, xml, PropertyListFormat::XML)->Arg(16)->Arg(1024);
BENCHMARK_CAPTURE(BM_ReadPropertyList, binary, PropertyListFormat::Binary)->Arg(16)->Arg(1024);
BENCHMARK_CAPTURE(BM_ReadPropertyList, xml, PropertyListFormat::XML)->Arg(16)->Arg(1024);
BENCHMARK(BM_ArchiveRecord);
BENCHMARK(BM_UnarchiveRecord);
BENCHMARK(BM_UserDefaultsSetAndSynchronize)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
