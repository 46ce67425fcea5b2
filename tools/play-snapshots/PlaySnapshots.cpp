// Writes pictures of the game screen on the default (568-point) screen, drawn by the headless host,
// into a folder:
//   play-level.png         level 1 with one letter typed
//   play-wrong-row.png     a wrong row in red
//   play-done-card.png     the level-done card
//   play-end-of-table.png  the dialog shown when every level is solved
//   play-done-card-voice.png
//                          the done card with the pronunciation host set ("audioHost"): its voice
//                          button shows, and the picture is taken while a tap's pronunciation
//                          streams from a local server (an MP3 made by lame)
//   share-dialog.png       the done card's share-for-coins dialog
//   share-thumbnail-help.png, share-thumbnail-coins.png
//                          the thumbnails a help share and a share for coins send
//   play-coin-shop.png     the coin shop's five packs, from the top bar's button
//   play-purchase-done.png a pack bought on the local fake store
//   play-hint.png          the hint button's dialog
//   version-check.png      the update offer, the fake store's lookup answering a newer version
//   play-banner.png        the offer-wall kit's banner where the game puts it (y 498, under the
//                          letter pad): the text ad the local fake offer-wall server gives unscripted
// Usage: play_snapshots <output folder>   (tools/play-snapshots.sh writes them to docs/images/)
#include "app/AppDelegate.h"
#include "app/CoinLedger.h"
#include "app/widgets/VersionCheck.h"
#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/ads/LMADBanner.h"
#include "offerwall/ads/LMADBannerRequestHandler.h"
#include "offerwall/ads/LMADGlobalBannerManager.h"
#include "offerwall/ads/LMDevConfiguration.h"
#include "offerwall/ads/LMStateManager.h"
#include "offerwall/ads/LumoConfig.h"
#include "offerwall/ads/LumoView.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "store/PCPurchase.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/AudioServer.h"
#include "tests/support/FakeOfferwallServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/SnapshotFile.h"
#include "tests/support/StoreTestHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Taps the button of the game's dialog with the title; false when there is none.
bool tapDialogButton(play::PlayHarness& h, const std::string& title)
{
    auto alert = h.shownAlert();
    if (!alert)
        return false;
    for (size_t i = 0; i < alert->items().size(); ++i)
        if (alert->items()[i].title == title) {
            h.tapView(*alert->buttons().at(i));
            h.host->advance(1);
            return true;
        }
    return false;
}

bool failed(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    return false;
}

// The shop, a purchase, the hint dialog and the update offer, against a fake store on loopback.
bool drawStorePictures(const std::filesystem::path& out, const std::filesystem::path& scratch)
{
    tk::test::StoreServer store;
    store.setLookupVersion("1.2"); // the running build is 1.0
    play::PlayHarness h(scratch);
    h.launchWithStore(store.host());
    (void)CoinLedger::change(120);
    h.openGame();

    h.host->tapAtPoint({ 280, 42 }); // the top bar's coin shop button
    h.host->advance(1);
    bool ok = tk::test::writeSnapshotFile(*h.host, out, "play-coin-shop.png");
    if (!tapDialogButton(h, "￥30 购买 16000 个金币"))
        return failed("no coin shop");
    if (!tk::test::runMainLoopWithWatchdog([] { return CoinLedger::balance() == 16120; }))
        return failed("the purchase did not complete");
    h.host->advance(1);
    ok = tk::test::writeSnapshotFile(*h.host, out, "play-purchase-done.png") && ok;
    if (!tapDialogButton(h, "关闭"))
        return failed("no purchase dialog");

    h.host->tapAtPoint({ 286, 138 }); // the hint button
    h.host->advance(1);
    ok = tk::test::writeSnapshotFile(*h.host, out, "play-hint.png") && ok;
    if (!tapDialogButton(h, "取消"))
        return failed("no hint dialog");

    VersionCheck::checkVersion();
    if (!tk::test::runMainLoopWithWatchdog([] { return VersionCheck::shownAlert() != nullptr; }))
        return failed("no update offer");
    h.host->advance(1);
    ok = tk::test::writeSnapshotFile(*h.host, out, "version-check.png") && ok;
    VersionCheck::shownAlert()->dismissWithClickedButtonIndex_animated(0, false);
    h.host->advance(1);
    h.closeGame();
    PCPurchase::resetShared();
    pf::PaymentQueue::resetDefaultQueue();
    return ok;
}

