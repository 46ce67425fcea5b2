#include "platform/web/WebOptionList.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace pf {

namespace {

constexpr const char* kCellIdentifier = "option";
constexpr double kButtonWidth = 80;

} // namespace

std::shared_ptr<WebOptionList> WebOptionList::show(const WebPageOptionMenu& menu, Answer answer)
{
    auto list = std::make_shared<WebOptionList>(menu, std::move(answer));
    list->build();
    return list;
}

WebOptionList::WebOptionList(const WebPageOptionMenu& menu, Answer answer)
    : View(Screen::mainScreen().bounds()), menu_(menu), answer_(std::move(answer))
{
    setBackgroundColor(Color::clear());
    setOpaque(false);
    for (size_t i = 0; i < menu_.items.size(); ++i) {
        const auto& item = menu_.items[i];
        if (item.groupLabel) {
            sections_.push_back({ item.label, {} });
            continue;
        }
        // An option after a group, outside it, starts a section without a heading.
        if (sections_.empty() || (!item.inGroup && !sections_.back().title.empty()))
            sections_.push_back({});
        sections_.back().items.push_back(i);
    }
}

WebOptionList::~WebOptionList()
{
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

void WebOptionList::build()
{
    Rect screen = Screen::mainScreen().bounds();
    std::weak_ptr<View> weak = weak_from_this();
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
    double tableHeight = std::min(table_->contentSize().height, screen.height() * kMaxHeightRatio - kBarHeight);
    tableHeight = std::max(tableHeight, TableView::kDefaultRowHeight);
    table_->setFrame({ 0, kBarHeight, screen.width(), tableHeight });
    panel->addSubview(table_);
    double height = kBarHeight + tableHeight;
    panel->setFrame({ 0, screen.height() - height, screen.width(), height });
    addSubview(panel);

    overlay_.open(shared_from_this());
    overlay_.window()->makeKeyAndVisible();
    auto selected = std::find_if(menu_.items.begin(), menu_.items.end(),
                                 [](const WebPageOptionMenu::Item& item) { return item.selected && !item.groupLabel; });
    if (selected != menu_.items.end())
        if (auto path = indexPathOfItem(size_t(selected - menu_.items.begin())))
            table_->scrollToRowAtIndexPath_atScrollPosition_animated(*path, TableViewScrollPosition::Middle, false);
}

void WebOptionList::close(std::optional<size_t> chosen, bool answer)
{
    if (!overlay_.isOpen())
        return;
    auto keep = shared_from_this();
    overlay_.close();
    if (auto told = std::exchange(answer_, nullptr); told && answer)
        told(chosen);
}

std::optional<IndexPath> WebOptionList::indexPathOfItem(size_t item) const
{
    for (size_t section = 0; section < sections_.size(); ++section) {
        const auto& items = sections_[section].items;
        auto found = std::find(items.begin(), items.end(), item);
        if (found != items.end())
            return IndexPath::indexPathForRow_inSection(int(found - items.begin()), int(section));
    }
    return std::nullopt;
}

const WebPageOptionMenu::Item* WebOptionList::itemAt(const IndexPath& path) const
{
    if (path.section < 0 || size_t(path.section) >= sections_.size())
        return nullptr;
    const auto& items = sections_[size_t(path.section)].items;
    if (path.row < 0 || size_t(path.row) >= items.size())
        return nullptr;
    return &menu_.items[items[size_t(path.row)]];
}

int WebOptionList::tableView_numberOfRowsInSection(TableView&, int section)
{
    return section >= 0 && size_t(section) < sections_.size() ? int(sections_[size_t(section)].items.size()) : 0;
}

std::shared_ptr<TableViewCell> WebOptionList::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& path)
{
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    const WebPageOptionMenu::Item* item = itemAt(path);
    cell->textLabel()->setText(item ? item->label : std::string());
    cell->textLabel()->setTextColor(item && item->enabled ? Color::black() : Color::gray());
    cell->setSelectionStyle(item && item->enabled ? TableViewCellSelectionStyle::Blue : TableViewCellSelectionStyle::None);
    cell->setAccessoryType(item && item->selected ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
    return cell;
}

std::string WebOptionList::tableView_titleForHeaderInSection(TableView&, int section)
{
    return section >= 0 && size_t(section) < sections_.size() ? sections_[size_t(section)].title : std::string();
}

void WebOptionList::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& path)
{
    const WebPageOptionMenu::Item* item = itemAt(path);
    if (!item || !item->enabled) {
        table.deselectRowAtIndexPath_animated(path, false);
        return;
    }
    close(size_t(item - menu_.items.data()), true);
}

} // namespace pf
