// The offer-wall photo browser swiped across 20 photos (400 x 300 pictures, data at hand), one
// frame at a time: each iteration moves the pages by a twentieth of a page (the scroll step, with
// the tiling, the selection and the neighbours' fetch requests it brings), runs what the main run
// loop has queued, and draws the browser at scale 2. A swipe is 400 frames; at the last page the
// pages go back to the first at once. The target is under 4 ms a frame.

#include "offerwall/SharedLibrary/LMLPhoto.h"
#include "offerwall/SharedLibrary/LMLPhotoBrowserView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/Renderer.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int kPhotos = 20;
constexpr int kStepsPerPage = 20;

pf::Data picture(int index)
{
    pf::ImageContext context(pf::Size { 400, 300 }, true, 1);
    auto& gc = context.context();
    gc.setFillColor(pf::Color::rgba(0.3 + 0.03 * index, 0.6, 0.9 - 0.03 * index));
    gc.fillRect(pf::Rect(0, 0, 400, 300));
    gc.setFillColor(pf::Color::rgba(0.2, 0.55, 0.25));
    gc.addEllipseInRect(pf::Rect(-100 + 10 * index, 170, 520, 300));
    gc.fillPath();
    return context.image()->PNGRepresentation();
}

void BM_PhotoBrowserSwipeFrame(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "photo-browser-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    pf::setAppHomeDirectoryOverride(pattern);
    pf::Clock::useVirtualTime();
    {
        std::vector<std::shared_ptr<LMLPhoto>> photos;
        for (int i = 0; i < kPhotos; ++i)
            photos.push_back(LMLPhoto::photoWithImageData(picture(i)));
        auto browser = LMLPhotoBrowserView::initWithFrame<LMLPhotoBrowserView>(pf::Rect(0, 0, 320, 480), photos);
        auto paging = browser->pagingScrollView();
        double pageWidth = paging->bounds().width();
        double step = pageWidth / kStepsPerPage;
        double end = pageWidth * (kPhotos - 1);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 960);
        int frames = 0;
        for (auto _ : state) {
            double x = paging->contentOffset().x + step;
            paging->setContentOffset({ x > end ? 0 : x, 0 });
            pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
            pf::Clock::advance(1.0 / 60);
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, 2, 2);
            pf::Renderer::renderViewInto(*browser, cr, 2);
            cairo_destroy(cr);
            ++frames;
        }
        state.counters["pages_shown"] = double(browser->visiblePages().size());
        cairo_surface_destroy(surface);
    }
    pf::Clock::useRealTime();
    pf::setAppHomeDirectoryOverride("");
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_PhotoBrowserSwipeFrame)->Unit(benchmark::kMillisecond)->Iterations(kPhotos * kStepsPerPage * 2);

} // namespace

BENCHMARK_MAIN();
