/*
 * Lays out a list of rows grouped in sections inside the scroll view and keeps on screen only the
 * cells that meet the bounds. computeGeometry asks the data source and delegate for counts, titles
 * and heights, and records each section's top and its row tops. reloadData sends every cell back
 * to a reuse pool and rebuilds that geometry. tile runs on every offset change and layout: it
 * keeps cells still in view, pools the ones that left, asks the data source for newly visible rows
 * and places header and footer labels. A tap recognizer maps a touch to a row for single
 * selection.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

namespace pf {

namespace {

// A title with text is 22 points tall in plain style and 36 in grouped style; a grouped title with
// no text still takes half of kGroupedGap.
constexpr double kPlainTitleHeight = 22;
constexpr double kGroupedTitleHeight = 36;
constexpr double kGroupedGap = 10;
const Color kPlainHeaderBand = Color::rgba(0.6, 0.64, 0.7, 0.9);
const Color kGroupedTitleColour = Color::rgba(0.3, 0.34, 0.42);

} // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style)
{
    // Vertical bounce is always on, so even a table shorter than its bounds can be dragged.
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::groupTableViewBackgroundColor() : Color::white());
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    dataSource_ = dataSource;
    // Marking the table unloaded makes the next layoutSubviews do a full reload instead of tiling
    // with stale geometry.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate)
{
    tableDelegate_ = delegate;
    // The table delegate also serves as the scroll delegate, so one object hears both scrolling
    // and table calls.
    ScrollView::setDelegate(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double height)
{
    rowHeight_ = height;
    loaded_ = false;
    setNeedsLayout();
}

double TableView::rowX() const { return style_ == TableViewStyle::Grouped ? kGroupedMargin : 0; }

// Clamped at zero, so bounds narrower than both grouped margins give no negative width.
double TableView::rowWidth() const { return std::max(0.0, bounds().width() - 2 * rowX()); }

int TableView::numberOfRowsInSection(int section) const
{
    if (section < 0 || section >= numberOfSections() || sections_[size_t(section)].rowTops.empty())
        return 0;
    // rowTops holds each row's top plus one closing entry for where the last row ends, so the row
    // count is its size less one. An empty vector, such as a section resized but not yet filled
    // during computeGeometry, counts as zero rows.
    return int(sections_[size_t(section)].rowTops.size()) - 1;
}

// ---- Loading

void TableView::reloadData()
{
    // Set first, because tile (called at the end) does nothing while the table is unloaded.
    loaded_ = true;
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    visible_.clear();
    for (auto& [key, label] : titles_)
        label->removeFromSuperview();
    titles_.clear();
    computeGeometry();
    // A selection beyond the new row counts is dropped; one still in range is kept, whatever data
    // now sits at that path.
    if (selected_ && (selected_->section >= numberOfSections() || selected_->row >= numberOfRowsInSection(selected_->section)))
        selected_.reset();
    tile();
}

void TableView::computeGeometry()
{
    // Remembered so that layoutSubviews recomputes geometry only when the width changes.
    geometryWidth_ = bounds().width();
    sections_.clear();
    if (!dataSource_)
        return;
    bool grouped = style_ == TableViewStyle::Grouped;
    int count = std::max(0, dataSource_->numberOfSectionsInTableView(*this));
    double y = grouped ? kGroupedGap : 0;
    sections_.resize(size_t(count)); // the delegate may ask for numberOfSections meanwhile
    for (int s = 0; s < count; ++s) {
        Section section;
        section.top = y;
        section.headerTitle = dataSource_->tableView_titleForHeaderInSection(*this, s);
        section.footerTitle = dataSource_->tableView_titleForFooterInSection(*this, s);
        auto titleHeight = [&](const std::string& title) {
            // For example, a grouped section with header text and no footer text gets a header of
            // 36 and a footer of 5.
            return title.empty() ? (grouped ? kGroupedGap / 2 : 0) : grouped ? kGroupedTitleHeight : kPlainTitleHeight;
        };
        // A negative height from the delegate, or no delegate at all, means the title's default
        // height is used; zero or more is taken as given.
        double header = tableDelegate_ ? tableDelegate_->tableView_heightForHeaderInSection(*this, s) : -1;
        double footer = tableDelegate_ ? tableDelegate_->tableView_heightForFooterInSection(*this, s) : -1;
        section.headerHeight = header >= 0 ? header : titleHeight(section.headerTitle);
        section.footerHeight = footer >= 0 ? footer : titleHeight(section.footerTitle);
        y += section.headerHeight;
        // A negative row count from the data source is treated as zero.
        int rows = std::max(0, dataSource_->tableView_numberOfRowsInSection(*this, s));
        section.rowTops.reserve(size_t(rows) + 1);
        for (int r = 0; r < rows; ++r) {
            section.rowTops.push_back(y);
            double h = tableDelegate_ ? tableDelegate_->tableView_heightForRowAtIndexPath(*this, { s, r }) : -1;
            y += h >= 0 ? h : rowHeight_;
        }
        // The closing top lets row r span rowTops[r] to rowTops[r+1]. For example, a plain section
        // at 0 with a 22-point header, two rows and rowHeight_ 44 gives tops {22, 66, 110}.
        section.rowTops.push_back(y);
        y += section.footerHeight;
        sections_[size_t(s)] = std::move(section);
    }
    if (grouped)
        y += kGroupedGap;
    // The content is exactly as wide as the bounds and as tall as the final running y.
    setContentSize({ bounds().width(), y });
}

// ---- Geometry

Rect TableView::rectForRowAtIndexPath(const IndexPath& p) const
{
    if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 || p.row >= numberOfRowsInSection(p.section))
        return {};
    const Section& s = sections_[size_t(p.section)];
    // The height is the difference between this row's top and the next one.
    return { rowX(), s.rowTops[size_t(p.row)], rowWidth(), s.rowTops[size_t(p.row) + 1] - s.rowTops[size_t(p.row)] };
}

Rect TableView::rectForSection(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return {};
    const Section& s = sections_[size_t(section)];
    // A section spans the whole bounds width and includes its header and footer, unlike rows,
    // which grouped style insets.
    return { 0, s.top, bounds().width(), s.bottom() - s.top };
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point) const
{
    // Points in the grouped side margins hit no row.
    if (point.x < rowX() || point.x >= rowX() + rowWidth())
        return std::nullopt;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const auto& tops = sections_[s].rowTops;
        // Sections without rows are skipped, as are points in a header or footer (outside the
        // first and closing tops).
        if (tops.size() < 2 || point.y < tops.front() || point.y >= tops.back())
            continue;
        // upper_bound finds the first top beyond y, so the row is the one before it. With tops
        // {22, 66, 110}, y 70 gives index 2, so row 1; y exactly 66 also falls in row 1.
        auto it = std::upper_bound(tops.begin(), tops.end(), point.y);
        return IndexPath { int(s), int(it - tops.begin()) - 1 };
    }
    return std::nullopt;
}

void TableView::scrollToRowAtIndexPath_atScrollPosition_animated(const IndexPath& indexPath, TableViewScrollPosition position,
                                                                 bool animated)
{
    Rect row = rectForRowAtIndexPath(indexPath);
    // An invalid path gives an empty rectangle at y 0, so the method returns; a zero-height row at
    // the very top is skipped too.
    if (row.isEmpty() && row.y() == 0)
        return;
    double height = bounds().height();
    double y = contentOffset().y;
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible_animated(row, animated);
        return;
    case TableViewScrollPosition::Top: y = row.y(); break;
    case TableViewScrollPosition::Middle: y = row.midY() - height / 2; break;
    case TableViewScrollPosition::Bottom: y = row.maxY() - height; break;
    }
    // The top of the range lets the bottom inset show under the content, but it never drops below
    // -top inset. For example, content 500 tall, bounds 400 and no insets give offsets from 0 to
    // 100.
    double max = std::max(-contentInset().top, contentSize().height + contentInset().bottom - height);
    setContentOffset_animated({ contentOffset().x, std::clamp(y, -contentInset().top, max) }, animated);
}

// ---- Cells

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto it = pool_.find(identifier);
    // Nothing is created here: null tells the data source to make a new cell. Pooled cells come
    // back last in, first out, and are prepared for reuse first.
    if (it == pool_.end() || it->second.empty())
        return nullptr;
    auto cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    // Only on-screen cells are found; a valid row that is off screen gives null.
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const
{
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [path, cell] : visible_)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const
{
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : visible_)
        paths.push_back(path);
    return paths;
}

// Labels ignore interaction. Plain titles are white bold text on a band; grouped ones are dark
// text with a white shadow, headers left-aligned and footers centred.
std::shared_ptr<Label> TableView::titleLabel(const std::string& text, bool header)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setNumberOfLines(0);
    label->setUserInteractionEnabled(false);
    if (style_ == TableViewStyle::Plain) {
        label->setBackgroundColor(kPlainHeaderBand);
        label->setTextColor(Color::white());
        label->setFont(Font::boldSystemFontOfSize(18));
    } else {
        label->setBackgroundColor(Color::clear());
        label->setTextColor(kGroupedTitleColour);
        label->setShadowColor(Color::white());
        label->setShadowOffset({ 0, 1 });
        label->setFont(header ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(15));
        label->setTextAlignment(header ? TextAlignment::Left : TextAlignment::Center);
    }
    return label;
}

void TableView::tile()
{
    if (!loaded_)
        return;
    // The visible region is the bounds, whose origin is the content offset.
    Rect visible = bounds();
    std::map<IndexPath, std::shared_ptr<TableViewCell>> keep;
    std::vector<IndexPath> arriving;
    std::map<std::pair<int, bool>, std::shared_ptr<Label>> titles;
    for (size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        // Sections entirely above or below the bounds are skipped.
        if (section.bottom() <= visible.minY() || section.top >= visible.maxY())
            continue;
        const auto& tops = section.rowTops;
        size_t first = size_t(std::upper_bound(tops.begin(), tops.end(), visible.minY()) - tops.begin());
        // This starts at the row that contains the top edge. With tops {22, 66, 110} and minY 70,
        // upper_bound gives 2, so the first row is 1.
        first = first > 0 ? first - 1 : 0;
        // The r + 1 test stops before the closing top, which marks no row.
        for (size_t r = first; r + 1 < tops.size() && tops[r] < visible.maxY(); ++r) {
            IndexPath path { int(s), int(r) };
            // Cells still in view move into keep, so whatever is left in visible_ afterwards is
            // exactly the cells that left the screen.
            if (auto it = visible_.find(path); it != visible_.end())
                keep.insert(visible_.extract(it));
            else
                arriving.push_back(path);
        }
        // Titles over the rows: plain headers are bands across; grouped ones are text at the side.
        for (bool header : { true, false }) {
            const std::string& text = header ? section.headerTitle : section.footerTitle;
            double height = header ? section.headerHeight : section.footerHeight;
            // A title with no text or no height gets no label, even when the delegate gave it a
            // height.
            if (text.empty() || height <= 0)
                continue;
            auto key = std::make_pair(int(s), header);
            std::shared_ptr<Label> label;
            // A label already shown is reused with its old text; only reloadData drops labels, so
            // new title text arrives through a reload.
            if (auto it = titles_.find(key); it != titles_.end())
                label = titles_.extract(it).mapped();
            else
                label = titleLabel(text, header);
            // Headers sit at the section top, and footers sit at the closing row top, just below
            // the last row.
            double y = header ? section.top : tops.back();
            // Grouped titles are inset 10 points past the row margin.
            double inset = style_ == TableViewStyle::Grouped ? rowX() + 10 : 0;
            label->setFrame({ inset, y, bounds().width() - 2 * inset, height });
            if (label->superview().get() != this)
                addSubview(label);
            titles[key] = label;
        }
    }
    // Cells and labels that were not carried over have scrolled out: the cells go back to the pool
    // and the labels are removed.
    for (auto& [path, cell] : visible_) {
        cell->removeFromSuperview();
        pool_[cell->reuseIdentifier()].push_back(cell);
    }
    for (auto& [key, label] : titles_)
        label->removeFromSuperview();
    visible_ = std::move(keep);
    titles_ = std::move(titles);
    // New cells are requested only after that, so the data source can dequeue the cells that were
    // just pooled.
    for (const IndexPath& path : arriving) {
        auto cell = dataSource_ ? dataSource_->tableView_cellForRowAtIndexPath(*this, path) : nullptr;
        if (!cell)
            continue;
        cell->setFrame(rectForRowAtIndexPath(path));
        int rows = numberOfRowsInSection(path.section);
        // For example, a section with three rows gets Top, Middle and Bottom, and a section with
        // one row gets Single.
        if (style_ == TableViewStyle::Grouped)
            cell->setGroupPosition(rows == 1 ? TableViewCellGroupPosition::Single
                                   : path.row == 0 ? TableViewCellGroupPosition::Top
                                   : path.row == rows - 1 ? TableViewCellGroupPosition::Bottom
                                                          : TableViewCellGroupPosition::Middle);
        // Selection is reapplied from selected_, so a recycled cell never keeps another row's
        // highlight.
        cell->setSelected_animated(selected_ == path, false);
        if (tableDelegate_)
            tableDelegate_->tableView_willDisplayCell_forRowAtIndexPath(*this, *cell, path);
        // Index 0 places cells beneath every existing subview, so title labels stay on top of
        // them.
        insertSubview_atIndex(cell, 0);
        visible_[path] = cell;
    }
}

// Every change of offset, whether from a drag, a motion or a direct set, tiles again.
void TableView::contentOffsetDidChange() { tile(); }

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The tap recognizer is created on the first layout. It leaves touches to the cells, and its
    // action holds the table only weakly.
    if (!tap_) {
        tap_ = std::make_shared<TapGestureRecognizer>();
        tap_->setCancelsTouchesInView(false);
        std::weak_ptr<View> weak = weak_from_this();
        tap_->addAction([weak](GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
                self->handleTap();
        });
        addGestureRecognizer(tap_);
    }
    // An unloaded table reloads fully instead of tiling.
    if (!loaded_) {
        reloadData();
        return;
    }
    // A width change recomputes every height and re-frames the kept cells before tiling.
    if (bounds().width() != geometryWidth_) {
        computeGeometry();
        for (auto& [path, cell] : visible_)
            cell->setFrame(rectForRowAtIndexPath(path));
    }
    tile();
}

// ---- Selection

void TableView::handleTap()
{
    // Only a completed tap selects, and only while selection is allowed.
    if (!allowsSelection_ || tap_->state() != GestureRecognizerState::Ended)
        return;
    auto path = indexPathForRowAtPoint(tap_->locationInView(this));
    if (!path)
        return;
    // The row is selected before the delegate is told, so the delegate already sees it as
    // selected.
    selectRowAtIndexPath_animated_scrollPosition(*path, false, TableViewScrollPosition::None);
    if (tableDelegate_)
        tableDelegate_->tableView_didSelectRowAtIndexPath(*this, *path);
}

void TableView::selectRowAtIndexPath_animated_scrollPosition(const IndexPath& indexPath, bool animated,
                                                             TableViewScrollPosition position)
{
    // Only one row is selected at a time; selecting the same row again keeps it.
    if (selected_ && *selected_ != indexPath)
        deselectRowAtIndexPath_animated(*selected_, animated);
    selected_ = indexPath;
    // An off-screen row is still recorded and gets highlighted when tile brings its cell in.
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected_animated(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath_atScrollPosition_animated(indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath_animated(const IndexPath& indexPath, bool animated)
{
    // selected_ is cleared only when it matches, but a visible cell for the path is unhighlighted
    // either way.
    if (selected_ == indexPath)
        selected_.reset();
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected_animated(false, animated);
}

} // namespace pf
