// The cached image view and the image cache:
//  - a 10 x 10 grid of 32-point views, each loading its own 200 x 200 JPEG from a loopback server
//    (the picture folder emptied before each round), then the same grid from the picture folder;
//  - 100 pictures from an ImageCache into the grid's image views, plus one frame of the grid drawn;
//  - inserts into a full cache of 10,000 entries (each insert evicts the oldest).
// Per-picture figures are the time per iteration divided by 100 (items/s counts pictures).

#include "net/http/AsyncCacheImageView.h"
#include "net/http/ImageCache.h"
#include "platform/foundation/Paths.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/ImageServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 100;
constexpr double kCell = 32;

std::string pictureJPEG(int index)
{
    pf::ImageContext context(pf::Size { 200, 200 }, true, 1);
    context.context().setFillColor(pf::Color::rgba((index % 10) / 10.0, (index / 10) / 10.0, 0.5));
    context.context().fillRect(pf::Rect(0, 0, 200, 200));
    context.context().setFillColor(pf::Color::white());
    context.context().fillRect(pf::Rect(50, 50, 100, 100));
    pf::Data bytes = context.image()->JPEGRepresentation(1.0);
    return std::string(bytes.begin(), bytes.end());
}

// The loopback server, the home folder and the network all set up once for the process.
struct Setup {
    Setup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "imageview-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        home = pattern;
        pf::setAppHomeDirectoryOverride(home);
        pf::NetworkReachability::setBackend(std::make_shared<pf::InjectedReachabilityBackend>());
        for (int i = 0; i < kPictures; ++i) {
            server.setBody(path(i), "image/jpeg", pictureJPEG(i));
            urls.push_back(*pf::URL::URLWithString(server.url(path(i))));
        }
    }
    ~Setup() { std::filesystem::remove_all(home); }
    static std::string path(int i) { return "/grid/" + std::to_string(i) + ".jpg"; }

    std::string home;
    tk::test::ImageServer server;
    std::vector<pf::URL> urls;
};

Setup& setup()
{
    static Setup* instance = new Setup();
    return *instance;
}

std::shared_ptr<pf::View> makeGrid(std::vector<std::shared_ptr<AsyncCacheImageView>>& cells)
{
    auto grid = std::make_shared<pf::View>(pf::Rect(0, 0, 10 * kCell, 10 * kCell));
    cells.clear();
    for (int i = 0; i < kPictures; ++i) {
        auto cell = AsyncCacheImageView::initWithFrame(pf::Rect((i % 10) * kCell, (i / 10) * kCell, kCell, kCell));
        grid->addSubview(cell);
        cells.push_back(cell);
    }
    return grid;
}

// Loads every cell and waits until each shows its picture.
void loadGrid(benchmark::State& state, std::vector<std::shared_ptr<AsyncCacheImageView>>& cells)
{
    for (int i = 0; i < kPictures; ++i)
        cells[i]->loadImageFromURL(setup().urls[i]);
    bool shown = pf::test::runMainLoopUntil([&] {
        for (auto& cell : cells)
            if (!cell->imageView())
                return false;
        return true;
    });
    if (!shown)
        state.SkipWithError("the grid did not fill");
}

void BM_GridFromServer(benchmark::State& state)
{
    Setup& s = setup();
    std::vector<std::shared_ptr<AsyncCacheImageView>> cells;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(AsyncCacheImageView::cacheDirectory());
        auto grid = makeGrid(cells);
        state.ResumeTiming();
        loadGrid(state, cells);
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
    (void)s;
}
BENCHMARK(BM_GridFromServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridFromFiles(benchmark::State& state)
{
    std::vector<std::shared_ptr<AsyncCacheImageView>> cells;
    {
        auto grid = makeGrid(cells);
        loadGrid(state, cells); // fills the picture folder
    }
    int before = setup().server.hits(Setup::path(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = makeGrid(cells);
        state.ResumeTiming();
        loadGrid(state, cells);
    }
    if (setup().server.hits(Setup::path(0)) != before)
        state.SkipWithError("a picture was loaded from the server again");
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_GridFromFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GridFromImageCache(benchmark::State& state)
{
    ImageCache cache(kPictures * 200 * 200 * 4);
    for (int i = 0; i < kPictures; ++i) {
        pf::Data bytes = pf::dataFromString(pictureJPEG(i));
        cache.insertImage_withSize_forKey(pf::Image::imageWithData(bytes), 200 * 200 * 4, setup().urls[i].absoluteString());
    }
    auto grid = std::make_shared<pf::View>(pf::Rect(0, 0, 10 * kCell, 10 * kCell));
    std::vector<std::shared_ptr<pf::ImageView>> cells;
    for (int i = 0; i < kPictures; ++i) {
        cells.push_back(std::make_shared<pf::ImageView>(pf::Rect((i % 10) * kCell, (i / 10) * kCell, kCell, kCell)));
        grid->addSubview(cells.back());
    }
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i)
            cells[i]->setImage(cache.imageForKey(setup().urls[i].absoluteString()));
        auto frame = pf::Renderer::renderView(*grid, 2);
        benchmark::DoNotOptimize(frame);
        for (auto& cell : cells)
            cell->setImage(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_GridFromImageCache)->Unit(benchmark::kMicrosecond);

void BM_InsertIntoFullCache(benchmark::State& state)
{
    constexpr int kEntries = 10000;
    ImageCache cache(kEntries * 10);
    auto picture = pf::Image::imageWithData(pf::dataFromString(pictureJPEG(0)));
    for (int i = 0; i < kEntries; ++i)
        cache.insertImage_withSize_forKey(picture, 10, "key" + std::to_string(i));
    size_t next = 0;
    for (auto _ : state) // a new key each time (its text made in the loop), so each insert evicts one
        cache.insertImage_withSize_forKey(picture, 10, "new" + std::to_string(next++));
    if (cache.count() != size_t(kEntries))
        state.SkipWithError("the cache did not stay full");
}
BENCHMARK(BM_InsertIntoFullCache);

} // namespace

BENCHMARK_MAIN();
