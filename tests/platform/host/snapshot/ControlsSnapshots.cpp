// Writes PNG pictures of the platform's controls, as the headless host draws them, into the folder
// given as the only argument (tools/make-control-snapshots.sh runs it):
//   pf-form.png     a login form: a navigation bar with a prompt, a grouped table of text fields
//                   (the password secure), the keyboard, Chinese being composed and committed;
//   pf-toolbar.png  toolbars of both styles and an action sheet.
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Writes the host's current picture to folder/name. On failure it prints the path and the error's
// description to stderr and returns false, and main still draws the other picture.
bool write(pf::HeadlessHost& host, const std::filesystem::path& folder, const std::string& name)
{
    pf::Error error;
    std::string path = (folder / name).string();
    if (!host.writeSnapshot(path, &error)) {
        std::fprintf(stderr, "Cannot write %s: %s\n", path.c_str(), error.localizedDescription().c_str());
        return false;
    }
    return true;
}

// The login form: user name, password (secure) and domain.
struct Form : pf::TableViewDataSource, pf::TableViewDelegate {
    // Every text field cellForRow makes, in the order the table asks for cells. drawForm takes
    // index 0 as the user field and 1 as the password field, which holds only when cells are asked
    // for in row order, once each.
    std::vector<std::shared_ptr<pf::TextField>> fields;
    int numberOfSectionsInTableView(pf::TableView&) override { return 2; }
    // Section 0 holds the user and password rows; section 1 holds the domain row.
    int tableView_numberOfRowsInSection(pf::TableView&, int section) override { return section == 0 ? 2 : 1; }
    std::string tableView_titleForHeaderInSection(pf::TableView&, int section) override
    {
        return section == 0 ? "墨韵乐园 Members" : "";
    }
    std::string tableView_titleForFooterInSection(pf::TableView&, int section) override
    {
        return section == 1 ? "Password will be sent securely." : "";
    }
    // Height 0 for the sections without a title, so only the first header and the last footer take
    // space.
    double tableView_heightForHeaderInSection(pf::TableView&, int section) override { return section == 0 ? 30 : 0; }
    double tableView_heightForFooterInSection(pf::TableView&, int section) override { return section == 1 ? 30 : 0; }
    std::shared_ptr<pf::TableViewCell> tableView_cellForRowAtIndexPath(pf::TableView&, const pf::IndexPath& path) override
    {
        // With an empty identifier each row gets a fresh cell. Selection is off, so touching a row
        // doesn't highlight it behind its field.
        auto cell = std::make_shared<pf::TableViewCell>(pf::TableViewCellStyle::Default, "");
        cell->setSelectionStyle(pf::TableViewCellSelectionStyle::None);
        // The field is inset 10 points on each side, and the autoresizing mask makes it follow the
        // content view if the cell is resized later.
        auto field = std::make_shared<pf::TextField>(cell->contentView()->bounds().insetBy(10, 10));
        field->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
        field->setPlaceholder(path.section == 1 ? "Domain" : path.row == 0 ? "User" : "Password");
        // Only section 0 row 1, the password row, hides what is typed.
        field->setSecureTextEntry(path.section == 0 && path.row == 1);
        cell->contentView()->addSubview(field);
        fields.push_back(field);
        return cell;
    }
};

