// The banner-ad kit's views beside a bare web view given the same page, in the same run:
//  - from the ad page in hand (the ad server's answer) to the first composited frame of the page,
//    on WebKitGTK: the kit's engine and ad web view, then a bare pf::WebView (the kit should add
//    less than 3 ms);
//  - the main thread's CPU time of one refresh (the refresh timer's call until the new ad is shown:
//    the fetch from a loopback server, the page's load, the impression bookkeeping) beside the bare
//    view's load of that page, on WebKitGTK (the kit's part should stay under 5 ms) and on the
//    in-process test engine, where nearly all that is left is the kit's own (under 300 us).
// Times are the main thread's CPU time (CLOCK_THREAD_CPUTIME_ID) for the refresh pair and wall time
// for the first-frame pair. Starts Xvfb when no display is set.
#include "bench/PeerRatio.h"
#include "bench/WebEngineBenchMain.h"
#include "tests/bannerads/BannerTestHome.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

tk::test::WebPageServer* server;

const char* kAd = R"(<html><body style="margin:0"><div style="width:320px;height:50px;background:linear-gradient(#f7b733,#fc4a1a);)"
                  R"(font:bold 26px sans-serif;color:#fff;text-align:center;line-height:50px">Tiskaverun Pro</div></body></html>)";

double threadCPU()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool fake() { return pf::Clock::isVirtual(); }

// Runs the main loop until the condition holds: on the test engine's virtual clock, moving time on.
bool runUntil(const std::function<bool()>& condition)
{
    if (!fake())
        return pf::test::runMainLoopUntil(condition, 30);
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        pf::Clock::advance(0.01);
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
    }
    return true;
}

// A game banner in a view, its engine showing ads.
struct Banner {
    Banner()
    {
        parent = std::make_shared<pf::View>(pf::Rect { 0, 0, 320, 480 });
        banner = BRXBannerView::initWithFrame({ 0, 430, 320, 50 });
        parent->addSubview(banner);
        banner->setRootViewController(root);
        engine = banner->privateObject();
    }
    // The ad server's answer handed to the engine, until the page's new frame is there.
    bool showAnswer()
    {
        auto before = engine->webView()->pageImage();
        engine->changeState(4);
        engine->handleAdResponse_withBaseURL(kAd, *pf::URL::URLWithString(server->url("/ad")));
        bool ok = runUntil([&] { return engine->state() == 6 && (fake() || engine->webView()->pageImage() != before); });
        benchmark::DoNotOptimize(pf::Renderer::renderView(*engine->webView(), 2));
        return ok;
    }
    // One refresh, as the timer makes it: the request again, fetched, loaded and shown.
    bool refresh()
    {
        engine->changeState(6);
        auto before = engine->webView()->pageImage();
        engine->reloadCurrentRequest();
        return runUntil([&] { return engine->state() == 6 && (fake() || engine->webView()->pageImage() != before); });
    }
    std::shared_ptr<pf::View> parent;
    std::shared_ptr<BRXBannerView> banner;
    std::shared_ptr<BRXObjectPrivate> engine;
    std::shared_ptr<pf::ViewController> root = std::make_shared<pf::ViewController>();
};

// A bare view with the same page.
struct Bare : pf::WebViewDelegate {
    void webViewDidFinishLoad(pf::WebView&) override { ++finished; }
    bool load(pf::WebView& view, bool fromServer)
    {
        auto before = view.pageImage();
        int was = finished;
        if (fromServer)
            view.loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url("/ad"))));
        else
            view.loadHTMLString_baseURL(kAd, *pf::URL::URLWithString(server->url("/ad")));
        bool ok = runUntil([&] { return finished > was && (fake() || view.pageImage() != before); });
        benchmark::DoNotOptimize(pf::Renderer::renderView(view, 2));
        return ok;
    }
    int finished = 0;
};