// The offer-wall kit's banner on the game screen, the text ad the fake offer-wall server gives when
// no test scripts one (the ad a player meets with tools/play-with-fakes.sh), the kit started as the
// game's launch starts it.
bool drawBannerPicture(const std::filesystem::path& out, const std::filesystem::path& scratch)
{
    tk::test::FakeOfferwallServer offerwall;
    if (!offerwall.start())
        return failed("no fake offer-wall server");
    offerwall.addApp(AppDelegate::offerwallAppID(), AppDelegate::offerwallAppSecret());
    pf::NetworkReachability::setBackend(std::make_shared<pf::InjectedReachabilityBackend>());
    bool ok = false;
    {
        play::PlayHarness h(scratch);
        if (!offerwall.writeKitSettings(pf::appHomeDirectory()))
            failed("cannot write the settings"); // and no banner comes
        // The kit asks for ads only while the app is active: launched, then active after its first frame.
        pf::Application::sharedApplication().launch();
        pf::Application::sharedApplication().didDrawFrame();
        h.host->runPending();
        LumoConfig::launchWithAppID_appSecret(AppDelegate::offerwallAppID(), AppDelegate::offerwallAppSecret());
        auto game = h.openGame();
        // The banner comes 5 s after the screen loaded; its ad, pictures and display report follow.
        std::shared_ptr<LumoView> banner;
        bool shown = tk::test::runUntil([&] { h.host->advance(0.05); }, [&] {
            banner = std::dynamic_pointer_cast<LumoView>(game->view()->viewWithTag(playViewController::kLumoBannerTag));
            auto inside = banner ? banner->banner() : nullptr;
            return inside && inside->internal() && inside->pendingContentJobs() == 0 && !inside->request()->isRequestingForAd()
                && !inside->request()->isRequestingForDisplay();
        });
        if (!shown)
            failed("no banner with its ad on the game screen");
        h.host->advance(1); // the content's transition
        ok = shown && tk::test::writeSnapshotFile(*h.host, out, "play-banner.png");
        banner.reset();
        h.closeGame();
        // Jobs of the banner read the kit's cache: they end before the home goes.
        tk::test::runUntil([&] { h.host->runPending(); }, [] { return LMADBanner::pendingJobsInProcess() == 0; });
        LMADGlobalBannerManager::resetSharedInstance();
    }
    LMStateManager::resetSharedInstance();
    LMDevConfiguration::resetSharedInstance();
    LMLDeviceInfo::resetSharedInstance();
    LMLCache::resetSharedInstance();
    pf::NetworkReachability::setBackend(nullptr);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    auto chosen = tk::test::snapshotFolder(argc, argv);
    if (!chosen)
        return 2;
    ::setenv("TK_SOURCE_DIR", TK_SNAPSHOT_SOURCE_DIR, 0); // the fake offer-wall server's script
    const std::filesystem::path& out = *chosen;
    auto scratch = std::filesystem::temp_directory_path() / ("tk-play-snapshots-" + std::to_string(::getpid()));
    bool ok = true;
    {
        play::PlayHarness h(scratch);
        h.openGame();
        auto help = playViewController::cropOfView(*h.game->view(), 180, { 70, 100 });
        ok = help && help->writePNG((out / "share-thumbnail-help.png").string()) && ok;
        h.tapKey("n");
        ok = tk::test::writeSnapshotFile(*h.host, out, "play-level.png") && ok;
        h.tapKey("a");
        ok = tk::test::writeSnapshotFile(*h.host, out, "play-wrong-row.png") && ok;
        h.tapKey("");
        h.type({ "n", "e" });
        h.host->advance(1);
        ok = tk::test::writeSnapshotFile(*h.host, out, "play-done-card.png") && ok;
        auto coins = playViewController::cropOfView(*h.game->doneview(), 109, { 106, 180 });
        ok = coins && coins->writePNG((out / "share-thumbnail-coins.png").string()) && ok;
        h.game->selectParlo();
        h.host->advance(1);
        ok = tk::test::writeSnapshotFile(*h.host, out, "share-dialog.png") && ok;
        if (auto alert = h.shownAlert())
            h.tapView(*alert->buttons().back());
        h.host->advance(1);
        h.closeGame();
        play::PlayHarness::defaults()->setObject_forKey(pf::Value("298"), "nowLevel");
        h.openGame();
        h.host->advance(0.5);
        ok = tk::test::writeSnapshotFile(*h.host, out, "play-end-of-table.png") && ok;
        tapDialogButton(h, "再等等"); // closes the screen

        tk::test::AudioServer audio;
        audio.setBody("/handian/ne4.mp3", tk::test::AudioServer::encodeMP3(tk::test::AudioServer::tone(44100, 1), 1, (scratch / "lame").string()),
                      tk::test::AudioServer::Delivery::Split);
        std::ofstream(pf::appHomeDirectory() + "/settings.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>audioHost</key><string>"
            << audio.hostAndPort() << "</string></dict></plist>\n";
        play::PlayHarness::defaults()->setObject_forKey(pf::Value("0"), "nowLevel");
        h.openGame();
        h.type({ "n", "e" });
        h.host->advance(1);
        h.tapView(*h.game->passPlayVoice());
        bool streaming = tk::test::runUntil([&] { h.host->runPending(); }, [&] { return h.host->audio().framesWritten() > 0; });
        ok = streaming && tk::test::writeSnapshotFile(*h.host, out, "play-done-card-voice.png") && ok;
        audio.releaseSecondHalf();
        h.closeGame();
    }
    ok = drawStorePictures(out, scratch) && ok;
    ok = drawBannerPicture(out, scratch) && ok;
    return ok ? 0 : 1;
}
