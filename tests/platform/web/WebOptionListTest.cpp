// A page's list of options (a <select>'s) as the platform shows it, with the headless host: the
// menu holds every label as one line of at most 200 UTF-16 units; the list offers every option of
// a huge menu, makes its rows only as they scroll into view, and answers with the option the
// player taps however far down; a long label's row ends in an ellipsis.
#include "tests/platform/host/HostTestSupport.h"

#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/TableView.h"
#include "platform/web/WebOptionList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace pf;

namespace {

std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

WebPageOptionMenu numberedMenu(size_t count, size_t selected)
{
    WebPageOptionMenu menu;
    menu.reserve(count);
    for (size_t i = 0; i < count; ++i)
        menu.add({ "选项 " + std::to_string(i), true, i == selected });
    return menu;
}

// The menu's items as "label" with marks for the flags that are set: (off) (selected) (heading) (in group).
std::vector<std::string> describe(const WebPageOptionMenu& menu)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < menu.size(); ++i) {
        WebPageOptionMenu::Item item = menu[i];
        out.push_back(std::string(item.label) + (item.enabled ? "" : " (off)") + (item.selected ? " (selected)" : "")
                      + (item.groupLabel ? " (heading)" : "") + (item.inGroup ? " (in group)" : ""));
    }
    return out;
}