void BM_AdAnswerToFirstFrame_Kit(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    Banner banner;
    banner.showAnswer();
    for (auto _ : state)
        if (!banner.showAnswer())
            state.SkipWithError("the ad did not show");
}
BENCHMARK(BM_AdAnswerToFirstFrame_Kit)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AdAnswerToFirstFrame_Bare(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto delegate = std::make_shared<Bare>();
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 50 });
    view->setDelegate(delegate);
    delegate->load(*view, false);
    for (auto _ : state)
        if (!delegate->load(*view, false))
            state.SkipWithError("the page did not load");
}
BENCHMARK(BM_AdAnswerToFirstFrame_Bare)->Iterations(30)->UseRealTime()->Unit(benchmark::kMillisecond);

// Main-thread CPU of one refresh (manual time: the CPU seconds).
void refreshCPU(benchmark::State& state)
{
    Banner banner;
    auto request = BRXRequest::request();
    pf::Dictionary extra;
    extra.set("_requestUrl", server->url("/ad"));
    auto extras = std::make_shared<BRXBanrixExtras>();
    extras->setAdditionalParameters(extra);
    request->registerAdNetworkExtras(extras);
    banner.engine->loadRequest(request);
    runUntil([&] { return banner.engine->state() == 6; });
    banner.refresh();
    for (auto _ : state) {
        double start = threadCPU();
        if (!banner.refresh())
            state.SkipWithError("the refresh did not show");
        state.SetIterationTime(threadCPU() - start);
    }
}

void bareLoadCPU(benchmark::State& state)
{
    auto delegate = std::make_shared<Bare>();
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 50 });
    view->setDelegate(delegate);
    delegate->load(*view, true);
    for (auto _ : state) {
        double start = threadCPU();
        if (!delegate->load(*view, true))
            state.SkipWithError("the page did not load");
        state.SetIterationTime(threadCPU() - start);
    }
}

void BM_RefreshCPU_Kit(benchmark::State& state)
{
    if (!WebKitBenchDisplay::skip(state))
        refreshCPU(state);
}
void BM_RefreshCPU_Bare(benchmark::State& state)
{
    if (!WebKitBenchDisplay::skip(state))
        bareLoadCPU(state);
}
BENCHMARK(BM_RefreshCPU_Kit)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshCPU_Bare)->Iterations(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same pair on the in-process test engine (virtual clock): the kit's own share.
void BM_RefreshCPU_Kit_FakeEngine(benchmark::State& state)
{
    pf::Clock::useVirtualTime();
    pf::FakeWebEngine::install();
    refreshCPU(state);
    pf::WebView::setEngine(nullptr);
    pf::Clock::useRealTime();
}
void BM_RefreshCPU_Bare_FakeEngine(benchmark::State& state)
{
    pf::Clock::useVirtualTime();
    pf::FakeWebEngine::install();
    bareLoadCPU(state);
    pf::WebView::setEngine(nullptr);
    pf::Clock::useRealTime();
}
BENCHMARK(BM_RefreshCPU_Kit_FakeEngine)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshCPU_Bare_FakeEngine)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("banner-views-bench", [&](const std::filesystem::path&) {
        BannerTestHome bannerHome;
        tk::test::WebPageServer pages;
        pages.put("/ad", "text/html; charset=utf-8", kAd);
        server = &pages;
        return runWithPeerRatios(argc, argv,
                                 { { "kit: ad answer to first frame", "BM_AdAnswerToFirstFrame_Kit", { { "bare web view", "BM_AdAnswerToFirstFrame_Bare" } } },
                                   { "kit: refresh, main-thread CPU", "BM_RefreshCPU_Kit", { { "bare web view load", "BM_RefreshCPU_Bare" } } },
                                   { "kit: refresh on the test engine", "BM_RefreshCPU_Kit_FakeEngine", { { "bare load", "BM_RefreshCPU_Bare_FakeEngine" } } } });
    });
}
