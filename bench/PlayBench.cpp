// On the game screen as the player sees it (interface file, level table, 27-key pad, answer
// slots), from a tap on a letter key to the next rendered frame on the headless host: the touch
// goes through hit testing, the key fills a slot and starts its grow animation, and the screen is
// drawn again. Between measured taps (untimed) the animations run out and the clear key empties
// the row. Target: under 4 ms.
#include "tests/app/play/PlayHarness.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

void BM_PlayKeyTapToNextFrame(benchmark::State& state)
{
    play::PlayHarness h(std::filesystem::temp_directory_path() / ("tk-bench-play-" + std::to_string(::getpid())));
    h.openGame();
    h.host->renderFrame();
    // Level 1 is "n,e": letters other than "n" never make the right row.
    const std::string letters = "abcdfghijklm";
    size_t next = 0;
    for (auto _ : state) {
        h.tapKeyNoWait(std::string(1, letters[next]));
        h.host->renderFrame();
        state.PauseTiming();
        next = (next + 1) % letters.size();
        h.host->advance(play::PlayHarness::kTapSettle);
        if (next % 2 == 0)
            h.tapKey("");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayKeyTapToNextFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
