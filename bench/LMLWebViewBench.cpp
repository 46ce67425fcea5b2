// The offer-wall in-app browser's script bridge. On the real engine (WebKitGTK, Xvfb started when
// no display is set): a kit page's call "lumo://info/protocol?callback=done" from the script that
// makes it until the reply script done("1.3") has run in the page, beside the engine's own round
// trip of the same shape: a script message to a handler, which runs the reply script in the page
// (the last line gives the ratio). On the fake engine: the gate, the dispatch to the interactor and
// the reply script, from the navigation decision on.
#include "bench/BareWebKitView.h"
#include "bench/PeerRatio.h"
#include "bench/WebEngineBenchMain.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "offerwall/SharedLibrary/LMLWebView.h"
#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "platform/foundation/Paths.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebKitEngine.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <unistd.h>

namespace {

tk::test::WebPageServer* server;

const char* kPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>wall</title>"
                    "<script>var replies=0;function done(v){replies++;}</script></head><body><p>墙</p></body></html>";

// Counts the reply scripts the bridge has run in the page (each evaluation waits for its script).
class CountingWebView : public LMLWebView {
public:
    explicit CountingWebView(const pf::Rect& frame) : LMLWebView(frame) { }
    bool webView_shouldStartLoadWithRequest_navigationInfo(pf::WebView& webView, const pf::URLRequest& request,
                                                           const pf::WebNavigationInfo& info) override
    {
        calls += request.url().scheme() == "lumo";
        return LMLWebView::webView_shouldStartLoadWithRequest_navigationInfo(webView, request, info);
    }
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override
    {
        std::string result = LMLWebView::stringByEvaluatingJavaScriptFromString(script);
        replies += script.rfind("done(", 0) == 0;
        return result;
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
        int before = wholeTrip ? view->replies : view->calls;
        view->webView()->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://info/protocol?callback=done';");
        if (!pf::test::runMainLoopUntil([&] { return (wholeTrip ? view->replies : view->calls) > before; }, 10)) {
            state.SkipWithError("no reply ran");
            return;
        }
    }
    pf::test::runMainLoopUntil([&] { return view->replies == view->calls; }, 10);
    if (view->stringByEvaluatingJavaScriptFromString("replies") != std::to_string(view->replies))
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
    if (engine->evaluatedScripts().size() - before != size_t(state.iterations()))
        state.SkipWithError("not every call was answered");
    view.reset();
    pf::WebView::setEngine(nullptr);
}
BENCHMARK(BM_FakeGateDispatchReply)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("lml-webview-bench", [&](const std::filesystem::path& home) {
        pf::setAppHomeDirectoryOverride((home / "app").string());
        pf::setDeviceHomeDirectoryOverride((home / "device").string());
        tk::test::WebPageServer pages;
        pages.put("/page", "text/html; charset=utf-8", kPage);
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
