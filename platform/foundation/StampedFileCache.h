#pragma once

#include <optional>
#include <string>

namespace pf {

// Small files that other processes may replace at any moment (the advertising identifier, the
// URL-scheme registry), read from memory while they stay the same: each read costs one stat(), and
// the file is read again whenever its device, inode, size, modification or change time differs
// from the copy's. Writers of this process call forget() after writing, so their own change is
// seen at once even within one tick of the file system's clock. Any thread.
class StampedFileCache {
public:
    // The file's bytes; none when it does not exist or cannot be read.
    static std::optional<std::string> contents(const std::string& path);
    static void forget(const std::string& path);
};

} // namespace pf
