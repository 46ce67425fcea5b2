#pragma once

// For the programs that draw the pictures of docs/images: renders what the headless host shows and
// writes it as "<folder>/<name>", printing the path (or, on standard error, why it failed).

#include "platform/foundation/Paths.h"
#include "platform/host/HeadlessHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// The folder for the pictures, the program's only argument, made when missing; none (the usage
// printed) for other arguments.
inline std::optional<std::filesystem::path> snapshotFolder(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder for the pictures>\n", argv[0]);
        return std::nullopt;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    return folder;
}

// A fresh app home folder for a drawing program while it lives (under the temporary folder,
// removed at the end).
class ScratchAppHome {
public:
    explicit ScratchAppHome(const std::string& name)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        pf::setAppHomeDirectoryOverride(path_);
    }
    ~ScratchAppHome()
    {
        pf::setAppHomeDirectoryOverride("");
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    ScratchAppHome(const ScratchAppHome&) = delete;
    ScratchAppHome& operator=(const ScratchAppHome&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace tk::test
