// A spot ad from LumoSpot::showSpotDismiss to the first frame drawn, the pictures of the kit's three
// featured apps in its cache (fetched before, as the spot manager prefetches them), a plain spot as
// the game shows it (a picture, the next app's picture beside it, the page dots).
// On the fake web engine and virtual time:
//  - Show: showSpotDismiss until it returns: the dialog and its content made, shown and laid out
//    (the kit's main-thread part; target: under 2 ms).
//  - ShowToFrame: the same and the first frame drawn (renderFrame, 320 x 480 at the host's scale).
// On WebKitGTK (Xvfb started when no display is set; skipped when none can be had), wall time from
// showSpotDismiss until the engine has composited the spot's picture and the screen is drawn. The
// app runs on real time there, its run loop waiting in poll() for the engine between frames (4 ms
// at most), as a program's would:
//  - RealEngine/cold: the process's first web view (each in a child process of this bench): the
//    engine's library, GTK, the web process and the network process start with it.
//  - RealEngine/warm: a later spot, the engine running since an earlier one.
//  - RealEngine/bare_web_view: beside it, in the same state, a bare web view in the window loading
//    one of the pictures (the last line gives the ratio; the spot loads two pictures, the one shown
//    and the next app's beside it).
// The spot is closed and the dialog gone between iterations, outside the timing.

#include "bench/PeerRatio.h"
#include "bench/WebEngineBenchMain.h"
#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/ads/LMAdWallData.h"
#include "offerwall/ads/LMLImageWebView.h"
#include "offerwall/ads/LMSpotManager.h"
#include "offerwall/ads/LMSpotView.h"
#include "offerwall/ads/LMSpotViewInternal.h"
#include "offerwall/ads/LumoSpot.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/ImageServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The spot's picture area (300 x 250 less 5 points around) at scale 2, one colour.
const pf::Color kSpotColour = pf::Color::rgba(0.8, 0.4, 0.2);

std::string spotPNG()
{
    pf::ImageContext image({ 290, 240 }, true, 2);
    image.context().setFillColor(kSpotColour);
    image.context().addRect(pf::Rect(0, 0, 290, 240));
    image.context().fillPath();
    return pf::stringFromData(image.image()->PNGRepresentation());
}

// Whether the engine's last composited frame of the view shows the spot's picture.
bool showsSpot(const pf::WebView& view)
{
    const auto& image = view.pageImage();
    if (!image)
        return false;
    const pf::Size size = image->size();
    const pf::Color c = image->pixelAt(int(size.width / 2 * image->scale()), int(size.height / 2 * image->scale()));
    return std::fabs(c.r - kSpotColour.r) < 0.05 && std::fabs(c.g - kSpotColour.g) < 0.05 && std::fabs(c.b - kSpotColour.b) < 0.05;
}

enum class Engine { Fake, WebKit };

// A launched headless app with a key window, and the spot manager holding three featured apps whose
// pictures are in the kit's cache.
class Stage {
public:
    explicit Stage(Engine engine) : engine_(engine)
    {
        home_ = std::filesystem::temp_directory_path() / ("owspot-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_ / "home");
        pf::setAppHomeDirectoryOverride((home_ / "home").string());
        pf::setDeviceHomeDirectoryOverride((home_ / "device").string());
        host_ = std::make_unique<pf::HeadlessHost>();
        if (engine == Engine::WebKit)
            pf::Clock::useRealTime();
        host_->launch(std::make_shared<pf::ApplicationDelegate>());
        if (engine == Engine::Fake)
            fake_ = pf::FakeWebEngine::install();
        else
            pf::WebView::setEngine(pf::WebKitEngine::shared());
        window_ = std::make_shared<pf::Window>();
        window_->makeKeyAndVisible();
        LMLDeviceInfo::sharedInstance();
        LMSpotManager::resetSharedInstance();
        const std::string png = spotPNG();
        png_ = pf::dataFromString(png);
        std::string apps;
        for (int n = 1; n <= 3; ++n) {
            const std::string path = "/spot" + std::to_string(n) + ".png";
            images_.setBody(path, "image/png", png);
            apps += std::string(n > 1 ? "," : "") + "{\"wadid\":" + std::to_string(n) + ",\"appid\":\"org.example.app" + std::to_string(n)
                + "\",\"name\":\"应用\",\"points\":" + std::to_string(10 * n) + ",\"spot\":\"" + images_.url(path) + "\",\"exp\":86400}";
        }
        auto manager = LMSpotManager::sharedInstance();
        manager->finishFetchFeaturedAppData_error(LMAdWallAppData::initWithData(pf::dataFromString("{\"c\":0,\"d\":[" + apps + "]}")),
                                                  std::nullopt);
        // No refetch while the bench runs.
        pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(manager->classmate().get());
        ready_ = runUntil([&] { return manager->validADCount() == 3; });
        host_->runPending();
    }
    ~Stage()
    {
        window_.reset();
        host_->runPending();
        LMSpotManager::resetSharedInstance();
        pf::WebView::setEngine(nullptr);
        host_.reset();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }
    // The three pictures are in the cache.
    bool ready() const { return ready_; }

    bool show() { return LumoSpot::showSpotDismiss([] { }); }
    void frame() { host_->renderFrame(); }
    // The real engine: shows the spot, runs until the engine has composited its picture, then draws
    // the screen.
    bool showToComposited()
    {
        if (!show())
            return false;
        auto spot = shownSpot();
        auto picture = spot ? spot->spotViewInternal()->imageViewHead() : nullptr;
        if (!picture || !runUntil([&] { return showsSpot(*picture); }))
            return false;
        frame();
        return true;
    }
    // The peer: a bare web view of the picture area's size, already in the window, given one of
    // the pictures, until the engine has composited it and the screen is drawn. The view is
    // removed afterwards.
    bool bareViewToComposited()
    {
        auto view = std::make_shared<pf::WebView>(pf::Rect(15, 120, 290, 240));
        window_->addSubview(view);
        view->setScalesPageToFit(true);
        view->loadData_MIMEType_textEncodingName_baseURL(png_, "image/png", "", std::nullopt);
        bool drawn = runUntil([&] { return showsSpot(*view); });
        if (drawn)
            frame();
        view->removeFromSuperview();
        return drawn;
    }
    // Untimed: the spot closed and gone.
    void close()
    {
        if (auto spot = shownSpot())
            spot->hideWithAnimation(0);
        if (engine_ == Engine::Fake)
            host_->advance(1.2);
        else
            runUntil([&] { return !shownSpot(); });
    }

private:
    std::shared_ptr<LMSpotView> shownSpot() const
    {
        for (const auto& host : window_->subviews())
            for (const auto& view : host->subviews())
                if (auto spot = std::dynamic_pointer_cast<LMSpotView>(view))
                    return spot;
        return nullptr;
    }
    // Runs the app until the condition holds, 30 s at most: on virtual time (the fake engine) moved
    // on in 2 ms steps; on real time waiting for events 4 ms at most between frames.
    bool runUntil(const std::function<bool()>& condition)
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            if (engine_ == Engine::Fake) {
                host_->advance(0.002);
                std::this_thread::yield();
            } else {
                pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.004, true);
                host_->runPending();
            }
        }
        return true;
    }

    Engine engine_;
    std::filesystem::path home_;
    tk::test::ImageServer images_;
    std::unique_ptr<pf::HeadlessHost> host_;
    std::shared_ptr<pf::FakeWebEngine> fake_;
    std::shared_ptr<pf::Window> window_;
    pf::Data png_;
    bool ready_ = false;
};

