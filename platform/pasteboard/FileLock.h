#pragma once

#include <string>
#include <string_view>

namespace pf {

// An exclusive advisory lock (flock) on a lock file, held from construction until destruction.
// It excludes every other holder of a lock on the same file: other processes, and other threads of
// this one (each lock opens the file on its own). The system drops the lock when a process ends,
// even by a crash, so a lock is never left behind.
class FileLock {
public:
    // Waits until the lock on the file (created when missing) is held. When the file cannot be
    // opened the lock is not held: see isLocked().
    explicit FileLock(const std::string& path);
    // A lock shared by every app of the user: the file "<device folder>/Locks/<name>.lock", the
    // name made safe with deviceFileName.
    static FileLock deviceLock(std::string_view name);

    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock& operator=(FileLock&&) = delete;

    bool isLocked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace pf
