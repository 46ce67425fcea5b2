/*
 * Caches small files in memory under one process-wide mutex, as a map from path to the bytes last
 * read and the stat stamp they were read under. contents() stats the file before taking the lock,
 * returns the stored bytes when the stamp still matches, and otherwise reads the file again.
 * forget() drops a path, so the next contents() call reads it from disk.
 */
#include "platform/foundation/StampedFileCache.h"

#include "platform/foundation/AtomicFile.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

namespace pf {

namespace {

struct Entry {
    FileStamp stamp;
    std::string bytes;
};

constexpr size_t kMaxEntries = 256;
std::mutex mutex;
std::map<std::string, Entry, std::less<>>& entries()
{
    // The map is allocated and never freed, so it stays usable during static destruction at
    // process exit.
    static auto* map = new std::map<std::string, Entry, std::less<>>;
    return *map;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp { st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim };
}

bool FileStamp::operator==(const FileStamp& o) const
{
    // Both times are compared to the nanosecond, so a rewrite that keeps the same size still
    // differs from the copy whenever either time moved.
    return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec, changed.tv_sec, changed.tv_nsec)
        == std::tie(o.device, o.inode, o.size, o.modified.tv_sec, o.modified.tv_nsec, o.changed.tv_sec, o.changed.tv_nsec);
}

std::optional<std::string> StampedFileCache::contents(const std::string& path)
{
    std::optional<FileStamp> stamp = FileStamp::of(path);
    std::lock_guard lock(mutex);
    auto& map = entries();
    // A path that is gone or is not a regular file loses any copy it had.
    if (!stamp) {
        map.erase(path);
        return std::nullopt;
    }
    if (auto it = map.find(path); it != map.end() && it->second.stamp == *stamp)
        return it->second.bytes;
    std::optional<Data> data = readFile(path);
    if (!data) {
        map.erase(path);
        return std::nullopt;
    }
    std::string bytes(data->begin(), data->end());
    // Keep the copy only when the file did not change while it was read.
    if (FileStamp::of(path) == stamp) {
        // The map is emptied whole rather than losing one entry, even when this path is already in
        // it; for example, a 257th distinct path leaves a map holding just that one entry.
        if (map.size() >= kMaxEntries)
            map.clear();
        map[path] = Entry { *stamp, bytes };
    }
    return bytes;
}

void StampedFileCache::forget(const std::string& path)
{
    std::lock_guard lock(mutex);
    entries().erase(path);
}

} // namespace pf
