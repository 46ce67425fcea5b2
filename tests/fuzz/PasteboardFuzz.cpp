// Reads arbitrary bytes as a pasteboard's file, and as a shared identifier's slot. Whatever items
// are read must write and read back equal.
#include "app/widgets/SharedUDID.h"
#include "platform/foundation/Paths.h"
#include "platform/pasteboard/DeviceFileName.h"
#include "platform/pasteboard/Pasteboard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
const char* kName = "org.SharedUDID.slot.0";

// A device folder of this run, in memory when the system offers a memory file system.
std::string devicePath()
{
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "fuzz-pasteboard-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const std::string file = [] {
        static const std::string device = devicePath();
        std::atexit([] { std::filesystem::remove_all(device); });
        pf::setDeviceHomeDirectoryOverride(device);
        return pf::Pasteboard::directory() + "/" + pf::deviceFileName(kName) + ".pasteboard";
    }();
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }

    auto pasteboard = pf::Pasteboard::pasteboardWithName_create(kName, false);
    if (!pasteboard)
        std::abort();
    SharedUDID::_getDictFromPasteboard(*pasteboard);
    auto items = pasteboard->items();
    pasteboard->changeCount();
    pasteboard->isPersistent();
    if (!items.empty()) {
        if (!pasteboard->setItems(items) || pasteboard->items() != items)
            std::abort();
    }
    return 0;
}
