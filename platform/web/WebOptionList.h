#pragma once

#include "platform/ui/OverlayWindow.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "platform/web/WebPage.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pf {

class Button;

// A page's list of options (a <select>'s), shown by its web view inside the program, over the
// page: a panel at the foot of the screen in an overlay window that dims the rest (as an action
// sheet stands), a bar with a Cancel button over a table of the options, scrolled to the selected
// one, which is ticked. Every option of the menu is there, however many: the table makes a row's
// cell only as it scrolls into view (and reuses the cells that left), and the list keeps no more
// than the menu's items and a few words per section. A label too long for its row ends in an
// ellipsis. A group's heading heads its section; a disabled option is grey and takes no tap. A tap
// on an option chooses it; Cancel or a tap on the dimmed screen closes the list without a choice.
// The list then goes at once and answers once. Main thread.
class WebOptionList : public View, private TableViewDataSource, private TableViewDelegate {
public:
    using Answer = std::function<void(std::optional<size_t> chosen)>;

    static constexpr double kBarHeight = 44;
    // The panel's height at most, as a part of the screen's.
    static constexpr double kMaxHeightRatio = 0.6;

    // Shows the list; the list keeps itself on screen until it closes.
    static std::shared_ptr<WebOptionList> show(const WebPageOptionMenu& menu, Answer answer);
    WebOptionList(const WebPageOptionMenu& menu, Answer answer);
    // The items it offers.
    const WebPageOptionMenu& menu() const { return menu_; }
    ~WebOptionList() override;

    bool isShowing() const { return overlay_.isOpen(); }
    // Closes it without a choice, answering none (cancel()), or without answering at all (dismiss():
    // the page closed its list itself).
    void cancel() { close(std::nullopt, true); }
    void dismiss() { close(std::nullopt, false); }

    // Its parts, for the player's fingers in tests.
    const std::shared_ptr<TableView>& tableView() const { return table_; }
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
    // Where an item of the menu is in the table (none for a group's heading).
    std::optional<IndexPath> indexPathOfItem(size_t item) const;

private:
    // A run of options, one after another in the menu, under the group heading before them (if any).
    struct Section {
        static constexpr size_t kNoHeading = size_t(-1);
        size_t heading = kNoHeading; // the menu's index of the heading
        size_t first = 0;            // the menu's index of its first option
        size_t count = 0;
    };

    void build();
    void close(std::optional<size_t> chosen, bool answer);

    int numberOfSectionsInTableView(TableView&) override { return int(sections_.size()); }
    int tableView_numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& path) override;
    std::string tableView_titleForHeaderInSection(TableView&, int section) override;
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& path) override;

    // The menu's index of the option at a row.
    std::optional<size_t> itemAt(const IndexPath& path) const;

    WebPageOptionMenu menu_;
    Answer answer_;
    std::vector<Section> sections_;
    OverlayWindow overlay_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<Button> cancel_;
};

} // namespace pf
