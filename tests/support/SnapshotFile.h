#pragma once

// For the programs that draw the pictures of docs/images: renders what the headless host shows and
// writes it as "<folder>/<name>", printing the path (or, on standard error, why it failed).

#include "platform/host/HeadlessHost.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace tk::test {

inline bool writeSnapshotFile(pf::HeadlessHost& host, const std::filesystem::path& folder, const std::string& name)
{
    host.renderFrame();
    pf::Error error;
    std::string path = (folder / name).string();
    if (!host.writeSnapshot(path, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.localizedDescription().c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

} // namespace tk::test