bool drawForm(pf::HeadlessHost& host, const std::filesystem::path& folder)
{
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(pf::Color::white());
    auto bar = std::make_shared<pf::NavigationBar>(pf::Rect(0, 20, 320, 44));
    auto item = std::make_shared<pf::NavigationItem>("example.com");
    item->setPrompt("Login to this secure server.");
    item->setLeftBarButtonItem(pf::BarButtonItem::initWithBarButtonSystemItem(pf::BarButtonSystemItem::Cancel));
    item->setRightBarButtonItem(pf::BarButtonItem::initWithTitle_style("Login", pf::BarButtonItemStyle::Done));
    bar->pushNavigationItem_animated(item, false);
    // sizeToFit lets the prompt make the bar taller than 44, so the table starts at the bar's maxY
    // rather than at a fixed 64.
    bar->sizeToFit();
    window->addSubview(bar);
    Form form;
    double top = bar->frame().maxY();
    // Fills the rest of the 480-point height that main sets.
    auto table = std::make_shared<pf::TableView>(pf::Rect(0, top, 320, 480 - top), pf::TableViewStyle::Grouped);
    // The table keeps plain pointers to the local form, so both are cleared before drawForm
    // returns.
    table->setDataSource(&form);
    table->setDelegate(&form);
    window->addSubview(table);
    window->makeKeyAndVisible();
    // Runs the pending work so the table has asked for its cells and fields holds all three.
    host.runPending();
    // The password is typed first so it shows masked. Then the user field takes focus and gets one
    // committed character, then "bai" left composing, which the picture shows.
    form.fields[1]->becomeFirstResponder();
    host.typeText("hunter2");
    form.fields[0]->becomeFirstResponder();
    host.typeText("李");
    host.composeText("bai");
    // A second of host time lets the focus and typing changes finish drawing before the picture.
    host.advance(1);
    bool ok = write(host, folder, "pf-form.png");
    table->setDelegate(nullptr);
    table->setDataSource(nullptr);
    // Hidden so this window takes no part in the toolbar picture.
    window->setHidden(true);
    return ok;
}

bool drawToolbars(pf::HeadlessHost& host, const std::filesystem::path& folder)
{
    using pf::BarButtonItem;
    using pf::BarButtonSystemItem;
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(pf::Color::rgba(0.93, 0.94, 0.96));
    auto caption = std::make_shared<pf::Label>(pf::Rect(20, 30, 280, 30));
    caption->setText("Toolbars: default and black");
    caption->setBackgroundColor(pf::Color::clear());
    window->addSubview(caption);
    auto top = std::make_shared<pf::Toolbar>(pf::Rect(0, 70, 320, 44));
    // A -5 fixed space pulls the first item 5 points toward the left edge. 15-point spaces
    // separate each pair of items, and the flexible space pushes Refresh and Action to the right.
    top->setItems_animated({ BarButtonItem::fixedSpace(-5), BarButtonItem::initWithTitle_style("关闭", pf::BarButtonItemStyle::Bordered),
                             BarButtonItem::fixedSpace(15), BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Rewind),
                             BarButtonItem::flexibleSpace(), BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Refresh),
                             BarButtonItem::fixedSpace(15), BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Action) },
                           false);
    window->addSubview(top);
    auto bottom = std::make_shared<pf::Toolbar>(pf::Rect(0, 130, 320, 44));
    bottom->setBarStyle(pf::BarStyle::Black);
    bottom->setTranslucent(true);
    auto forward = BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::FastForward);
    // Disabled so the picture shows the fainter drawing.
    forward->setEnabled(false);
    // Three flexible spaces share what the items and fixed spaces leave, spreading Play,
    // FastForward, Stop and Done across the bar. The closing -5 space lets Done sit 5 points
    // nearer the right edge.
    bottom->setItems_animated({ BarButtonItem::fixedSpace(5), BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Play),
                                BarButtonItem::flexibleSpace(), forward, BarButtonItem::flexibleSpace(),
                                BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Stop), BarButtonItem::flexibleSpace(),
                                BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done), BarButtonItem::fixedSpace(-5) },
                              false);
    window->addSubview(bottom);
    window->makeKeyAndVisible();
    // Empty title, no delegate, a cancel button, no destructive button and two other buttons,
    // shown from the black bar.
    auto sheet = pf::ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "", {}, "取消", std::nullopt, { "拷贝链接", "Safari打开此网页" });
    sheet->showFromToolbar(bottom.get());
    // A second of host time lets the sheet finish appearing before the picture is written.
    host.advance(1);
    bool ok = write(host, folder, "pf-toolbar.png");
    // Dismissed through its cancel index, without animation, once the picture is written.
    sheet->dismissWithClickedButtonIndex_animated(sheet->cancelButtonIndex(), false);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 when no folder is given, kept apart from 1 for a picture that failed to write.
    auto chosen = tk::test::snapshotFolder(argc, argv);
    if (!chosen)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    const std::filesystem::path& folder = *chosen;
    pf::HeadlessHost host;
    host.launch(std::make_shared<pf::ApplicationDelegate>());
    bool ok = drawForm(host, folder);
    // drawToolbars is called before && ok, so it runs even when the form failed.
    ok = drawToolbars(host, folder) && ok;
    return ok ? 0 : 1;
}
