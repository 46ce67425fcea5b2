#pragma once

// Ends a benchmark program's output with one line of verdicts: for each of our benchmarks, a peer's
// time divided by ours (above 1: ours is faster), from the medians when the runs are repeated.
//
//   return runWithPeerRatios(argc, argv, { { "writing", "WriteOurs", { { "nlohmann", "WriteNlohmann" } } } });
//
// Benchmarks are named by their function and arguments ("BM_LMLJSONToolkit/1"); a comparison
// whose benchmarks did not run (filtered out) is left off the line.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct PeerComparison {
    std::string label;
    std::string ours;
    std::vector<std::pair<std::string, std::string>> peers; // peer name, its benchmark
};

namespace peer_ratio_detail {

// The console output as usual, with each benchmark's real time kept: the median where there is one.
class TimeKeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "median")
                    continue;
                medians_.insert(name);
            } else if (medians_.count(name)) {
                continue;
            }
            // One unit for all: seconds per iteration.
            times_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    const std::map<std::string, double>& times() const { return times_; }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

} // namespace peer_ratio_detail

inline int runWithPeerRatios(int argc, char** argv, const std::vector<PeerComparison>& comparisons)
{
    benchmark::Initialize(&argc, argv);
    peer_ratio_detail::TimeKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& times = reporter.times();
    std::string line;
    for (const PeerComparison& comparison : comparisons) {
        auto ours = times.find(comparison.ours);
        if (ours == times.end() || ours->second <= 0)
            continue;
        std::string part;
        for (const auto& [peer, benchmarkName] : comparison.peers) {
            auto theirs = times.find(benchmarkName);
            if (theirs == times.end())
                continue;
            char ratio[64];
            std::snprintf(ratio, sizeof ratio, "%s%.2fx %s", part.empty() ? "" : ", ", theirs->second / ours->second, peer.c_str());
            part += ratio;
        }
        if (!part.empty())
            line += (line.empty() ? "" : "; ") + comparison.label + " " + part;
    }
    if (!line.empty())
        std::printf("Ours against the peers (their time / ours, above 1.00x ours is faster): %s\n", line.c_str());
    return 0;
}
