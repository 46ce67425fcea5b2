// Writes a PNG picture of the analytics kit's update alert, as the headless host draws it over the
// game screen, into the folder given as the only argument (tools/make-analytics-snapshots.sh runs it).
//
//   analytics-update-alert.png   the alert for an update-check reply saying "YES"

#include "analytics/Tally.h"
#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // The game's own language, whatever the machine's: the alert's texts come from the bundle.
    ::setenv("LANGUAGE", "zh_CN", 1);
    // The kit keeps nothing from this run: a home of its own, gone at the end.
    std::string home = (std::filesystem::temp_directory_path() / "analytics-snapshots-XXXXXX").string();
    if (!::mkdtemp(home.data()))
        return 1;
    pf::setAppHomeDirectoryOverride(home);
    Tally::setCrashReportEnabled(false);

    bool ok;
    {
        pf::HeadlessHost host;
        auto screen = tk::test::makeGameBackdrop();
        Tally::appUpdateWithAlert(pf::Value::makeDictionary({
            { "update", pf::Value("YES") },
            { "version", pf::Value("2.1") },
            { "update_log", pf::Value("1. 新增 200 个生僻字关卡\n2. 提示更便宜了\n3. 修正了分享后金币不到账的问题") },
            { "path", pf::Value("https://store.example.test/tiskaverun") },
        }));
        host.advance(1);
        ok = tk::test::writeSnapshotFile(host, folder, "analytics-update-alert.png");
    }
    Tally::resetForNewProcess();
    pf::setAppHomeDirectoryOverride("");
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
