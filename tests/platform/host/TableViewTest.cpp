/*
 * Checks a table view against a data source that builds numbered rows and counts the cells it is
 * asked for and the cells it makes. The fixture's show() sizes a table to the phone window, wires
 * the shared Rows member in as both data source and delegate, adds it, and runs pending host work
 * so the first layout has happened before a test reads anything. TearDown clears those raw
 * pointers on every table still in the window before the base teardown runs. The tests cover cells
 * made only for visible rows and reused while scrolling, selection by a tap, scrolling to a row,
 * and a grouped form's layout.
 */
#include "HostTestSupport.h"

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

#include <set>

using namespace pf;

namespace {

// A data source of numbered rows that counts the cells it is asked for and makes.
struct Rows : TableViewDataSource, TableViewDelegate {
    // One section of 1000 rows unless a test replaces it, as the form does with {2, 1}; sections
    // index this vector, so a section must be below its size.
    std::vector<int> rowsPerSection { 1000 };
    int asked = 0, made = 0;
    std::vector<std::string> selected;
    int numberOfSectionsInTableView(TableView&) override { return int(rowsPerSection.size()); }
    int tableView_numberOfRowsInSection(TableView&, int section) override { return rowsPerSection[size_t(section)]; }
    // Asks the table for a reusable "row" cell first and makes one only when none comes back, so
    // made stays small while asked grows with scrolling.
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        ++asked;
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
            ++made;
        }
        // Set on every call, since a reused cell still carries the label of the row it showed
        // before.
        cell->textLabel()->setText("Row " + std::to_string(path.section) + "." + std::to_string(path.row));
        return cell;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        // Recorded as "section.row" so the tests can compare against plain strings.
        selected.push_back(std::to_string(path.section) + "." + std::to_string(path.row));
    }
};

// Tables filling the window of the 480-point phone, which the counts of visible rows are worked out for.
class TableViewTest : public test::PhoneWindowTest {
protected:
    std::shared_ptr<TableView> show(TableViewStyle style)
    {
        auto table = std::make_shared<TableView>(window->bounds(), style);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window->addSubview(table);
        // Without this the table has not laid out yet, and no cells would have been asked for.
        host->runPending();
        return table;
    }
    void TearDown() override
    {
        for (const auto& sub : window->subviews())
            if (auto table = std::dynamic_pointer_cast<TableView>(sub))
                table->setDelegate(nullptr), table->setDataSource(nullptr);
        PhoneWindowTest::TearDown();
    }

    // The data source and delegate of every table show() builds; the table holds only raw pointers
    // to it.
    Rows rows;
};

} // namespace

TEST_F(TableViewTest, AThousandRowsMakeOnlyTheVisibleCells)
{
    auto table = show(TableViewStyle::Plain);
    // 480 points of 44-point rows: 11 rows, the last partly shown.
    EXPECT_EQ(table->contentSize().height, 44000);
    // Row 10 spans 440 to 484 and is cut by the 480-point edge; row 11 starts at 484, so 11 rows
    // are asked for.
    EXPECT_EQ(rows.asked, 11);
    EXPECT_EQ(table->visibleCells().size(), 11u);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 10 })->textLabel()->text(), "Row 0.10");
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 11 }), nullptr);

    // Scrolling through all of it a frame at a time reuses the cells.
    for (double y = 0; y <= 44000 - 480; y += 30) {
        table->setContentOffset({ 0, y });
        host->runPending();
        // At an offset that is not a multiple of 44 a row can be cut at both the top and the
        // bottom, so twelve can be visible.
        ASSERT_LE(table->visibleCells().size(), 12u);
    }
    // Thirteen cells at most for a thousand rows means cells leaving view are dequeued for the
    // rows coming in.
    EXPECT_LE(rows.made, 13);
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (IndexPath { 0, 999 }));
    // Each visible cell sits at the rect of the row found under its own center, so a reused cell
    // was moved to its new row.
    for (const auto& cell : table->visibleCells())
        EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath(*table->indexPathForRowAtPoint(cell->center())));
}

