// 10,000 coin changes through the coin ledger, as the game makes them: each re-reads the balance,
// stores it with its once-only record (the level reached) in one write of the user defaults,
// made durable (encode, write, fsync, rename) before the change returns, and posts the new balance.
// The defaults hold what a player's file holds after a while: the level, sound switch, review flag,
// device identifier record and a few hundred revealed-letter keys.
#include "app/CoinLedger.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kChanges = 10000;

void BM_CoinChangesMadeDurable(benchmark::State& state)
{
    const auto home = std::filesystem::temp_directory_path() / ("tk-bench-coins-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    pf::setAppHomeDirectoryOverride(home.string());
    pf::UserDefaults::resetStandardUserDefaults();
    {
        auto defaults = pf::UserDefaults::standardUserDefaults();
        pf::Dictionary player { { "sundstatus", "on" }, { "pingjia", "1" }, { "adshow", "1" },
                                { "SharedUDID", pf::Value::makeDictionary({ { "SharedUDID", std::string(40, 'a') } }) } };
        for (int level = 0; level < int(state.range(0)); ++level)
            player.set(pf::format("tips-%d-0", level), "a");
        defaults->setObjectsForKeys(player);
        defaults->synchronize();
    }
    int level = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i)
            benchmark::DoNotOptimize(CoinLedger::change(30, pf::Dictionary { { "nowLevel", pf::format("%d", ++level) } }));
    }
    state.counters["changes/s"] = benchmark::Counter(double(kChanges) * double(state.iterations()), benchmark::Counter::kIsRate);
    pf::UserDefaults::resetStandardUserDefaults();
    pf::setAppHomeDirectoryOverride("");
    std::filesystem::remove_all(home);
}

} // namespace

// Argument: revealed-letter keys in the file besides the game's own settings.
BENCHMARK(BM_CoinChangesMadeDurable)->Arg(0)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
