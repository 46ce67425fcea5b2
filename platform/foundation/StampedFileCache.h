#pragma once

#include <optional>
#include <string>

#include <sys/types.h>
#include <ctime>

namespace pf {

// What tells one version of a file from another: its device, inode, size, modification and change
// times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {}, changed {};

    // None when the path is not a regular file.
    static std::optional<FileStamp> of(const std::string& path);
    bool operator==(const FileStamp& other) const;
    // Whether the file was last modified at least a second before `now`: a copy read before that
    // cannot miss a later change (the file system's clock ticks coarsely, so a file rewritten
    // within one tick of being read may keep its stamp).
    bool settledAt(std::time_t now) const { return now - modified.tv_sec >= 2; }
};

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
