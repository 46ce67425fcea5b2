// The web view's costs with the real engine: a small page from a loopback server, from the load
// until the view has the page's first frame composited, and compositing one 320 x 480 frame; the
// game's frames beside a page whose workers spin; a
// page's bridge call reaching the view's delegate beside the engine's own script message reaching
// its handler (the last line gives the ratio).
#include "bench/BareWebKitView.h"
#include "bench/PeerRatio.h"
#include "bench/WebEngineBenchMain.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The first web view of a program, measured in a child process of this bench (a program has one
// first view): "cold", the view starts GTK, the web context, the network and the shared web
// process; "warmed_up", the engine's warm-up ran before (untimed), as it does in the program's
// idle time after its first frame. The child prints the milliseconds from making the view to the
// page's first composited frame.
constexpr const char* kFirstViewVariable = "PF_WEB_BENCH_FIRST_VIEW";

void BM_LoadToFirstFrame_FirstView(benchmark::State& state, const char* mode)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    for (auto _ : state) {
        double ms = figureFromChild(std::string(kFirstViewVariable) + "=" + mode);
        if (ms < 0) {
            state.SkipWithError("the child did not load the page");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK_CAPTURE(BM_LoadToFirstFrame_FirstView, cold, "cold")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadToFirstFrame_FirstView, warmed_up, "warmed_up")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The child's side: one first view, after the warm-up when asked.
int firstViewChild(const std::string& mode)
{
    tk::test::WebPageServer pages;
    pages.put("/page", "text/html; charset=utf-8", kPage);
    server = &pages;
    if (mode == "warmed_up") {
        pf::WebKitEngine::shared()->warmUp();
        if (!pf::test::runMainLoopUntil([] { return pf::WebKitEngine::isWarmedUp(); }, 30))
            return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
    auto view = makeView(delegate);
    if (!loadToFirstFrame(*view, *delegate))
        return 1;
    printFigure(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// A view showing the page (its first frame composited), or none when the page did not load.
std::shared_ptr<pf::WebView> viewShowingThePage(const std::shared_ptr<pf::test::RecordingWebDelegate>& delegate)
{
    auto view = makeView(delegate);
    return loadToFirstFrame(*view, *delegate) ? view : nullptr;
}

// A new view while the program's first view shows: the engine and its web process are running.
void BM_LoadToFirstFrame_NewView(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto first = viewShowingThePage(std::make_shared<pf::test::RecordingWebDelegate>());
    if (!first) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
        auto view = makeView(delegate);
        if (!loadToFirstFrame(*view, *delegate))
            state.SkipWithError("the page did not load");
    }
}
BENCHMARK(BM_LoadToFirstFrame_NewView)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same view loading the page again (warm).
void BM_LoadToFirstFrame_SameView(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
    auto view = makeView(delegate);
    loadToFirstFrame(*view, *delegate);
    for (auto _ : state)
        if (!loadToFirstFrame(*view, *delegate))
            state.SkipWithError("the page did not load");
}
BENCHMARK(BM_LoadToFirstFrame_SameView)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// Compositing a 320 x 480 web view's frame at scale 2 (the target: under 4 ms).
void BM_CompositeFrame(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto view = viewShowingThePage(std::make_shared<pf::test::RecordingWebDelegate>());
    if (!view) {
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

// ---- The game's frames beside a page's busy workers

// The game's frames while a view shows a page: each frame wakes at its moment (60 a second), runs
// what the main run loop has ready and draws the view, as the game does. Counters: how late the
// frames woke and how long each took from its moment to its end (median, 99th percentile, worst),
// in milliseconds, over 300 frames. The page: a quiet one, or one with eight Web Workers that spin
// for ever (as many as this machine's processors, or more), which the engine's processes run below
// the program's priority.
void BM_GameFramesBesidePage(benchmark::State& state, bool workers)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
    auto view = makeView(delegate);
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url(workers ? "/workers" : "/page"))));
    const std::string title = workers ? "8" : "字";
    if (!pf::test::runMainLoopUntil([&] { return view->title() == title; }, 30)) {
        state.SkipWithError("the page did not load");
        return;
    }
    // The workers spin, and the engine's processes have been found and lowered.
    pf::test::runMainLoopUntil([] { return false; }, 1.5);
    using Clock = std::chrono::steady_clock;
    std::vector<double> late, frames;
    for (auto _ : state) {
        late.clear();
        frames.clear();
        Clock::time_point moment = Clock::now();
        for (int frame = 0; frame < 300; ++frame) {
            moment += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(moment);
            late.push_back(std::chrono::duration<double, std::milli>(Clock::now() - moment).count());
            pf::test::runMainLoopOnce();
            view->setNeedsDisplay();
            auto image = pf::Renderer::renderView(*view, 2);
            benchmark::DoNotOptimize(image);
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - moment).count());
        }
    }
    auto at = [](std::vector<double> values, double share) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
    };
    state.counters["late_median_ms"] = at(late, 0.5);
    state.counters["late_p99_ms"] = at(late, 0.99);
    state.counters["late_worst_ms"] = at(late, 1);
    state.counters["frame_median_ms"] = at(frames, 0.5);
    state.counters["frame_p99_ms"] = at(frames, 0.99);
    state.counters["frame_worst_ms"] = at(frames, 1);
}
BENCHMARK_CAPTURE(BM_GameFramesBesidePage, quiet_page, false)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GameFramesBesidePage, eight_busy_workers, true)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- Bridge calls

