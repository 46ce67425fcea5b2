/*
 * Shows a web page's option menu as a panel at the bottom of the screen. The constructor groups
 * the menu's items into table sections. build() lays out the backdrop, bar and table, opens the
 * overlay and scrolls to the selected item. The table's data-source and delegate callbacks map
 * rows back to menu indexes through those sections. Every way out (a row tap, Cancel, the
 * backdrop, dismiss) goes through close(), which closes the overlay once and calls the answer at
 * most once.
 */
#include "platform/web/WebOptionList.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <limits>

namespace pf {

namespace {

// One reuse identifier for every row, so any cell that scrolled off can serve any option.
constexpr const char* kCellIdentifier = "option";
constexpr double kButtonWidth = 80;

} // namespace

std::shared_ptr<WebOptionList> WebOptionList::show(const WebPageOptionMenu& menu, Answer answer)
{
    auto list = std::make_shared<WebOptionList>(menu, std::move(answer));
    // build() runs apart from the constructor because weak_from_this and shared_from_this work
    // only once a shared_ptr owns the list.
    list->build();
    return list;
}

WebOptionList::WebOptionList(const WebPageOptionMenu& menu, Answer answer)
    : View(Screen::mainScreen().bounds()), menu_(menu), answer_(std::move(answer))
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    for (size_t i = 0; i < menu_.size(); ++i) {
        WebPageOptionMenu::Item item = menu_.flagsAt(i);
        if (item.groupLabel) {
            // A heading opens a section with no rows, and the inGroup options after it count into
            // it. Example: A, heading G, B and C in the group, then D give sections {none, 0, 1},
            // {1, 2, 2}, {none, 4, 1}.
            sections_.push_back({ i, i + 1, 0 });
            continue;
        }
        // An option after a group, outside it, starts a section without a heading.
        if (sections_.empty() || (!item.inGroup && sections_.back().heading != Section::kNoHeading))
            sections_.push_back({ Section::kNoHeading, i, 0 });
        ++sections_.back().count;
    }
}

