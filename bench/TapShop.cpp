// Part of bench_tap: on the game screen as the player sees it, with the coin shop's dialog open and
// the fake store on loopback, from a tap on a pack's button to the next rendered frame: the touch
// goes through hit testing to the dialog's button, the shop puts up its progress panel, the payment
// is written to the queue's file and sent, and the screen is drawn again. The store holds each
// payment, so the panel is still up in the frame; between measured taps (untimed) the store lets
// the payment go, the purchase is credited, its dialog closed and the shop opened again.
// Target: under 4 ms.
#include "app/CoinLedger.h"
#include "app/CoinShop.h"
#include "app/widgets/ProgressOverlay.h"
#include "store/PCPurchase.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/StoreTestHome.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <unistd.h>

namespace {

void BM_ShopPackTapToProgressPanelFrame(benchmark::State& state)
{
    tk::test::StoreServer store;
    play::PlayHarness h(std::filesystem::temp_directory_path() / ("tk-bench-shop-" + std::to_string(::getpid())));
    h.launchWithStore(store.host());
    auto game = h.openGame();
    auto openShop = [&] {
        store.script(tk::test::StoreStep::Hold);
        game->coinShop()->buyCoin();
        h.host->advance(1);
        // The dialog comes once the store has listed the packs, and takes taps once it has shown
        // for half a second.
        for (int i = 0; i < 40 && (!h.shownAlert() || h.host->application().isInOrUnderNewScreen(*h.shownAlert())); ++i)
            h.host->advance(0.05);
        h.host->renderFrame();
    };
    openShop();
    const auto& packs = CoinShop::packs();
    size_t next = 0;
    // The two halves, shown as counters: the tap (the panel put up, the payment recorded and sent)
    // and the frame drawn.
    double tapTime = 0, frameTime = 0;
    int taps = 0;
    for (auto _ : state) {
        auto button = h.shownAlert()->buttons().at(next);
        auto t0 = std::chrono::steady_clock::now();
        h.tapView(*button);
        auto t1 = std::chrono::steady_clock::now();
        h.host->renderFrame();
        auto t2 = std::chrono::steady_clock::now();
        state.PauseTiming();
        tapTime += std::chrono::duration<double, std::milli>(t1 - t0).count();
        frameTime += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++taps;
        if (!game->coinShop()->HUD() || !game->coinShop()->HUD()->superview()) {
            state.SkipWithError("no progress panel");
            break;
        }
        int expected = CoinLedger::balance() + packs[next].coins;
        if (!tk::test::runMainLoopWithWatchdog([&] { return store.heldCount() == 1; })) {
            state.SkipWithError("the payment did not reach the store");
            break;
        }
        store.release();
        if (!tk::test::runMainLoopWithWatchdog([&] { return CoinLedger::balance() == expected; })) {
            state.SkipWithError("the purchase was not credited");
            break;
        }
        h.host->advance(1);
        if (auto done = h.shownAlert())
            done->dismissAnimated(false);
        game->coinShop()->closeHUD();
        next = (next + 1) % packs.size();
        openShop();
        state.ResumeTiming();
    }
    if (taps > 0) {
        state.counters["tap_ms"] = tapTime / taps;
        state.counters["frame_ms"] = frameTime / taps;
    }
    store.release();
    // The shop's dialog goes with this run: the game's alerts are process-wide, and the next run
    // opens its game screen with a tap on a bare home screen.
    if (auto dialog = h.shownAlert())
        dialog->dismissAnimated(false);
    h.host->advance(1);
    h.closeGame();
    PCPurchase::resetShared();
    pf::PaymentQueue::resetDefaultQueue();
}
BENCHMARK(BM_ShopPackTapToProgressPanelFrame)->Unit(benchmark::kMillisecond);

} // namespace
