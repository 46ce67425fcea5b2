// A tap on a shown banner ad to the first composited frame showing its landing page in the kit's in-app
// browser, on WebKitGTK: the banner's click rule, the opener, the browser screen sliding in and its
// web view's load; beside a bare pf::WebView already on screen loading the same landing page to its
// first frame, in the same run. The headless host runs the app on virtual time (moved on in 2 ms
// steps while the engine works), so the slide-in takes no wall time: what is measured is the kit's
// work and the engine's. Wall time. Starts Xvfb when no display is set.
#include "bench/PeerRatio.h"
#include "bench/WebEngineBenchMain.h"
#include "tests/bannerads/BannerTestHome.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

tk::test::WebPageServer* server;
pf::HeadlessHost* host;

const char* kLanding = "<html><head><title>Landing</title></head><body style=\"margin:0;background:#36a;color:#fff;font:bold 30px sans-serif\">"
                       "<h1>Tiskaverun Pro</h1><p>All puzzle packs, no ads</p></body></html>";

// Whether the frame shows the landing page (its blue ground), not a blank first paint.
bool showsLanding(const std::shared_ptr<pf::Image>& image)
{
    if (!image)
        return false;
    pf::Color c = image->pixelAt(int(5 * image->scale()), int(5 * image->scale()));
    return c.a > 0.5 && c.b > 0.5 && c.r < 0.4;
}

// Runs the app until the condition holds (virtual time moving on in 2 ms steps), 30 s at most.
bool pump(const std::function<bool()>& condition)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        host->advance(0.002);
        std::this_thread::yield();
    }
    return true;
}

void BM_BannerTapToBrowserFirstFrame(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto window = std::make_shared<pf::Window>();
    auto root = std::make_shared<pf::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto banner = BRXBannerView::initWithFrame({ 0, 20, 320, 50 });
    banner->setRootViewController(root);
    root->view()->addSubview(banner);
    auto engine = banner->privateObject();
    std::string ad = "<html><body style=\"margin:0\"><a href=\"" + server->url("/landing")
        + "\" style=\"display:block;width:320px;height:50px;background:#c00\">ad</a></body></html>";
    engine->changeState(4);
    engine->handleAdResponse_withBaseURL(ad, *pf::URL::URLWithString(server->url("/ad")));
    if (!pump([&] { return engine->state() == 6; })) {
        state.SkipWithError("the ad did not show");
        return;
    }
    auto adView = engine->webView();
    for (auto _ : state) {
        state.PauseTiming();
        host->advance(0.3); // the click rule's least time after the ad's load
        adView->setTouched(true);
        state.ResumeTiming();
        adView->tapPageAtPoint({ 100, 25 });
        std::shared_ptr<BRXBrowserController> browser;
        bool shown = pump([&] {
            browser = std::dynamic_pointer_cast<BRXBrowserController>(root->presentedViewController());
            return browser && browser->webView() && showsLanding(browser->webView()->pageImage());
        });
        state.PauseTiming();
        if (!shown) {
            state.SkipWithError("the browser showed no frame");
            break;
        }
        browser->vars().doneButton->performAction();
        pump([&] { return root->presentedViewController() == nullptr; });
        host->advance(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BannerTapToBrowserFirstFrame)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same landing page in a bare web view already on screen, a new one each time.
void BM_BareWebViewLoadToFirstFrame(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    auto window = std::make_shared<pf::Window>();
    window->makeKeyAndVisible();
    for (auto _ : state) {
        auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 436 });
        window->addSubview(view);
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url("/landing"))));
        if (!pump([&] { return showsLanding(view->pageImage()); })) {
            state.SkipWithError("the page showed no frame");
            break;
        }
        state.PauseTiming();
        view->removeFromSuperview();
        view.reset();
        host->advance(0.1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWebViewLoadToFirstFrame)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("banner-screens-bench", [&](const std::filesystem::path&) {
        BannerTestHome bannerHome;
        tk::test::WebPageServer pages;
        pages.put("/landing", "text/html; charset=utf-8", kLanding);
        server = &pages;
        pf::HeadlessHost headless;
        headless.launch(std::make_shared<pf::ApplicationDelegate>());
        host = &headless;
        pf::WebView::setEngine(pf::WebKitEngine::shared());
        int status = runWithPeerRatios(argc, argv,
                                       { { "kit: banner tap to browser's first frame", "BM_BannerTapToBrowserFirstFrame",
                                           { { "bare web view load to first frame", "BM_BareWebViewLoadToFirstFrame" } } } });
        pf::WebView::setEngine(nullptr);
        host = nullptr;
        return status;
    });
}
