// The web view's costs with the real engine: a small page from a loopback server, from the load
// until the view has the page's first frame composited, and compositing one 320 x 480 frame.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WebPageServer.h"

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

tk::test::WebPageServer* server;

const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>字</title>
<style>body{margin:0;background:#fdf6e3;font-size:24px}</style></head>
<body><h1>汉字</h1><p>Tiskaverun</p><ul><li>一</li><li>二</li><li>三</li></ul></body></html>)";

// Loads the page and runs until it has finished and the view has a new frame composited.
bool loadToFirstFrame(pf::WebView& view, pf::test::RecordingWebDelegate& delegate)
{
    auto before = view.pageImage();
    size_t finished = delegate.log.size();
    view.loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url("/page"))));
    bool ok = pf::test::runMainLoopUntil(
        [&] {
            return view.pageImage() != before && delegate.log.size() > finished && delegate.log.back() == "finish";
        },
        30);
    auto frame = pf::Renderer::renderView(view, 2);
    benchmark::DoNotOptimize(frame);
    return ok;
}

std::shared_ptr<pf::WebView> makeView(const std::shared_ptr<pf::test::RecordingWebDelegate>& delegate)
{
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 480 });
    view->setDelegate(delegate);
    return view;
}

// A new view: the first one in the process starts GTK, the web context, the network and web
// processes (cold); later ones find the engine running.
void BM_LoadToFirstFrame(benchmark::State& state, const char* /*which*/)
{
    for (auto _ : state) {
        auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
        auto view = makeView(delegate);
        if (!loadToFirstFrame(*view, *delegate))
            state.SkipWithError("the page did not load");
    }
}
BENCHMARK_CAPTURE(BM_LoadToFirstFrame, cold, "cold")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadToFirstFrame, new_view, "new view")->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same view loading the page again (warm).
void BM_LoadToFirstFrame_Warm(benchmark::State& state)
{
    auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
    auto view = makeView(delegate);
    loadToFirstFrame(*view, *delegate);
    for (auto _ : state)
        if (!loadToFirstFrame(*view, *delegate))
            state.SkipWithError("the page did not load");
}
BENCHMARK(BM_LoadToFirstFrame_Warm)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// Compositing a 320 x 480 web view's frame at scale 2 (the target: under 4 ms).
void BM_CompositeFrame(benchmark::State& state)
{
    auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
    auto view = makeView(delegate);
    if (!loadToFirstFrame(*view, *delegate)) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        view->setNeedsDisplay();
        auto frame = pf::Renderer::renderView(*view, 2);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CompositeFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    auto home = std::filesystem::temp_directory_path() / ("pf-webview-bench-" + std::to_string(::getpid()));
    pf::test::prepareWebEngineForTests(home);
    int status = 0;
    {
        tk::test::VirtualDisplay display;
        if (!display.failure().empty()) {
            fprintf(stderr, "%s\n", display.failure().c_str());
            return 1;
        }
        tk::test::WebPageServer pages;
        pages.put("/page", "text/html; charset=utf-8", kPage);
        server = &pages;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::remove_all(home);
    return status;
}
