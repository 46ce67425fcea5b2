// A <select> of many options shown as the web view's list of options.
//
// The list's own part, without the engine (a 320 x 568 screen, frames rendered at scale 2):
// - BM_OptionList_Open/N: the menu of N short labels made as the engine's side makes it, the list
//   shown and its first frame rendered, then closed. Counters: the bytes the menu holds per
//   option, and the heap in use while the list is open (MB: the menu, the table's geometry, the
//   cells).
// - BM_OptionList_OpenGrouped/N: the same with each option in a group of its own (a section and a
//   heading per option: the most sections a menu of N options can make).
// - BM_OptionList_ScrollFrame/N, BM_OptionList_ScrollFrameGrouped/N: a frame of scrolling through
//   the open list, a screenful further each frame (the table retires the rows that left and makes
//   those that came), rendered. Counter: the cells made over all the frames.
// With the real engine (Xvfb when there is no display; skipped without one):
// - BM_Select_TapToList/N: a page's select of N options (built from HTML as the hostile page of
//   20,000 is, 20,000 at a time and out of the document, so that the page keeps answering and each
//   part takes no longer than the one before) from the player's tap on it to the list on screen,
//   laid out and rendered; Cancel closes it between runs. Counter: the game process's resident
//   memory grown by the first open (MB), which counts the engine's own copy of the options as
//   well as the list's.
#include "bench/WebEngineBenchMain.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/support/WebPageServer.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/web/WebOptionList.h"
#include "platform/web/WebView.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <malloc.h>
#include <set>
#include <string>

namespace {

tk::test::WebPageServer* server;

// The heap's bytes in use, in MB.
double heapMB() { return double(mallinfo2().uordblks) / (1024 * 1024); }

// The process's resident memory in MB.
double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return pf::readDouble(line.substr(6)) / 1024;
    return 0;
}

pf::WebPageOptionMenu menuOf(size_t count, bool grouped)
{
    pf::WebPageOptionMenu menu;
    menu.reserve(grouped ? 2 * count : count);
    for (size_t i = 0; i < count; ++i) {
        if (grouped)
            menu.add({ "组 " + std::to_string(i), false, false, true });
        menu.add({ "选项 " + std::to_string(i), true, i == 0, false, grouped });
    }
    return menu;
}

std::shared_ptr<pf::WebOptionList> openList(const pf::WebPageOptionMenu& menu)
{
    auto list = pf::WebOptionList::show(menu, [](std::optional<size_t>) { });
    list->window()->layoutIfNeeded();
    auto frame = pf::Renderer::renderView(*list->window(), 2);
    benchmark::DoNotOptimize(frame);
    return list;
}

void openOptionList(benchmark::State& state, bool grouped)
{
    size_t count = size_t(state.range(0));
    double heap = 0;
    size_t held = 0;
    for (auto _ : state) {
        double before = heapMB();
        auto menu = menuOf(count, grouped);
        auto list = openList(menu);
        heap = heapMB() - before;
        held = menu.bytesHeld();
        list->cancel();
    }
    state.counters["menu_bytes_per_option"] = double(held) / double(count);
    state.counters["heap_MB"] = heap;
}

void BM_OptionList_Open(benchmark::State& state) { openOptionList(state, false); }
void BM_OptionList_OpenGrouped(benchmark::State& state) { openOptionList(state, true); }
BENCHMARK(BM_OptionList_Open)->Arg(2000)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionList_OpenGrouped)->Arg(100000)->Unit(benchmark::kMillisecond);

void scrollOptionList(benchmark::State& state, bool grouped)
{
    auto list = openList(menuOf(size_t(state.range(0)), grouped));
    auto table = list->tableView();
    std::set<pf::TableViewCell*> cells;
    double y = 0, end = table->contentSize().height - table->bounds().height();
    for (auto _ : state) {
        y = y + table->bounds().height() > end ? 0 : y + table->bounds().height();
        table->setContentOffset({ 0, y });
        list->window()->layoutIfNeeded();
        auto frame = pf::Renderer::renderView(*list->window(), 2);
        benchmark::DoNotOptimize(frame);
        for (const auto& cell : table->visibleCells())
            cells.insert(cell.get());
    }
    state.counters["cells_made"] = double(cells.size());
    list->cancel();
}

void BM_OptionList_ScrollFrame(benchmark::State& state) { scrollOptionList(state, false); }
void BM_OptionList_ScrollFrameGrouped(benchmark::State& state) { scrollOptionList(state, true); }
BENCHMARK(BM_OptionList_ScrollFrame)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionList_ScrollFrameGrouped)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- The real engine

void BM_Select_TapToList(benchmark::State& state)
{
    if (WebKitBenchDisplay::skip(state))
        return;
    size_t count = size_t(state.range(0));
    std::string path = "/select-" + std::to_string(count);
    server->put(path, "text/html; charset=utf-8",
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
                "<script>var s = document.createElement('select'), total = "
                    + std::to_string(count)
                    + ", made = 0;"
                      "s.style.cssText = 'position:absolute;left:0;top:0;width:300px;height:60px';"
                      "(function more() { var html = [], end = Math.min(total, made + 20000);"
                      "for (; made < end; made++) html.push('<option value=\"' + made + '\">选项 ' + made + '</option>');"
                      "s.insertAdjacentHTML('beforeend', html.join(''));"
                      "if (made < total) { setTimeout(more, 0); return; }"
                      "document.body.appendChild(s); document.title = 'built ' + s.options.length; })();"
                      "</script></body></html>");
    pf::Animator::shared().driveFromRunLoop(&pf::RunLoop::main());
    auto window = std::make_shared<pf::Window>(pf::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto delegate = std::make_shared<pf::test::RecordingWebDelegate>();
    auto view = std::make_shared<pf::WebView>(pf::Rect { 0, 0, 320, 480 });
    view->setDelegate(delegate);
    window->addSubview(view);
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(server->url(path))));
    if (!pf::test::runMainLoopUntil([&] { return view->title() == "built " + std::to_string(count); }, 300)) {
        state.SkipWithError("the page did not load");
        return;
    }
    double before = residentMB(), grown = -1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        view->tapPageAtPoint(pf::Point { 100, 30 });
        if (!pf::test::runMainLoopUntil([&] { return view->optionList() != nullptr; }, 120)) {
            state.SkipWithError("no list");
            break;
        }
        auto list = view->optionList();
        list->window()->layoutIfNeeded();
        auto frame = pf::Renderer::renderView(*list->window(), 2);
        benchmark::DoNotOptimize(frame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (grown < 0)
            grown = residentMB() - before;
        list->cancel();
        pf::test::runMainLoopUntil([] { return !pf::Animator::shared().hasActiveAnimations(); }, 10);
    }
    state.counters["rss_growth_MB"] = grown;
    view->removeFromSuperview();
    pf::Animator::shared().driveFromRunLoop(nullptr);
}
BENCHMARK(BM_Select_TapToList)->Arg(2000)->Arg(20000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Select_TapToList)->Arg(200000)->Arg(500000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runOnWebEngine("pf-select-bench", [&](const std::filesystem::path&) {
        tk::test::WebPageServer pages;
        server = &pages;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