// Counts the calls with a known caller it is asked about.
class CallCounter : public pf::WebViewDelegate {
public:
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView&, const pf::URLRequest& request, const pf::WebNavigationInfo& info) override
    {
        calls += request.url().scheme() == "lumo" && info.origin.isKnown();
        return true;
    }
    void webViewDidFinishLoad(pf::WebView&) override { ++finished; }
    int calls = 0;
    int finished = 0;
};

// The page's script for call n: "URL" stands for its bridge URL.
std::string callScript(const char* script, int n)
{
    std::string call = script;
    call.replace(call.find("URL"), 3, "lumo://call?n=" + std::to_string(n));
    return call;
}

// From a script the view runs until the delegate hears the page's call to its bridge scheme, with
// the caller's origin (which the engine names on its request for the URL).
void BM_BridgeCall(benchmark::State& state, const char* script)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto delegate = std::make_shared<CallCounter>();
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 480 });
    view->setDelegate(delegate);
    view->setBridgeSchemes({ "lumo" });
    view->setTrustedOrigins({ pf::WebOrigin::ofURL(*pf::URL::URLWithString(server->origin())) });
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url("/page"))));
    if (!pf::test::runMainLoopUntil([&] { return delegate->finished > 0; }, 30)) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        int before = delegate->calls;
        view->evaluateJavaScriptWithoutWaiting(callScript(script, before));
        if (!pf::test::runMainLoopUntil([&] { return delegate->calls > before; }, 10)) {
            state.SkipWithError("the call did not arrive");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_BridgeCall, location, "location.href = 'URL';")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BridgeCall, frame,
                  "var f = window.callFrame || (window.callFrame = document.body.appendChild(document.createElement('iframe'))); f.src = 'URL';")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A WebKit view of the bench's own (in a context of its own, outside pf's web view) whose page
// reaches native code the engine's ways: a script message to a handler named "pf", or a
// navigation to "lumo" that the navigation policy sees and ignores. `arrived` counts both.
struct EngineView {
    EngineView()
    {
        bare.handleScriptMessages("pf", G_CALLBACK(onMessage));
        g_signal_connect(bare.view, "decide-policy", G_CALLBACK(onPolicy), this);
        loaded = bare.load(server->url("/page"));
        starter.reset();
    }
    static void onMessage(WebKitUserContentManager*, gpointer, gpointer self) { ++static_cast<EngineView*>(self)->arrived; }
    static gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (!g_str_has_prefix(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)), "lumo:"))
            return FALSE;
        ++static_cast<EngineView*>(self)->arrived;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // GTK starts with the pf engine's first page (kept until the bench's own page has loaded).
    struct Starter {
        Starter() { loadToFirstFrame(*view, *delegate); }
        std::shared_ptr<pf::test::RecordingWebDelegate> delegate = std::make_shared<pf::test::RecordingWebDelegate>();
        std::shared_ptr<pf::WebView> view = makeView(delegate);
    };
    std::unique_ptr<Starter> starter = std::make_unique<Starter>();
    BareWebKitView bare { this };
    bool loaded = false;
    int arrived = 0;
};

// From a script the engine runs until its handler has what the page sent.
void BM_Engine(benchmark::State& state, const char* script)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    EngineView engine;
    if (!engine.loaded) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        int before = engine.arrived;
        std::string call = callScript(script, before);
        webkit_web_view_evaluate_javascript(engine.bare.view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!pf::test::runMainLoopUntil([&] { return engine.arrived > before; }, 10)) {
            state.SkipWithError("nothing arrived");
            return;
        }
    }
}
BENCHMARK_CAPTURE(BM_Engine, script_message, "window.webkit.messageHandlers.pf.postMessage('URL');")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Engine, navigation_policy, "location.href = 'URL';")->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("pf-webview-bench", [&](const std::filesystem::path&) {
        if (const char* mode = std::getenv(kFirstViewVariable))
            return WebKitBenchDisplay::unavailable().empty() ? firstViewChild(mode) : 1;
        tk::test::WebPageServer pages;
        pages.put("/page", "text/html; charset=utf-8", kPage);
        pages.put("/workers", "text/html; charset=utf-8",
                  "<!DOCTYPE html><html><head><title>0</title></head><body><p>workers</p><script>var up = 0;"
                  "var source = URL.createObjectURL(new Blob(['postMessage(1); for (;;) {}'], { type: 'text/javascript' }));"
                  "for (var i = 0; i < 8; ++i) new Worker(source).onmessage = function () { document.title = String(++up); };"
                  "</script></body></html>");
        server = &pages;
        return runWithPeerRatios(argc, argv,
                                 { { "first view", "BM_LoadToFirstFrame_FirstView/cold",
                                     { { "same-view reload", "BM_LoadToFirstFrame_SameView" } } },
                                   { "first view after warm-up", "BM_LoadToFirstFrame_FirstView/warmed_up",
                                     { { "same-view reload", "BM_LoadToFirstFrame_SameView" } } },
                                   { "new view", "BM_LoadToFirstFrame_NewView", { { "same-view reload", "BM_LoadToFirstFrame_SameView" } } },
                                   { "bridge call by location", "BM_BridgeCall/location",
                                     { { "engine script message", "BM_Engine/script_message" },
                                       { "engine navigation policy", "BM_Engine/navigation_policy" } } },
                                   { "bridge call by frame", "BM_BridgeCall/frame",
                                     { { "engine script message", "BM_Engine/script_message" },
                                       { "engine navigation policy", "BM_Engine/navigation_policy" } } } });
    });
}
