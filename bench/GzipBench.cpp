// gzip compression and inflation of 50 MB: our codecs (in memory and file to file) against the
// gzip program at the same level (6, the default of both), file to file.
#include "bench/JsonDocument.h"
#include "net/http/HttpDataCompressor.h"
#include "net/http/HttpDataDecompressor.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Exactly 50 MiB (52,428,800 bytes). Every benchmark reports throughput as iterations times this,
// inflation included, because inflating yields the same plain bytes.
constexpr size_t kSize = 50u << 20;

// Files under the system's temporary folder: the plain 50 MB, and its gzip form.
struct Files {
    // The scratch directory; the plain text, its gzip form and a shared output file all live in
    // it.
    fs::path dir;
    std::string plain, packed, out;
    // In-memory copies of both files, so the memory benchmarks never touch the disk.
    pf::Data plainData, packedData;

    Files()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of a
        // string that outlives the call.
        std::string pattern = (fs::temp_directory_path() / "bench-gzip-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        plain = (dir / "plain").string();
        packed = (dir / "plain.gz").string();
        out = (dir / "out").string();
        // Several seeds, so the 50 MB does not repeat itself within deflate's window.
        std::string text;
        for (unsigned seed = 1; text.size() < kSize; ++seed)
            text += benchJsonDocument(5u << 20, seed);
        // Trims the last appended document so the input is exactly kSize bytes and matches the
        // byte counts reported below.
        text.resize(kSize);
        plainData.assign(text.begin(), text.end());
        std::ofstream(plain, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        // The gzip form comes from our own file compressor, and every inflate benchmark reads it.
        // If it cannot be made, the whole run aborts.
        if (!HttpDataCompressor::compressDataFromFile_toFile_error(plain, packed, nullptr))
            std::abort();
        std::ifstream in(packed, std::ios::binary);
        // Reads the whole packed file back into memory for InflateMemoryOurs.
        packedData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs at static destruction and deletes the directory with every file in it.
    ~Files() { fs::remove_all(dir); }
};

// A function-local static, built on first use; main calls this before timing starts.
Files& files()
{
    static Files f;
    return f;
}

void run(const std::string& command)
{
    // Runs through the shell so the "> out" redirection works. Any non-zero exit aborts the whole
    // benchmark process.
    if (std::system(command.c_str()) != 0)
        std::abort();
}

void CompressMemoryOurs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpDataCompressor::compressData_error(files().plainData, nullptr));
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

void CompressFileOurs(benchmark::State& state)
{
    // Each iteration overwrites the same out file, and the result is not checked.
    for (auto _ : state)
        HttpDataCompressor::compressDataFromFile_toFile_error(files().plain, files().out, nullptr);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

void CompressFileGzipProgram(benchmark::State& state)
{
    // The time includes starting the shell and the gzip process, as well as writing the output
    // through the redirection.
    for (auto _ : state)
        run("gzip -6 -c " + files().plain + " > " + files().out);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

void InflateMemoryOurs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpDataDecompressor::uncompressData_error(files().packedData, nullptr));
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

void InflateFileOurs(benchmark::State& state)
{
    for (auto _ : state)
        HttpDataDecompressor::uncompressDataFromFile_toFile_error(files().packed, files().out, nullptr);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

void InflateFileGzipProgram(benchmark::State& state)
{
    for (auto _ : state)
        run("gzip -d -c " + files().packed + " > " + files().out);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kSize));
}

} // namespace

// Wall-clock time: the gzip program's work is done in a child process.
BENCHMARK(CompressMemoryOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompressFileOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompressFileGzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InflateMemoryOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InflateFileOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InflateFileGzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    files(); // made before timing starts
    // Called after files(), so building the 50 MB input never falls inside a measured run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
