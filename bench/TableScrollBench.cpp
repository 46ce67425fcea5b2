// Scrolling a table of 1,000 rows on the headless host at scale 2: each step moves the content by
// a finger's worth (12 points), lets the table retire and reuse cells for the rows that come and
// go, and renders the frame. Plain and grouped tables, with a title and a detail label per row.
// Target: under 4 ms a frame.
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct Rows : pf::TableViewDataSource {
    int tableView_numberOfRowsInSection(pf::TableView&, int) override { return 1000; }
    std::shared_ptr<pf::TableViewCell> tableView_cellForRowAtIndexPath(pf::TableView& table, const pf::IndexPath& path) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell)
            cell = std::make_shared<pf::TableViewCell>(pf::TableViewCellStyle::Subtitle, "row");
        cell->textLabel()->setText("第 " + std::to_string(path.row + 1) + " 关");
        cell->detailTextLabel()->setText("Level " + std::to_string(path.row + 1));
        cell->setAccessoryType(pf::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

void scrollTable(benchmark::State& state, pf::TableViewStyle style)
{
    pf::HeadlessHost host;
    host.launch(std::make_shared<pf::ApplicationDelegate>());
    Rows rows;
    auto window = std::make_shared<pf::Window>();
    auto table = std::make_shared<pf::TableView>(window->bounds(), style);
    table->setDataSource(&rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    host.runPending();
    host.renderFrame();
    double y = 0, end = table->contentSize().height - table->bounds().height();
    for (auto _ : state) {
        y = y + 12 > end ? 0 : y + 12;
        table->setContentOffset({ 0, y });
        host.runPending();
        host.renderFrame();
    }
    state.counters["cells"] = double(table->visibleCells().size());
    table->setDataSource(nullptr);
}

void BM_TableScrollFrame_Plain(benchmark::State& state) { scrollTable(state, pf::TableViewStyle::Plain); }
void BM_TableScrollFrame_Grouped(benchmark::State& state) { scrollTable(state, pf::TableViewStyle::Grouped); }
BENCHMARK(BM_TableScrollFrame_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableScrollFrame_Grouped)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
