// Writes PNG pictures of the offer-wall library's views, as the headless host draws them, into the
// folder given as the only argument (tools/make-lml-snapshots.sh runs it). The groups are the other
// files of this folder.

#include "LMLSnapshots.h"

#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "tests/support/ScreenHeight.h"
#include "tests/support/SnapshotFile.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace tk::test::lml {

namespace {

std::vector<std::pair<const char*, SnapshotGroup>>& groups()
{
    static std::vector<std::pair<const char*, SnapshotGroup>> all;
    return all;
}

} // namespace

SnapshotRegistration::SnapshotRegistration(const char* name, SnapshotGroup group)
{
    groups().emplace_back(name, group);
}

} // namespace tk::test::lml

int main(int argc, char** argv)
{
    auto folder = tk::test::snapshotFolder(argc, argv);
    if (!folder)
        return 2;
    const tk::test::ScreenHeight phone(480); // the pictures of docs/images show the 480-point phone
    int failed = 0;
    for (const auto& [name, group] : tk::test::lml::groups()) {
        tk::test::ScratchAppHome home(std::string("lml-snapshots-") + name);
        if (home.path().empty())
            return 1;
        pf::HeadlessHost host;
        host.launch(std::make_shared<pf::ApplicationDelegate>());
        if (!group(host, *folder)) {
            std::fprintf(stderr, "%s: a picture was not written\n", name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
