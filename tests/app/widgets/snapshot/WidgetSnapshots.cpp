// Writes PNG pictures of the game's alert dialog and progress overlay, as the headless host draws
// them, into the folder given as the only argument (tools/make-widget-snapshots.sh runs it).

#include "app/widgets/AlertPanel.h"
#include "app/widgets/ProgressOverlay.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A stand-in for the game screen, so that the dimming has something to darken.
std::shared_ptr<pf::Window> makeGameScreen()
{
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(pf::Color::rgba(0.96, 0.87, 0.62));
    auto heading = std::make_shared<pf::Label>(pf::Rect(0, 60, 320, 40));
    heading->setText("第 12 关");
    heading->setFont(pf::Font::boldSystemFontOfSize(28));
    heading->setTextAlignment(pf::TextAlignment::Center);
    heading->setTextColor(pf::Color::rgba(0.45, 0.25, 0.1));
    heading->setBackgroundColor(pf::Color::clear());
    window->addSubview(heading);
    auto character = std::make_shared<pf::Label>(pf::Rect(0, 140, 320, 140));
    character->setText("龘");
    character->setFont(pf::Font::systemFontOfSize(110));
    character->setTextAlignment(pf::TextAlignment::Center);
    character->setBackgroundColor(pf::Color::clear());
    window->addSubview(character);
    window->makeKeyAndVisible();
    return window;
}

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
    const std::filesystem::path& folder = *chosen;

    pf::HeadlessHost host;
    auto screen = makeGameScreen();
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
