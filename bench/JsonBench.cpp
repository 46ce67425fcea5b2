// Reading and writing a 5 MB mixed JSON document: our reader and writer against nlohmann::json and
// RapidJSON (into its DOM), on the same bytes in the same run. The last line gives the ratios.
#include "bench/JsonDocument.h"
#include "bench/PeerRatio.h"
#include "net/json/JsonParser.h"
#include "net/json/JsonWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Built once, on first call, and shared by every benchmark, so all three readers parse the same
// bytes.
const std::string& document()
{
    static const std::string doc = benchJsonDocument();
    return doc;
}

const pf::Value& tree()
{
    // Our parser's tree of the document, made once for WriteOurs. A document that does not parse
    // stops the process with the parser's message instead of timing nothing.
    static const pf::Value value = [] {
        JsonParser parser;
        auto v = parser.objectWithString(document());
        if (!v) {
            std::fprintf(stderr, "bench document does not parse: %s\n", parser.error().c_str());
            std::abort();
        }
        return *v;
    }();
    return value;
}

const nlohmann::json& nlohmannTree()
{
    // nlohmann's tree, made once for WriteNlohmann. By default parse throws on bad input rather
    // than returning an empty value.
    static const nlohmann::json value = nlohmann::json::parse(document());
    return value;
}

const rapidjson::Document& rapidTree()
{
    // RapidJSON's DOM, made once for WriteRapidJSON and returned out of the lambda. A parse error
    // stops the process.
    static const rapidjson::Document value = [] {
        rapidjson::Document d;
        d.Parse(document().data(), document().size());
        if (d.HasParseError()) {
            std::fprintf(stderr, "bench document does not parse with RapidJSON\n");
            std::abort();
        }
        return d;
    }();
    return value;
}

// Parsing into the value tree; the tree is freed outside the timed part.
void ParseOurs(benchmark::State& state)
{
    for (auto _ : state) {
        JsonParser parser;
        // The parser is constructed inside the loop, so its construction is timed along with each
        // parse.
        auto value = parser.objectWithString(document());
        benchmark::DoNotOptimize(value);
        // Timing stops only around releasing the tree, so this figure is reading alone;
        // ParseAndFreeOurs adds the release.
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void ParseNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document());
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        // Assigning null releases the parsed tree while timing is paused.
        value = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void ParseRapidJSON(benchmark::State& state)
{
    for (auto _ : state) {
        // Kept on the heap through unique_ptr so the Document can be released at a chosen point,
        // inside the paused part.
        auto value = std::make_unique<rapidjson::Document>();
        value->Parse(document().data(), document().size());
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

// Parsing and freeing the tree again: the whole life of a parsed reply.
void ParseAndFreeOurs(benchmark::State& state)
{
    // The tree goes out of scope at the end of each iteration, so its release is timed together
    // with the parse.
    for (auto _ : state) {
        JsonParser parser;
        auto value = parser.objectWithString(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void ParseAndFreeNlohmann(benchmark::State& state)
{
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void ParseAndFreeRapidJSON(benchmark::State& state)
{
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse(document().data(), document().size());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}

void WriteOurs(benchmark::State& state)
{
    const pf::Value& value = tree();
    size_t size = 0;
    for (auto _ : state) {
        JsonWriter writer;
        auto data = writer.dataWithObject(value);
        // Bytes processed uses the output size from the last iteration. Each writer's rate is
        // therefore per byte of its own output, which may differ in length from the input document
        // and from the other writers' output.
        size = data->size();
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

void WriteNlohmann(benchmark::State& state)
{
    const nlohmann::json& value = nlohmannTree();
    size_t size = 0;
    for (auto _ : state) {
        std::string text = value.dump();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

void WriteRapidJSON(benchmark::State& state)
{
    const rapidjson::Document& value = rapidTree();
    size_t size = 0;
    for (auto _ : state) {
        // A fresh buffer and writer are made in every iteration, so setting them up is timed as
        // part of writing.
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        value.Accept(writer);
        size = text.GetSize();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

} // namespace

// Each benchmark runs for at least 2 s.
BENCHMARK(ParseOurs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ParseNlohmann)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ParseRapidJSON)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ParseAndFreeOurs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ParseAndFreeNlohmann)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ParseAndFreeRapidJSON)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WriteNlohmann)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(WriteRapidJSON)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv)
{
    // Made before timing starts; one parse of each warms the allocator up for both alike.
    tree();
    nlohmannTree();
    rapidTree();
    JsonParser().objectWithString(document());
    // Kept alive until main returns, so the memory of this warm-up parse stays held while the
    // benchmarks run.
    nlohmann::json warmUp = nlohmann::json::parse(document());
    // Each entry gives a label, our benchmark's registered name and the peers' registered names,
    // so renaming a benchmark above means renaming it here as well.
    return runWithPeerRatios(argc, argv,
        {
            { "read only", "ParseOurs", { { "nlohmann", "ParseNlohmann" }, { "RapidJSON", "ParseRapidJSON" } } },
            { "read and free", "ParseAndFreeOurs", { { "nlohmann", "ParseAndFreeNlohmann" }, { "RapidJSON", "ParseAndFreeRapidJSON" } } },
            { "writing", "WriteOurs", { { "nlohmann", "WriteNlohmann" }, { "RapidJSON", "WriteRapidJSON" } } },
        });
}
