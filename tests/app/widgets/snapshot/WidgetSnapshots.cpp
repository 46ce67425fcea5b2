// Writes PNG pictures of the game's alert dialog and progress overlay, as the headless host draws
// them, into the folder given as the only argument (tools/make-widget-snapshots.sh runs it).

#include "app/widgets/AlertPanel.h"
#include "app/widgets/ProgressOverlay.h"
#include "platform/host/HeadlessHost.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool snapshotAlert(pf::HeadlessHost& host, const std::filesystem::path& folder, const std::string& name,
                   const std::shared_ptr<AlertPanel>& alert)
{
    alert->show();
    host.advance(1);
    bool ok = tk::test::writeSnapshotFile(host, folder, name);
    alert->dismissAnimated(false);
    host.advance(1);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    auto chosen = tk::test::snapshotFolder(argc, argv);
    if (!chosen)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    const std::filesystem::path& folder = *chosen;

    pf::HeadlessHost host;
    auto screen = tk::test::makeGameBackdrop();
    bool ok = true;

    struct Sample {
        int type;
        const char* file;
        const char* button;
    };
    for (auto sample : { Sample { AlertPanelButtonTypeDefault, "alert-default.png", "知道了" },
                         Sample { AlertPanelButtonTypeDestructive, "alert-destructive.png", "购买" },
                         Sample { AlertPanelButtonTypeGreen, "alert-green.png", "确定" },
                         Sample { AlertPanelButtonTypeCancel, "alert-cancel.png", "取消" } }) {
        auto alert = AlertPanel::initWithTitle_andMessage("提示", "金币不足，是否前往商店购买金币？");
        alert->addButtonWithTitle_type_handler(sample.button, sample.type, nullptr);
        ok = snapshotAlert(host, folder, sample.file, alert) && ok;
    }

    // The overlay as the game screen shows it while a purchase runs.
    auto hud = ProgressOverlay::initWithView(screen);
    screen->addSubview(hud);
    hud->setLabelText("请耐心等待");
    hud->setDetailsLabelText("这会花费一些时间");
    hud->setDimBackground(true);
    hud->show(true);
    host.advance(1);
    ok = tk::test::writeSnapshotFile(host, folder, "progress-overlay.png") && ok;
    ProgressOverlay::hideAllHUDsForView_animated(screen, false);
    return ok ? 0 : 1;
}
