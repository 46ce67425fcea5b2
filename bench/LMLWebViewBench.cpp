// The offer-wall in-app browser's script bridge. On the real engine (WebKitGTK, Xvfb started when
// no display is set): a kit page's call "lumo://info/protocol?callback=done" from the script that
// makes it until the reply script done("1.3") has run in the page, beside the engine's own round
// trip of the same shape: a script message to a handler, which runs the reply script in the page
// (the last line gives the ratio). On the fake engine: the gate, the dispatch to the interactor and
// the reply script, from the navigation decision on. Then the wall beside hostile pages on the real
// engine: the longest stop of the main thread, and the round button's press to the wall closed.
#include "bench/BareWebKitView.h"
#include "bench/PeerRatio.h"
#include "bench/WebEngineBenchMain.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebProcesses.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "offerwall/SharedLibrary/LMLWebView.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebKitEngine.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

tk::test::WebPageServer* server;

const char* kPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>wall</title>"
                    "<script>var replies=0;function done(v){replies++;document.title='r'+replies;}</script></head><body><p>墙</p></body></html>";

// Counts the bridge's calls and the reply scripts it has sent to the page.
class CountingWebView : public LMLWebView {
public:
    explicit CountingWebView(const pf::Rect& frame) : LMLWebView(frame) { }
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override
    {
        calls += request.url().scheme() == "lumo";
        return LMLWebView::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);
    }
    void evaluateJavaScriptWithoutWaiting(const std::string& script) override
    {
        LMLWebView::evaluateJavaScriptWithoutWaiting(script);
        replies += script.rfind("done(", 0) == 0;
    }
    int calls = 0;
    int replies = 0;
};

// The whole round trip (`wholeTrip`), or only until the call reaches the browser's navigation
// decision (the platform's part of it).
void BM_KitPage(benchmark::State& state, bool wholeTrip)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    pf::WebView::setEngine(pf::WebKitEngine::shared());
    auto view = LMLDialogView::initWithFrame<CountingWebView>({ 0, 0, 320, 480 });
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url("/page"))));
    if (!pf::test::runMainLoopUntil([&] { return !view->isLoading() && view->request(); }, 30)) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        const int before = view->calls;
        // The page's reply handler titles the page with its count: the title the view has then
        // tells that the reply ran.
        const std::string replied = "r" + std::to_string(before + 1);
        view->webView()->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://info/protocol?callback=done';");
        if (!pf::test::runMainLoopUntil([&] { return wholeTrip ? view->webView()->title() == replied : view->calls > before; }, 10)) {
            state.SkipWithError("no reply ran");
            return;
        }
    }
    pf::test::runMainLoopUntil([&] { return view->replies == view->calls; }, 10);
    if (pf::test::pageAnswer(*view->webView(), "replies") != std::to_string(view->replies))
        state.SkipWithError("the page did not get every reply");
}
BENCHMARK_CAPTURE(BM_KitPage, round_trip, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KitPage, call_reaches_the_browser, false)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A WebKit view of the bench's own whose page posts a script message to a handler named "lumo";
// the handler runs the reply script in the page, and `replied` counts the replies that finished.
struct EngineRoundTrip {
    EngineRoundTrip()
    {
        bare.handleScriptMessages("lumo", G_CALLBACK(onMessage));
        loaded = bare.load(server->url("/page"));
    }
    static void onMessage(WebKitUserContentManager*, gpointer, gpointer data)
    {
        auto* self = static_cast<EngineRoundTrip*>(data);
        webkit_web_view_evaluate_javascript(self->bare.view, "done(\"1.3\")", -1, nullptr, nullptr, nullptr, onReplied, self);
    }
    static void onReplied(GObject* object, GAsyncResult* result, gpointer data)
    {
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr))
            g_object_unref(value);
        ++static_cast<EngineRoundTrip*>(data)->replied;
    }

    BareWebKitView bare { this };
    bool loaded = false;
    int replied = 0;
};

