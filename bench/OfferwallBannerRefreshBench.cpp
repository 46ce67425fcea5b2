// One refresh of the offer-wall banner view on the main thread: a new ad reply observed, its pictures
// taken from the kit's cache (in memory), the content view made, filled and swapped in, and the
// display report sent (the report's connection started). Virtual time carries the 0.5 s transition
// without drawing its frames; the report's answer is awaited outside the timing. The pictures and
// the report come from a local picture server.
//  - Refresh: the time of one refresh (target: under 1 ms).
//  - RefreshMemory: 1,000 refreshes one after another; rss_first_MB is the resident size after the
//    first 100, rss_growth_MB what the next 900 added (a flat line stays near 0).

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerInternal.h"
#include "offerwall/ads/LMAdBannerData.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LumoView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/Animator.h"
#include "platform/ui/ImageContext.h"
#include "tests/support/ImageServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

std::string tilePNG(double side, const pf::Color& colour)
{
    pf::ImageContext image({ side, side }, false, 2);
    image.context().addRoundedRect(pf::Rect(0, 0, side, side), side * 0.18);
    image.context().setFillColor(colour);
    image.context().fillPath();
    return pf::stringFromData(image.image()->PNGRepresentation());
}

double residentMB()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Runs the main loop until the condition holds (a real-time cap of 10 s).
bool runUntil(const std::function<bool()>& condition)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0.001, true);
    }
    return true;
}

// The kit pointed at a local picture server that also answers the display report, and one
// 320 x 50 banner view.
class Stage {
public:
    Stage()
    {
        home_ = std::filesystem::temp_directory_path() / ("owbanner-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_ / "home");
        pf::setAppHomeDirectoryOverride((home_ / "home").string());
        pf::setDeviceHomeDirectoryOverride((home_ / "device").string());
        const std::string host = images_.url("/").substr(7, images_.url("/").size() - 8);
        std::ofstream(home_ / "home" / "settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            << "<key>offerwallAdHost</key><string>" << host << "</string><key>offerwallImageHost</key><string>" << host
            << "</string></dict></plist>\n";
        pf::Clock::useVirtualTime();
        pf::NetworkReachability::setBackend(backend_);
        backend_->setFlags(pf::ReachabilityFlag::Reachable);
        LMDevConfiguration::sharedInstance().setAppID("b47e20d9c3a8165f");
        LMDevConfiguration::sharedInstance().setAppSecret("0e9c5a7b1d34f28e");
        LMLDeviceInfo::sharedInstance();
        images_.setBody("/icon.png", "image/png", tilePNG(60, pf::Color::rgba(0.9, 0.3, 0.2)));
        images_.setBody("/mark.png", "image/png", tilePNG(50, pf::Color::rgba(0.2, 0.65, 0.3)));
        images_.setBody("/br/v3/shw", "application/json", "{\"c\":0}");
        for (const char* path : { "/icon.png", "/mark.png" })
            LMLCache::sharedAdCache()->getDataFromURL(*pf::URL::URLWithString(images_.url(path)), true);
        view_ = LumoView::initWithContentSizeIdentifier_delegate(1, {});
        banner_ = view_->banner();
        reply_ = pf::Value::makeDictionary(
            { { "c", 0 },
              { "rsd", "abcd" },
              { "rt", 30 },
              { "d", pf::Value::makeDictionary({ { "id", "ad1" },
                                                 { "t", 1 },
                                                 { "ot", 11 },
                                                 { "e", "BE1" },
                                                 { "src", pf::Value::makeDictionary({ { "il", 1 },
                                                                                      { "iu", images_.url("/icon.png") },
                                                                                      { "mu", images_.url("/mark.png") },
                                                                                      { "text", pf::Value::makeDictionary({ { "tt", "疯狂猜成语" },
                                                                                                                            { "st", "每天十关，答对有奖" } }) } }) },
                                                 { "dest", pf::Value::makeDictionary({ { "tu", "http://127.0.0.1:9/landing" } }) } }) } });
    }
    ~Stage()
    {
        view_.reset();
        banner_.reset();
        pf::NetworkReachability::setBackend(nullptr);
        pf::Clock::useRealTime();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(home_);
    }

    std::shared_ptr<LMAdBannerRequestData> nextReply() const { return LMAdBannerRequestData::initWithDictionary(reply_); }

    // The timed part: observed, built, swapped in, reported.
    void refresh(const std::shared_ptr<LMAdBannerRequestData>& reply)
    {
        auto before = banner_->internal();
        banner_->adDataDidChange(reply);
        runUntil([&] { return banner_->pendingContentJobs() == 0; });
        pf::Clock::advance(LMADBanner::kTransitionDuration + 0.01);
        pf::Animator::shared().tick();
        if (banner_->internal() == before || !banner_->request()->isRequestingForDisplay())
            throw std::runtime_error("the refresh did not complete");
    }
    // Untimed: the report's answer.
    void settle()
    {
        runUntil([&] { return !banner_->request()->isRequestingForDisplay(); });
    }

private:
    std::filesystem::path home_;
    tk::test::ImageServer images_;
    std::shared_ptr<pf::InjectedReachabilityBackend> backend_ = std::make_shared<pf::InjectedReachabilityBackend>();
    std::shared_ptr<LumoView> view_;
    std::shared_ptr<LMADBanner> banner_;
    pf::Value reply_;
};

void BM_Refresh(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state) {
        state.PauseTiming();
        auto reply = stage.nextReply();
        state.ResumeTiming();
        stage.refresh(reply);
        state.PauseTiming();
        stage.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMicrosecond);

void BM_RefreshMemory(benchmark::State& state)
{
    for (auto _ : state) {
        Stage stage;
        double first = 0;
        for (int i = 0; i < 1000; ++i) {
            stage.refresh(stage.nextReply());
            stage.settle();
            if (i == 99)
                first = residentMB();
        }
        state.counters["rss_first_MB"] = first;
        state.counters["rss_growth_MB"] = residentMB() - first;
    }
}
BENCHMARK(BM_RefreshMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