WebOptionList::~WebOptionList()
{
    if (table_) {
        // The table holds raw pointers to this list; clearing them keeps a table that outlives the
        // list from calling back into it.
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void WebOptionList::build()
{
    Rect screen = Screen::mainScreen().bounds();
    std::weak_ptr<View> weak = weak_from_this();
    // A weak capture, so the button's action keeps no reference to the list and does nothing once
    // the list is gone.
    auto closeWithoutChoice = [weak](Control&) {
        if (auto self = std::static_pointer_cast<WebOptionList>(weak.lock()))
            self->cancel();
    };
    // The dimmed screen around the panel: a tap there closes the list.
    auto backdrop = std::make_shared<Button>(bounds());
    backdrop->addAction(closeWithoutChoice, ControlEventTouchUpInside);
    addSubview(backdrop);

    auto panel = std::make_shared<View>(Rect { 0, 0, screen.width(), 0 });
    panel->setBackgroundColor(Color::white());
    auto bar = std::make_shared<View>(Rect { 0, 0, screen.width(), kBarHeight });
    bar->setBackgroundColor(Color::rgba(0.43, 0.49, 0.57));
    panel->addSubview(bar);
    cancel_ = Button::buttonWithType(ButtonType::Custom);
    cancel_->setTitle_forState("Cancel", ControlStateNormal);
    cancel_->setTitleColor_forState(Color::white(), ControlStateNormal);
    cancel_->setTitleColor_forState(Color::white(0.6), ControlStateHighlighted);
    cancel_->titleLabel()->setFont(Font::boldSystemFontOfSize(15));
    cancel_->setFrame({ screen.width() - kButtonWidth, 0, kButtonWidth, kBarHeight });
    cancel_->addAction(closeWithoutChoice, ControlEventTouchUpInside);
    bar->addSubview(cancel_);

    table_ = std::make_shared<TableView>(Rect { 0, kBarHeight, screen.width(), screen.height() }, TableViewStyle::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->reloadData();
    // This is the rows' total height, capped so bar and table take at most kMaxHeightRatio of the
    // screen, and never below one row. On an 800-point screen the cap is 800 × 0.6 − 44 = 436.
    double tableHeight = std::min(table_->contentSize().height, screen.height() * kMaxHeightRatio - kBarHeight);
    tableHeight = std::max(tableHeight, TableView::kDefaultRowHeight);
    table_->setFrame({ 0, kBarHeight, screen.width(), tableHeight });
    panel->addSubview(table_);
    double height = kBarHeight + tableHeight;
    panel->setFrame({ 0, screen.height() - height, screen.width(), height });
    addSubview(panel);

    overlay_.open(shared_from_this());
    overlay_.window()->makeKeyAndVisible();
    // Scrolls only to the first selected option; headings have no row and are skipped.
    for (size_t i = 0; i < menu_.size(); ++i) {
        if (WebPageOptionMenu::Item item = menu_.flagsAt(i); item.selected && !item.groupLabel) {
            if (auto path = indexPathOfItem(i))
                table_->scrollToRowAtIndexPath_atScrollPosition_animated(*path, TableViewScrollPosition::Middle, false);
            break;
        }
    }
}

void WebOptionList::close(std::optional<size_t> chosen, bool answer)
{
    // Already closed: a second close neither closes nor answers again.
    if (!overlay_.isOpen())
        return;
    // Keeps the list alive for the rest of this method, whatever closing the overlay releases.
    auto keep = shared_from_this();
    overlay_.close();
    // The answer is cleared before the call, so it runs at most once; dismiss() passes false and
    // drops it unanswered.
    if (auto told = std::exchange(answer_, nullptr); told && answer)
        told(chosen);
}

std::optional<IndexPath> WebOptionList::indexPathOfItem(size_t item) const
{
    // The last section starting at or before the item.
    auto after = std::upper_bound(sections_.begin(), sections_.end(), item,
                                  [](size_t index, const Section& section) { return index < section.first; });
    // Before every section's start, or with no sections at all: a heading at index 0 ends here.
    if (after == sections_.begin())
        return std::nullopt;
    const Section& section = *(after - 1);
    if (item >= section.first + section.count)
        return std::nullopt; // a heading
    // Example with the sections above: item 3 finds {1, 2, 2} and gives row 1 of section 1.
    // Heading item 1 finds {none, 0, 1}, lies past its one row, and gives none.
    return IndexPath::indexPathForRow_inSection(int(item - section.first), int(after - 1 - sections_.begin()));
}

std::optional<size_t> WebOptionList::itemAt(const IndexPath& path) const
{
    if (path.section < 0 || size_t(path.section) >= sections_.size())
        return std::nullopt;
    const Section& section = sections_[size_t(path.section)];
    if (path.row < 0 || size_t(path.row) >= section.count)
        return std::nullopt;
    return section.first + size_t(path.row);
}

int WebOptionList::tableView_numberOfRowsInSection(TableView&, int section)
{
    if (section < 0 || size_t(section) >= sections_.size())
        return 0;
    return int(std::min<size_t>(sections_[size_t(section)].count, std::numeric_limits<int>::max()));
}

std::shared_ptr<TableViewCell> WebOptionList::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& path)
{
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    std::optional<size_t> index = itemAt(path);
    // A path with no item shows an empty grey row, because the fallback Item has enabled set to
    // false.
    WebPageOptionMenu::Item item = index ? menu_[*index] : WebPageOptionMenu::Item { {}, false };
    // One line, its tail an ellipsis when it is too long for the row.
    cell->textLabel()->setNumberOfLines(1);
    cell->textLabel()->setLineBreakMode(LineBreakMode::TruncateTail);
    cell->textLabel()->setText(std::string(item.label));
    cell->textLabel()->setTextColor(item.enabled ? Color::black() : Color::gray());
    cell->setSelectionStyle(item.enabled ? TableViewCellSelectionStyle::Blue : TableViewCellSelectionStyle::None);
    cell->setAccessoryType(item.selected ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
    return cell;
}

std::string WebOptionList::tableView_titleForHeaderInSection(TableView&, int section)
{
    if (section < 0 || size_t(section) >= sections_.size() || sections_[size_t(section)].heading == Section::kNoHeading)
        return std::string();
    return std::string(menu_[sections_[size_t(section)].heading].label);
}

void WebOptionList::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& path)
{
    std::optional<size_t> index = itemAt(path);
    // A disabled option, or a row with no item, is deselected and the list stays open.
    if (!index || !menu_.flagsAt(*index).enabled) {
        table.deselectRowAtIndexPath_animated(path, false);
        return;
    }
    close(*index, true);
}

} // namespace pf