TEST(WebPageOptionMenuTest, LabelsAreHeldAsOneLineOfValidTextCutWithAnEllipsis)
{
    struct Case {
        const char* what;
        std::string given, held;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600: two UTF-16 units
    const Case cases[] = {
        { "a short label", "选项 1", "选项 1" },
        { "an empty label", "", "" },
        { "line breaks, tabs and controls", "一\n二\r\n三\t四\x01\x7F五", "一 二  三 四  五" },
        { "C1 controls and the separators", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d\xC2\xA0" "e", "a b c d\xC2\xA0" "e" },
        { "ill-formed bytes", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" },
        { "the bound exactly", repeat("a", 200), repeat("a", 200) },
        { "one unit past the bound", repeat("a", 201), repeat("a", 199) + "\u2026" },
        { "far past the bound", repeat("长", 100000), repeat("长", 199) + "\u2026" },
        { "never half a surrogate pair", "a" + repeat(emoji, 150), "a" + repeat(emoji, 99) + "\u2026" },
        { "never half a letter with its mark", repeat("e\xCC\x81", 150), repeat("e\xCC\x81", 99) + "\u2026" },
        { "a line break past the bound", repeat("b", 300) + "\n", repeat("b", 199) + "\u2026" },
    };
    // Held by the menu, and read from a source only when asked for (the labels given to add() are
    // then not kept): held alike, the menu's bytes the same however long the labels.
    WebPageOptionMenu menu;
    std::vector<size_t> asked;
    WebPageOptionMenu sourced([&](size_t index) -> std::string_view {
        asked.push_back(index);
        return cases[index].given;
    });
    for (const Case& c : cases) {
        menu.add({ c.given });
        sourced.add({ c.given });
    }
    EXPECT_TRUE(asked.empty());
    WebPageOptionMenu flagsOnly(WebPageOptionMenu::LabelSource([](size_t) { return std::string_view(); }));
    for (size_t i = 0; i < std::size(cases); ++i)
        flagsOnly.add({ "" });
    EXPECT_EQ(sourced.bytesHeld(), flagsOnly.bytesHeld()) << "no label of its own";
    for (const WebPageOptionMenu* held : { &menu, &sourced }) {
        ASSERT_EQ(held->size(), std::size(cases));
        for (size_t i = 0; i < held->size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            EXPECT_EQ((*held)[i].label, cases[i].held);
            EXPECT_LE(utf16Length((*held)[i].label), WebPageOptionMenu::kMaxLabelLength);
            EXPECT_EQ(held->flagsAt(i).label, "") << "flags only";
        }
    }
    EXPECT_EQ(asked.size(), 2 * std::size(cases)) << "each label read when asked for, and only then";
}

TEST(WebPageOptionMenuTest, ItemsKeepTheirFlagsAndCopiesShareThemUntilOneAdds)
{
    WebPageOptionMenu menu;
    menu.add({ "甲组", false, false, true });
    menu.add({ "一", true, false, false, true });
    menu.add({ "二", false, true, false, true });
    menu.add({ "三", true });
    WebPageOptionMenu copy = menu;
    EXPECT_EQ(copy.bytesHeld(), menu.bytesHeld());
    copy.add({ "四", true });
    const std::vector<std::string> four { "甲组 (off) (heading)", "一 (in group)", "二 (off) (selected) (in group)", "三" };
    EXPECT_EQ(describe(menu), four) << "adding to a copy leaves the menu as it was";
    std::vector<std::string> five = four;
    five.push_back("四");
    EXPECT_EQ(describe(copy), five);
    EXPECT_EQ(WebPageOptionMenu().size(), 0u);
    EXPECT_TRUE(WebPageOptionMenu().empty());
}

// The ink of a drawn label, column by column: each run of columns with ink, and the rows its ink
// spans.
struct InkRun {
    int left, right, top, bottom;
};

std::vector<InkRun> inkRuns(const Image& image)
{
    std::vector<InkRun> runs;
    bool inRun = false;
    for (int x = 0; x < image.pixelWidth(); ++x) {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.pixelHeight(); ++y) {
            if (image.pixelAt(x, y).a >= 0.5) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        if (top < 0) {
            inRun = false;
            continue;
        }
        if (!inRun)
            runs.push_back({ x, x, top, bottom });
        InkRun& run = runs.back();
        run.right = x;
        run.top = std::min(run.top, top);
        run.bottom = std::max(run.bottom, bottom);
        inRun = true;
    }
    return runs;
}

// Whether the label, as drawn at scale 2, ends with an ellipsis: its last three runs of ink are dots
// alike (small and about as tall as wide, of one size and on one height, evenly spaced), whichever
// font drew them (a Latin one sets them on the baseline, a Chinese one in the middle of the line).
bool endsInEllipsis(Label& label)
{
    std::vector<InkRun> runs = inkRuns(*Renderer::renderView(label, 2));
    if (runs.size() < 3)
        return false;
    const InkRun* dots = &runs[runs.size() - 3];
    double small = label.font().pointSize() * 2 / 4;
    for (int i = 0; i < 3; ++i) {
        int width = dots[i].right - dots[i].left + 1, height = dots[i].bottom - dots[i].top + 1;
        if (height > small || width > small || std::abs(width - height) > 2)
            return false;
        if (std::abs(width - (dots[0].right - dots[0].left + 1)) > 1 || std::abs(dots[i].top - dots[0].top) > 1
            || std::abs(dots[i].bottom - dots[0].bottom) > 1)
            return false;
    }
    return std::abs((dots[1].left - dots[0].left) - (dots[2].left - dots[1].left)) <= 1;
}

// Lists on the 480-point phone, shown over a key window.
class WebOptionListTest : public test::PhoneWindowTest {
protected:
    void TearDown() override
    {
        if (list)
            list->dismiss();
        list.reset();
        PhoneWindowTest::TearDown();
    }

    std::shared_ptr<TableView> show(const WebPageOptionMenu& menu)
    {
        list = WebOptionList::show(menu, [this](std::optional<size_t> chosen) { answers.push_back(chosen); });
        host->runPending();
        // Past the half second in which a screen that just came up takes no tap.
        host->advance(Application::kNewScreenTapDelay);
        return list->tableView();
    }

    // The player's finger drags the table's content up by so many points, in small moves, and
    // rests before it lifts: the table stops where the finger left it.
    void drag(TableView& table, double points)
    {
        Rect visible = table.convertRect_toView(table.bounds(), nullptr);
        Point from { visible.midX(), visible.maxY() - 10 };
        Point to { from.x, from.y - points };
        host->touchDown(from);
        for (int step = 1; step <= 10; ++step) {
            host->advance(0.016);
            host->touchMove({ from.x, from.y + (to.y - from.y) * step / 10 });
        }
        host->advance(0.2);
        host->touchMove(to);
        host->touchUp(to);
        host->runPending();
    }

    std::shared_ptr<WebOptionList> list;
    std::vector<std::optional<size_t>> answers;
};

// A select of 20,000 options: each is a row of the table, the table makes its rows' cells as they
// scroll into view and takes back those that left (no more cells than a screenful and one, however
// far it scrolls), and an option far down, dragged to and tapped, is the answer.
TEST_F(WebOptionListTest, EveryOptionOfAHugeSelectIsOfferedItsRowsMadeAsTheyScrollIntoView)
{
    constexpr size_t kOptions = 20000;
    auto table = show(numberedMenu(kOptions, 0));
    ASSERT_EQ(table->numberOfSections(), 1);
    ASSERT_EQ(table->numberOfRowsInSection(0), int(kOptions));
    size_t screenful = size_t(table->bounds().height() / TableView::kDefaultRowHeight) + 2;

    // Through the whole list, in steps shorter than the table: every row shows on the way, with its
    // option's label.
    std::set<TableViewCell*> cells;
    std::vector<bool> seen(kOptions);
    for (double y = 0;; y += table->bounds().height() - 10) {
        table->setContentOffset({ 0, std::min(y, table->contentSize().height - table->bounds().height()) });
        host->runPending();
        ASSERT_LE(table->visibleCells().size(), screenful);
        for (const IndexPath& path : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRowAtIndexPath(path);
            cells.insert(cell.get());
            ASSERT_EQ(cell->textLabel()->text(), "选项 " + std::to_string(path.row));
            seen[size_t(path.row)] = true;
        }
        if (y >= table->contentSize().height - table->bounds().height())
            break;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "rows never shown";
    EXPECT_LE(cells.size(), screenful) << "cells made for the whole way";

    // Back to the top, then dragged down to option 15,000 as a player would, and tapped.
    table->setContentOffset({ 0, 0 });
    constexpr size_t kChosen = 15000;
    Rect target = table->rectForRowAtIndexPath({ 0, int(kChosen) });
    for (int drags = 0; drags < 10000 && target.maxY() > table->contentOffset().y + table->bounds().height(); ++drags)
        drag(*table, std::min(200.0, target.maxY() - table->contentOffset().y - table->bounds().height() + 5));
    ASSERT_TRUE(table->cellForRowAtIndexPath({ 0, int(kChosen) })) << "dragged to at " << table->contentOffset().y;
    EXPECT_TRUE(answers.empty()) << "drags choose nothing";
    host->tapAtPoint(HeadlessHost::screenPoint(*table, { target.midX(), target.midY() }));
    host->runPending();
    EXPECT_EQ(answers, (std::vector<std::optional<size_t>> { kChosen }));
    EXPECT_FALSE(list->isShowing());
}

// Groups between the options: the heading of each heads its section; an option is found at its
// row, and the list opens at the selected one, however far down.
TEST_F(WebOptionListTest, GroupsHeadTheirSectionsAndTheListOpensAtTheSelectedOption)
{
    WebPageOptionMenu menu;
    menu.add({ "前" });
    for (int group = 0; group < 1000; ++group) {
        menu.add({ "组 " + std::to_string(group), false, false, true });
        for (int option = 0; option < 3; ++option)
            menu.add({ std::to_string(group) + "." + std::to_string(option), option != 1, group == 900 && option == 2, false, true });
    }
    menu.add({ "后" });
    auto table = show(menu);
    ASSERT_EQ(table->numberOfSections(), 1002);
    EXPECT_EQ(table->numberOfRowsInSection(0), 1);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(table->numberOfRowsInSection(1001), 1);
    // Item 1 + 4 × 900 + 1 + 2 is the selected one: group 900's last option.
    constexpr size_t kSelected = 1 + 4 * 900 + 3;
    EXPECT_EQ(list->indexPathOfItem(kSelected), (IndexPath { 901, 2 }));
    EXPECT_EQ(list->indexPathOfItem(1), std::nullopt) << "a heading is no row";
    EXPECT_EQ(list->indexPathOfItem(menu.size() - 1), (IndexPath { 1001, 0 }));
    auto selected = table->cellForRowAtIndexPath({ 901, 2 });
    ASSERT_TRUE(selected) << "the list opens at the selected option";
    EXPECT_EQ(selected->textLabel()->text(), "900.2");
    EXPECT_EQ(selected->accessoryType(), TableViewCellAccessoryType::Checkmark);

    // A disabled option takes no tap; the one below it is chosen.
    for (int row : { 1, 0 }) {
        Rect rect = table->rectForRowAtIndexPath({ 901, row });
        host->tapAtPoint(HeadlessHost::screenPoint(*table, { rect.midX(), rect.midY() }));
        host->runPending();
    }
    EXPECT_EQ(answers, (std::vector<std::optional<size_t>> { kSelected - 2 }));
}

// Labels far too long for a row: each row shows one line of the label's beginning and an
// ellipsis, the text's ink inside the row's label; a label cut at the bound shows the ellipsis
// even when what is left fits the row.
TEST_F(WebOptionListTest, ALongLabelEndsInAnEllipsisInItsRow)
{
    struct Case {
        const char* what;
        std::string label;
        bool ellipsis;
    };
    const Case cases[] = {
        { "a short label", "选项 1", false },
        { "long Latin words", repeat("Choose this option ", 500), true },
        { "long Chinese", repeat("选择这个很长的选项", 100), true },
        { "a short first line of a long label", "短\n" + repeat("第二行很长的文字", 50), true },
        { "invisible characters past the bound", repeat("\u200B", 300) + "看不见", true },
    };
    WebPageOptionMenu menu;
    for (const Case& c : cases)
        menu.add({ c.label });
    auto table = show(menu);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto cell = table->cellForRowAtIndexPath({ 0, int(i) });
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
        Label& label = *cell->textLabel();
        EXPECT_EQ(endsInEllipsis(label), cases[i].ellipsis);
        Rect ink = label.textInkRect();
        EXPECT_GT(ink.width(), 0);
        EXPECT_TRUE(label.bounds().containsRect(ink)) << "the ink spills out of the label: cut mid-glyph or wrapped";
        EXPECT_LE(label.frame().maxX(), cell->bounds().width()) << "the label lies in its row";
    }
}

} // namespace
