#pragma once

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Label;
class TableView;
class TapGestureRecognizer;

// A row of a section.
struct IndexPath {
    int section = 0;
    int row = 0;
    static IndexPath indexPathForRow_inSection(int row, int section) { return { section, row }; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// Where a table's rows come from.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int tableView_numberOfRowsInSection(TableView&, int section) = 0;
    // A cell for the row: best taken from dequeueReusableCellWithIdentifier, else made anew.
    virtual std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    // Empty: no title.
    virtual std::string tableView_titleForHeaderInSection(TableView&, int /*section*/) { return ""; }
    virtual std::string tableView_titleForFooterInSection(TableView&, int /*section*/) { return ""; }
};

// Told of selections and asked for heights; also the table's scroll-view delegate. A height below
// zero (the default) leaves the table's own: rowHeight for rows; for headers and footers, a
// height that fits the title (none without one).
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) { return -1; }
    virtual double tableView_heightForHeaderInSection(TableView&, int /*section*/) { return -1; }
    virtual double tableView_heightForFooterInSection(TableView&, int /*section*/) { return -1; }
    virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView&, TableViewCell&, const IndexPath&) { }
    virtual void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath&) { }
};

// A scrolling list of rows in sections, plain (full-width rows, grey header bands) or grouped
// (each section a rounded panel inset from the sides on a striped background, titles above and
// below). Only the rows that show have cells: as the table scrolls, cells that leave go to a pool
// by reuse identifier and the data source is asked for the rows that arrive. A tap on a row
// selects it and tells the delegate.
class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kGroupedMargin = 10;

    TableView(const Rect& frame, TableViewStyle style);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    // Not owned: both must outlive the table or be cleared.
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* tableDelegate() const { return tableDelegate_; }
    // Also the scroll view's delegate.
    void setDelegate(TableViewDelegate* delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }

    // Asks the data source again for everything; the visible cells are made anew.
    void reloadData();
    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    // A cell from the pool (prepared for reuse), or null when it has none for the identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell of a visible row; null for rows off the screen.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    Rect rectForSection(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    void scrollToRowAtIndexPath_atScrollPosition_animated(const IndexPath& indexPath, TableViewScrollPosition position,
                                                          bool animated);

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath_animated_scrollPosition(const IndexPath& indexPath, bool animated,
                                                      TableViewScrollPosition position);
    void deselectRowAtIndexPath_animated(const IndexPath& indexPath, bool animated);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Section {
        double top = 0; // the header's top
        double headerHeight = 0, footerHeight = 0;
        std::string headerTitle, footerTitle;
        std::vector<double> rowTops; // and one more: the end of the last row
        double bottom() const { return rowTops.back() + footerHeight; }
    };
    void computeGeometry();
    void tile();
    void handleTap();
    double rowX() const;
    double rowWidth() const;
    std::shared_ptr<Label> titleLabel(const std::string& text, bool header);

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    double rowHeight_ = kDefaultRowHeight;
    bool allowsSelection_ = true;
    bool loaded_ = false;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::map<std::pair<int, bool>, std::shared_ptr<Label>> titles_; // (section, header?) shown now
    std::optional<IndexPath> selected_;
    std::shared_ptr<TapGestureRecognizer> tap_;
    double geometryWidth_ = -1;
};

} // namespace pf
