// A spot ad from LumoSpot::showSpotDismiss to the first frame drawn, its picture in the kit's cache
// (in memory), on the fake web engine and virtual time: the dialog and its content made, shown and
// laid out (the kit's main-thread part), then the screen composited by the headless host.
//  - Show: showSpotDismiss until it returns (target: under 2 ms).
//  - ShowToFrame: the same and the first frame drawn (renderFrame, 320 x 480 at the host's scale).
// The spot is closed and the dialog gone between iterations, outside the timing.

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/ads/LMSpotManager.h"
#include "offerwall/ads/LMSpotView.h"
#include "offerwall/ads/LumoSpot.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebView.h"
#include "tests/support/ImageServer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string posterPNG()
{
    pf::ImageContext image({ 276, 230 }, true, 2);
    image.context().setFillColor(pf::Color::rgba(0.8, 0.4, 0.2));
    image.context().addRect(pf::Rect(0, 0, 276, 230));
    image.context().fillPath();
    return pf::stringFromData(image.image()->PNGRepresentation());
}

class Stage {
public:
    Stage()
    {
        home_ = std::filesystem::temp_directory_path() / ("owspot-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_ / "home");
        pf::setAppHomeDirectoryOverride((home_ / "home").string());
        pf::setDeviceHomeDirectoryOverride((home_ / "device").string());
        host_ = std::make_unique<pf::HeadlessHost>();
        host_->launch(std::make_shared<pf::ApplicationDelegate>());
        engine_ = pf::FakeWebEngine::install();
        window_ = std::make_shared<pf::Window>();
        window_->makeKeyAndVisible();
        LMLDeviceInfo::sharedInstance();
        images_.setBody("/spot.png", "image/png", posterPNG());
        const std::string url = images_.url("/spot.png");
        LMLCache::sharedAdCache()->getDataFromURL(*pf::URL::URLWithString(url), true);
        app_ = LumoWallAppModel::initWithDictionary(pf::Value::makeDictionary({ { "wadid", 1 }, { "appid", "org.example.app" }, { "spot", url } }));
        host_->runPending();
    }
    ~Stage()
    {
        window_.reset();
        pf::WebView::setEngine(nullptr);
        host_.reset();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }
    // What showSpotDismiss does once a cached app is chosen.
    bool show()
    {
        auto view = LMSpotView::initWithSpotADData_isRewarded(app_, false);
        return view && view->showWithDismissBlock([] { });
    }
    void frame() { host_->renderFrame(); }
    // Untimed: the spot closed and gone.
    void close()
    {
        for (const auto& host : window_->subviews())
            for (const auto& view : host->subviews())
                if (auto spot = std::dynamic_pointer_cast<LMSpotView>(view))
                    spot->hideWithAnimation(0);
        host_->advance(1.2);
    }

private:
    std::filesystem::path home_;
    tk::test::ImageServer images_;
    std::unique_ptr<pf::HeadlessHost> host_;
    std::shared_ptr<pf::FakeWebEngine> engine_;
    std::shared_ptr<pf::Window> window_;
    std::shared_ptr<LumoWallAppModel> app_;
};

void BM_Show(benchmark::State& state)
{
    Stage stage;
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
    Stage stage;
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

} // namespace

BENCHMARK_MAIN();