void BM_EngineScriptMessageRoundTrip(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    EngineRoundTrip engine;
    if (!engine.loaded) {
        state.SkipWithError("the page did not load");
        return;
    }
    for (auto _ : state) {
        int before = engine.replied;
        webkit_web_view_evaluate_javascript(engine.bare.view, "window.webkit.messageHandlers.lumo.postMessage('info/protocol');", -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        if (!pf::test::runMainLoopUntil([&] { return engine.replied > before; }, 10)) {
            state.SkipWithError("no reply ran");
            return;
        }
    }
}
BENCHMARK(BM_EngineScriptMessageRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The fake engine: from the navigation decision for a kit page's call, through the gate and the
// info interactor, to the reply script handed to the page.
void BM_FakeGateDispatchReply(benchmark::State& state)
{
    auto engine = pf::FakeWebEngine::install();
    auto view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
    pf::URLRequest call(*pf::URL::URLWithString("lumo://info/protocol?callback=done"));
    pf::WebNavigationInfo info;
    info.origin = pf::WebOrigin::ofURL(*pf::URL::URLWithString(server->origin()));
    info.originSource = pf::WebNavigationInfo::OriginSource::Referer;
    info.mainFrameOrigin = info.origin;
    size_t before = engine->evaluatedScripts().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(view->webView_shouldStartLoadWithRequest_navigationInfo(*view->webView(), call, info));
    pf::test::runMainLoopOnce(); // the replies, handed to the page without waiting, run in it
    if (engine->evaluatedScripts().size() - before != size_t(state.iterations()))
        state.SkipWithError("not every call was answered");
    view.reset();
    pf::WebView::setEngine(nullptr);
}
BENCHMARK(BM_FakeGateDispatchReply)->Unit(benchmark::kMicrosecond);

// Wall pages that keep the web process busy or hold it, as careless or hostile advertisers' pages
// do: one that keeps a 64 MB array every 100 ms (1 GB at most here); one that eats memory in 2.5 s
// tasks, asking the kit for its protocol before each (the reply comes while the next task runs);
// one that runs in 400 ms tasks without pause; one that calls window.open() on itself 1,000 times
// a second after each load; one that loops for ever once it is left (beforeunload); one whose
// synchronous request never gets its answer; and a quiet page whose process is then stopped (held
// without using the processor, as by a wait in the engine that never ends).
struct HostilePage {
    const char* name;
    const char* html;
    bool stopsProcess = false;
};
const HostilePage kHostilePages[] = {
    { "memory", "<html><head><title>memory</title></head><body><script>var keep = [];"
                "var timer = setInterval(function () { if (keep.length >= 16) { clearInterval(timer); return; }"
                " var a = new Uint8Array(64 * 1024 * 1024); for (var i = 0; i < a.length; i += 4096) a[i] = 1; keep.push(a);"
                " document.title = 'held ' + keep.length * 64 + ' MB'; }, 100);</script></body></html>" },
    { "memory_long_tasks", "<html><head><title>eating</title></head><body><script>var keep = [], rounds = 0;"
                           "function cb(v) { } function eat() { var end = Date.now() + 2500; while (Date.now() < end) {"
                           " var a = new Uint8Array(64 * 1024 * 1024); for (var i = 0; i < a.length; i += 4096) a[i] = 1;"
                           " keep.push(a); if (keep.length > 4) keep.shift(); } document.title = 'eating ' + (++rounds);"
                           " location.href = 'lumo://info/protocol?callback=cb'; setTimeout(eat, 0); }"
                           " setTimeout(eat, 50);</script></body></html>" },
    { "busy", "<html><head><title>busy</title></head><body><script>"
              "setInterval(function () { var t = Date.now(); while (Date.now() - t < 400) {} }, 10);</script></body></html>" },
    { "window_open", "<html><head><title>open</title></head><body><script>setTimeout(function () {"
                     " for (var i = 0; i < 1000; i++) window.open(location.pathname + '?popup=' + i, '_blank'); }, 1000);</script></body></html>" },
    { "beforeunload_loop", "<html><head><title>leave</title></head><body><script>"
                           "addEventListener('beforeunload', function () { for (;;) {} });</script></body></html>" },
    { "request_never_answered", "<html><head><title>held</title></head><body><script>setTimeout(function () {"
                                " var x = new XMLHttpRequest(); x.open('GET', '/never', false); x.send(); }, 1000);</script></body></html>" },
    { "stopped_process", "<html><head><title>quiet</title></head><body><p>quiet</p></body></html>", true },
};

// The wall as the kit shows it (toolbar hidden, the round button its only control) on a hostile
// page, in a headless app whose run loop turns about every millisecond, virtual time following real
// time (never ahead of it): the
// page runs for 2.5 s, the round button is pressed, and pressed again as soon as it shows the close
// image. Counters: the longest time the main thread did not come back to its run loop (from the
// page's load to the wall's close), the time from the first press to the close image and to the
// wall closed. Before each, a page must load (a process a page held before has been ended).
void BM_WallBesideHostilePage(benchmark::State& state, const HostilePage& page)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    pf::HeadlessHost host;
    host.launch(std::make_shared<pf::ApplicationDelegate>());
    auto window = std::make_shared<pf::Window>();
    window->makeKeyAndVisible();
    pf::WebView::setEngine(pf::WebKitEngine::shared());
    using Clock = std::chrono::steady_clock;
    double longest = 0;
    const Clock::time_point origin = Clock::now();
    Clock::time_point last = origin;
    double passed = 0; // the virtual seconds let pass: never ahead of real time
    // One turn of the run loop, the stop since the last one noted.
    auto turn = [&] {
        double step = std::min(std::chrono::duration<double>(Clock::now() - origin).count() - passed, pf::HeadlessHost::kFrameInterval);
        if (step > 0) {
            host.advance(step);
            passed += step;
        } else {
            host.runPending();
        }
        Clock::time_point now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
        ::poll(nullptr, 0, 1);
    };
    auto runUntil = [&](const std::function<bool()>& condition, double seconds) {
        auto limit = Clock::now() + std::chrono::duration<double>(seconds);
        while (!condition() && Clock::now() < limit)
            turn();
        return condition();
    };
    auto secondsSince = [](Clock::time_point moment) { return std::chrono::duration<double>(Clock::now() - moment).count(); };
    double toCloseImage = 0, toClosed = 0, stop = 0;
    for (auto _ : state) {
        // A page loads: the shared process answers (one held by the page before has been ended, and
        // a load it failed is tried again).
        auto probe = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
        auto loaded = [&] { return probe->request() && !probe->isLoading() && probe->webView()->title() == "wall"; };
        for (int attempt = 0; attempt < 6 && !loaded(); ++attempt) {
            probe->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url("/page"))));
            runUntil(loaded, 10);
        }
        if (!loaded()) {
            state.SkipWithError("no page loads");
            return;
        }
        probe.reset();
        auto wall = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
        wall->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url(std::string("/hostile/") + page.name))));
        wall->setToolbar(true);
        wall->showInView_animated(window, false);
        last = Clock::now();
        longest = 0;
        if (!runUntil([&] { return wall->request() && !wall->isLoading(); }, 30)) {
            state.SkipWithError("the hostile page did not load");
            return;
        }
        runUntil([] { return false; }, 2.5);
        std::optional<pf::test::HeldWebProcesses> held;
        if (page.stopsProcess)
            held.emplace();
        Clock::time_point pressed = Clock::now();
        wall->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        bool closeImage = runUntil([&] { return !wall->isHomeIcon(); }, 30);
        toCloseImage = secondsSince(pressed);
        wall->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        bool closed = closeImage && runUntil([&] { return !wall->isShowing(); }, 30);
        toClosed = secondsSince(pressed);
        stop = longest;
        held.reset();
        if (!closed) {
            // Its figures still count: the wait of 30 s is the player's.
            state.SetLabel("the round button did not close the wall within 30 s");
            wall->hideWithAnimation(0);
        }
        wall.reset();
        runUntil([] { return false; }, 0.2);
    }
    state.counters["longest_stop_ms"] = stop * 1000;
    state.counters["press_to_close_image_ms"] = toCloseImage * 1000;
    state.counters["press_to_closed_ms"] = toClosed * 1000;
    pf::WebView::setEngine(nullptr);
}
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, memory, kHostilePages[0])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, memory_long_tasks, kHostilePages[1])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, busy, kHostilePages[2])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, window_open, kHostilePages[3])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, beforeunload_loop, kHostilePages[4])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, request_never_answered, kHostilePages[5])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WallBesideHostilePage, stopped_process, kHostilePages[6])->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("lml-webview-bench", [&](const std::filesystem::path& home) {
        pf::setAppHomeDirectoryOverride((home / "app").string());
        pf::setDeviceHomeDirectoryOverride((home / "device").string());
        tk::test::WebPageServer pages;
        pages.put("/page", "text/html; charset=utf-8", kPage);
        for (const HostilePage& page : kHostilePages)
            pages.put(std::string("/hostile/") + page.name, "text/html; charset=utf-8", page.html);
        pages.delay("/never", 3600);
        server = &pages;
        LMLWebView::addKitOrigin(pages.origin());
        if (WebKitBenchDisplay::unavailable().empty()) {
            // The engine's first page starts GTK and the web processes, outside the timings.
            pf::WebView::setEngine(pf::WebKitEngine::shared());
            auto first = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
            first->loadRequest(pf::URLRequest(*pf::URL::URLWithString(pages.url("/page"))));
            pf::test::runMainLoopUntil([&] { return first->request() && !first->isLoading(); }, 30);
        }
        int status = runWithPeerRatios(argc, argv,
                                       { { "kit page round trip", "BM_KitPage/round_trip",
                                           { { "engine script message round trip", "BM_EngineScriptMessageRoundTrip" } } } });
        pf::WebView::setEngine(nullptr);
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        return status;
    });
}