void BM_Show(benchmark::State& state)
{
    Stage stage(Engine::Fake);
    if (!stage.ready()) {
        state.SkipWithError("the pictures did not reach the cache");
        return;
    }
    for (auto _ : state) {
        if (!stage.show())
            state.SkipWithError("the spot did not show");
        state.PauseTiming();
        stage.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Show)->Unit(benchmark::kMicrosecond);

void BM_ShowToFrame(benchmark::State& state)
{
    Stage stage(Engine::Fake);
    if (!stage.ready()) {
        state.SkipWithError("the pictures did not reach the cache");
        return;
    }
    for (auto _ : state) {
        if (!stage.show())
            state.SkipWithError("the spot did not show");
        stage.frame();
        state.PauseTiming();
        stage.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ShowToFrame)->Unit(benchmark::kMicrosecond);

// ---- WebKitGTK

// The first spot of a process, in a child process of this bench, which prints the milliseconds
// from showSpotDismiss to the frame.
constexpr const char* kFirstSpotVariable = "OFFERWALL_SPOT_BENCH_FIRST";

int firstSpotChild()
{
    Stage stage(Engine::WebKit);
    if (!stage.ready())
        return 1;
    auto start = std::chrono::steady_clock::now();
    if (!stage.showToComposited())
        return 1;
    printFigure(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    stage.close();
    return 0;
}

void BM_RealEngine_Cold(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    for (auto _ : state) {
        double ms = figureFromChild(std::string(kFirstSpotVariable) + "=1");
        if (ms < 0) {
            state.SkipWithError("the child showed no spot");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_RealEngine_Cold)->Name("BM_RealEngine/cold")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// After an earlier spot has started the engine: each iteration shows with `show` until the engine
// has composited the picture, then closes outside the timing.
void measureWarm(benchmark::State& state, bool (Stage::*show)())
{
    if (WebKitBenchDisplay::skip(state))
        return;
    Stage stage(Engine::WebKit);
    if (!stage.ready() || !stage.showToComposited()) {
        state.SkipWithError("the spot's picture was not drawn");
        return;
    }
    stage.close();
    for (auto _ : state) {
        if (!(stage.*show)()) {
            state.SkipWithError("the picture was not drawn");
            return;
        }
        state.PauseTiming();
        stage.close();
        state.ResumeTiming();
    }
}

void BM_RealEngine_Warm(benchmark::State& state) { measureWarm(state, &Stage::showToComposited); }
BENCHMARK(BM_RealEngine_Warm)->Name("BM_RealEngine/warm")->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// The peer of the warm spot, in the same state: a bare web view loading the picture.
void BM_RealEngine_BareWebView(benchmark::State& state) { measureWarm(state, &Stage::bareViewToComposited); }
BENCHMARK(BM_RealEngine_BareWebView)->Name("BM_RealEngine/bare_web_view")->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("owspot-bench-engine", [&](const std::filesystem::path&) {
        if (std::getenv(kFirstSpotVariable))
            return WebKitBenchDisplay::unavailable().empty() ? firstSpotChild() : 1;
        return runWithPeerRatios(argc, argv, { { "warm spot", "BM_RealEngine/warm", { { "bare web view", "BM_RealEngine/bare_web_view" } } } });
    });
}
