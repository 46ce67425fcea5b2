// What one statistics request costs in the foundation: its URL built with pf::format, parsed,
// resolved against a redirect, its query escaped, and an MD5 of a URL for the image cache.
#include "platform/foundation/Digest.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"

#include <benchmark/benchmark.h>

namespace {

const char* kURL = "http://stats.example.org:8080/app/qmrd/a.php?t=a&u=0123456789abcdef0123456789abcdef01234567&a=appstart";

void URLParse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::URL::URLWithString(kURL));
}
BENCHMARK(URLParse);

void URLResolve(benchmark::State& state)
{
    const pf::URL base = *pf::URL::URLWithString(kURL);
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::URL::URLWithString_relativeToURL("../b/./c/../d.php?x=1#f", base));
}
BENCHMARK(URLResolve);

void FormatRequestURL(benchmark::State& state)
{
    const pf::Value action("appstart");
    const std::string udid = "0123456789abcdef0123456789abcdef01234567";
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::format("http://%@/app/qmrd/a.php?t=a&u=%@&a=%@", "stats.example.org", udid, action));
}
BENCHMARK(FormatRequestURL);

void EscapeQueryValue(benchmark::State& state)
{
    const std::string text = "大侠，帮我想想这个字怎么念？ 墨韵乐园 & friends = 100%";
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::addingPercentEscapes(text, pf::PercentEscaping::UnreservedOnly));
}
BENCHMARK(EscapeQueryValue);

void MD5OfURL(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pf::md5Hex(kURL));
}
BENCHMARK(MD5OfURL);

} // namespace

BENCHMARK_MAIN();
