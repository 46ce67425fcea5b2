// Writes pictures of the game screen, drawn by the headless host, into a folder:
//   play-level.png        level 1 with one letter typed
//   play-wrong-row.png    a wrong row in red
//   play-done-card.png    the level-done card
//   play-end-of-table.png the dialog shown when every level is solved
//   play-done-card-voice.png
//                         the done card with the pronunciation host set ("audioHost"): its voice
//                         button shows, and the picture is taken while a tap's pronunciation
//                         streams from a local server (an MP3 made by lame)
//   share-dialog.png      the done card's share-for-coins dialog
//   share-thumbnail-help.png, share-thumbnail-coins.png
//                         the thumbnails a help share and a share for coins send
// Usage: play_snapshots <output folder>   (tools/play-snapshots.sh writes them to docs/images/)
#include "platform/ui/Image.h"
#include "tests/app/play/PlayHarness.h"
#include "tests/support/AudioServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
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
        if (auto alert = h.shownAlert())
            alert->dismissAnimated(false);
        h.host->advance(1);
        h.closeGame();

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
    return ok ? 0 : 1;
}