TEST_F(TableViewTest, ATapSelectsItsRowAndAFlickScrolls)
{
    auto table = show(TableViewStyle::Plain);
    // y = 152 falls inside row 3, which spans 132 to 176.
    host->tapAtPoint({ 100, 44 * 3 + 20 });
    host->advance(1);
    EXPECT_EQ(rows.selected, (std::vector<std::string> { "0.3" }));
    EXPECT_TRUE(table->cellForRowAtIndexPath({ 0, 3 })->isSelected());
    // Even animated, the deselection clears the cell's selected state at once.
    table->deselectRowAtIndexPath_animated({ 0, 3 }, true);
    EXPECT_FALSE(table->cellForRowAtIndexPath({ 0, 3 })->isSelected());

    // Top puts row 500's top edge at the content offset, 500 * 44 = 22000.
    table->scrollToRowAtIndexPath_atScrollPosition_animated({ 0, 500 }, TableViewScrollPosition::Top, false);
    host->runPending();
    EXPECT_EQ(table->contentOffset().y, 500 * 44);
    EXPECT_EQ(table->indexPathsForVisibleRows().front(), (IndexPath { 0, 500 }));
}

TEST_F(TableViewTest, AGroupedFormOfTwoSectionsWithTitlesAndTextFields)
{
    // The login sheet's form: two rows, then one; a 30-point header and footer.
    struct Form : Rows {
        std::vector<std::shared_ptr<TextField>> fields;
        // A 30-point header only above the first section and, below, a 30-point footer only under
        // the last one.
        double tableView_heightForHeaderInSection(TableView&, int section) override { return section == 0 ? 30 : 0; }
        double tableView_heightForFooterInSection(TableView& table, int section) override
        {
            return section == table.numberOfSections() - 1 ? 30 : 0;
        }
        std::string tableView_titleForHeaderInSection(TableView&, int section) override { return section == 0 ? "Realm" : ""; }
        std::string tableView_titleForFooterInSection(TableView&, int section) override
        {
            return section == 1 ? "Password will be sent securely." : "";
        }
        std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView&, const IndexPath&) override
        {
            // No dequeue here: each request makes a new cell with a new field, so fields has one
            // entry per cell asked for.
            auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            // The field starts inset 10 in the content view's bounds at creation; the flexible
            // mask keeps that inset when the cell is later sized.
            auto field = std::make_shared<TextField>(cell->contentView()->bounds().insetBy(10, 10));
            field->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
            cell->contentView()->addSubview(field);
            fields.push_back(field);
            return cell;
        }
    } form;
    form.rowsPerSection = { 2, 1 };
    auto table = std::make_shared<TableView>(window->bounds(), TableViewStyle::Grouped);
    table->setDataSource(&form);
    table->setDelegate(&form);
    window->addSubview(table);
    host->runPending();

    // Grouped rows sit 10 in from each side, 300 of the 320 points wide, below a 10-point margin
    // and the 30-point header.
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 0 }), Rect(10, 10 + 30, 300, 44));
    EXPECT_EQ(table->rectForRowAtIndexPath({ 0, 1 }), Rect(10, 10 + 30 + 44, 300, 44));
    // Section 1 has no header and no gap before it: 10 + 30 + 88 = 128.
    EXPECT_EQ(table->rectForRowAtIndexPath({ 1, 0 }), Rect(10, 10 + 30 + 88, 300, 44));
    // Top margin, header, three 44-point rows, footer and bottom margin: 212.
    EXPECT_EQ(table->contentSize().height, 10 + 30 + 132 + 30 + 10);
    // Two rows are Top then Bottom; a section of one row is Single.
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 0 })->groupPosition(), TableViewCellGroupPosition::Top);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 0, 1 })->groupPosition(), TableViewCellGroupPosition::Bottom);
    EXPECT_EQ(table->cellForRowAtIndexPath({ 1, 0 })->groupPosition(), TableViewCellGroupPosition::Single);
    ASSERT_EQ(form.fields.size(), 3u);
    // 10 in from each side of the 300 by 44 content gives 280 by 24.
    EXPECT_EQ(form.fields[0]->frame(), Rect(10, 10, 280, 24)) << "inset 10 in the 300-point cell";

    // A tap on a field edits it and selects no row.
    host->tapAtPoint(HeadlessHost::screenPoint(*form.fields[1], { 20, 10 }));
    host->advance(1);
    EXPECT_TRUE(form.fields[1]->isFirstResponder());
    // The field takes the tap, so didSelect is never called.
    EXPECT_TRUE(form.selected.empty());
    // form is a local that dies at the end of this test while the window still holds the table, so
    // the pointers to it are cleared first.
    table->setDelegate(nullptr);
    table->setDataSource(nullptr);
}
