// The kits' own JSON readers against nlohmann::json and RapidJSON (into its DOM) on the same 5 MB
// document. The last line gives the ratios.
#include "KitJsonDocument.h"
#include "bench/PeerRatio.h"

#include "analytics/TallyJsonParser.h"
#include "bannerads/BRX_JSON.h"
#include "offerwall/SharedLibrary/Tool/LMLJSONToolkit.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <memory>
#include <optional>

namespace {

const std::string& document()
{
    static const std::string text = makeKitJsonDocument(5 * 1024 * 1024);
    return text;
}

// Reads the document over and over. With the argument 1 the tree is released outside the timing,
// which shows how the time divides between reading and releasing the tree.
template <typename Read>
void run(benchmark::State& state, Read read)
{
    const std::string& text = document();
    const bool readOnly = state.range(0) == 1;
    for (auto _ : state) {
        auto tree = read(text);
        if (!tree)
            state.SkipWithError("the document did not read");
        if (readOnly) {
            state.PauseTiming();
            tree.reset();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TallyJsonParser(benchmark::State& state)
{
    TallyJsonParser parser;
    run(state, [&](const std::string& text) { return parser.objectWithString(text); });
}

void BM_BRX_JSON(benchmark::State& state)
{
    BRX_JSON json;
    run(state, [&](const std::string& text) { return json.objectWithString_error(text, nullptr); });
}

void BM_LMLJSONToolkit(benchmark::State& state)
{
    const pf::Data data = pf::dataFromString(document());
    run(state, [&](const std::string&) { return LMLJSONToolkit::dictionaryWithJSONData_error(&data, nullptr); });
}

void BM_nlohmann_json(benchmark::State& state)
{
    run(state, [](const std::string& text) { return std::optional<nlohmann::json>(nlohmann::json::parse(text)); });
}

void BM_RapidJSON(benchmark::State& state)
{
    run(state, [](const std::string& text) {
        auto tree = std::make_unique<rapidjson::Document>();
        tree->Parse(text.data(), text.size());
        if (tree->HasParseError())
            tree.reset();
        return tree;
    });
}

} // namespace

// Argument 0: read and release the tree; 1: read only. Each case runs five times at least half a
// second, and the ratios come from the medians, so that a passing load on the machine sways them
// little.
BENCHMARK(BM_TallyJsonParser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_BRX_JSON)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_LMLJSONToolkit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_nlohmann_json)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_RapidJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->DisplayAggregatesOnly(true);

int main(int argc, char** argv)
{
    std::vector<PeerComparison> comparisons;
    for (const char* reader : { "TallyJsonParser", "BRX_JSON", "LMLJSONToolkit" }) {
        for (const char* arg : { "1", "0" }) {
            std::string suffix = std::string("/") + arg;
            comparisons.push_back({ std::string(reader) + (arg[0] == '1' ? " read only" : " read and free"), "BM_" + std::string(reader) + suffix,
                { { "nlohmann", "BM_nlohmann_json" + suffix }, { "RapidJSON", "BM_RapidJSON" + suffix } } });
        }
    }
    return runWithPeerRatios(argc, argv, comparisons);
}
