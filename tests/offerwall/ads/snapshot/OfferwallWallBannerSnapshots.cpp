// Writes docs/images/offerwall-wall-banner.png into the folder given as the only argument
// (tools/make-offerwall-wall-banner-snapshots.sh runs it): a host screen with a rewarded wall
// banner at the top and a plain one at the bottom, and the alert a tap on the rewarded one brings up.

#include "offerwall/ads/LMADWallAlertView.h"
#include "offerwall/ads/LMADWallBanner.h"
#include "offerwall/ads/LumoWallAppModel.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "tests/offerwall/ads/snapshot/SnapshotTiles.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <memory>
#include <string>

namespace {

// Every model gets wadid 1, so both banners' apps share that id; only name, points, desc and
// adtext differ.
std::shared_ptr<LumoWallAppModel> app(const std::string& name, int points, const std::string& desc, const std::string& adText)
{
    return LumoWallAppModel::initWithDictionary(pf::Value::makeDictionary(
        { { "wadid", pf::Value(std::int64_t(1)) }, { "name", pf::Value(name) }, { "points", pf::Value(std::int64_t(points)) },
          { "desc", pf::Value(desc) }, { "adtext", pf::Value(adText) } }));
}

// A wall banner at `frame` with a white background. It shows the model, is rewarded or plain, and
// shows "金币" as its points unit.
std::shared_ptr<LMADWallBanner> strip(const pf::Rect& frame, const std::shared_ptr<LumoWallAppModel>& model, bool rewarded,
                                      const pf::Color& colour, const std::string& character)
{
    auto banner = LMADWallBanner::init();
    banner->setFrame(frame);
    banner->setBackgroundColor(pf::Color::white());
    banner->setModel(model);
    banner->setRewarded(rewarded);
    banner->setUnit("金币");
    // The icon is a 57-point tile of `colour` with `character`, decoded from its PNG data.
    banner->fillWithIcon(pf::Image::imageWithData(*tk::test::tilePNG(57, colour, character)));
    return banner;
}

bool drawWallBanner(pf::HeadlessHost& host, const std::filesystem::path& folder)
{
    auto window = std::make_shared<pf::Window>();
    window->setBackgroundColor(pf::Color::rgba(0.93, 0.93, 0.9));
    window->makeKeyAndVisible();
    auto rewarded = app("成语接龙", 30, "和好友比一比谁接得更长，每天更新题库。", "一起来接龙，看谁最会");
    // The rewarded app goes in the top strip; the same model feeds the alert below.
    window->addSubview(strip(pf::Rect(0, 20, 320, 50), rewarded, true, pf::Color::rgba(0.9, 0.3, 0.2), "成"));
    window->addSubview(strip(pf::Rect(0, 430, 320, 50), app("数独大师", 20, "", "三种难度，随时来一局"), false,
                             pf::Color::rgba(0.2, 0.5, 0.8), "数"));
    // The alert is built with no wall, for the rewarded model, in the same unit as the banners.
    auto alert = LMADWallAlertView::initWithWall_model_unit(nullptr, rewarded, "金币");
    alert->show();
    // One second of host time lets the alert's show run on before the screen is written.
    host.advance(1);
    return tk::test::writeSnapshotFile(host, folder, "offerwall-wall-banner.png");
}

} // namespace

// Returns 2 when no folder is given, 1 when the scratch home cannot be made or the drawing fails,
// and 0 otherwise.
int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    // The scratch home lives until main returns, so the drawing runs inside it.
    tk::test::ScratchAppHome home("offerwall-wall-banner-snapshots");
    if (home.path().empty())
        return 1;
    pf::HeadlessHost host;
    host.launch(std::make_shared<pf::ApplicationDelegate>());
    return drawWallBanner(host, *folder) ? 0 : 1;
}
