#include "platform/foundation/AtomicFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <string_view>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {
std::string parentOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A writer killed between creating its temporary file and renaming it leaves "<name>.tmp-<pid>-<n>"
// behind. After a successful write, such leftovers of processes that no longer run are removed.
void removeLeftoversOfDeadWriters(const std::string& path)
{
    std::string folder = parentOf(path);
    std::string prefix = path.substr(path.find_last_of('/') + 1) + ".tmp-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        pid_t writer = pid_t(std::atol(std::string(name.substr(prefix.size())).c_str()));
        if (writer > 0 && writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH)
            ::unlink((folder + "/" + std::string(name)).c_str());
    }
    ::closedir(dir);
}
} // namespace

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes)
{
    return writeFileAtomically(path, Data(bytes.begin(), bytes.end()));
}

namespace {

// The bytes to a temporary file beside the path, flushed, then moved to the path: renamed over it,
// or, when an existing file must be kept, linked (which fails with EEXIST).
bool writeThroughTemporaryFile(const std::string& path, const Data& bytes, bool replace)
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) && ::fsync(fd) == 0;
    int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    bool moved = ok && (replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str())) == 0;
    if (!moved) {
        savedErrno = ok ? errno : savedErrno;
        ::unlink(temporary.c_str());
        errno = savedErrno;
        return false;
    }
    if (!replace)
        ::unlink(temporary.c_str());
    // The rename is durable once the folder is flushed too. A folder that cannot be flushed fails
    // the write (a file system that cannot flush folders at all, EINVAL, has nothing to flush).
    int dir = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    int flushed = ::fsync(dir);
    int flushErrno = errno;
    ::close(dir);
    if (flushed != 0 && flushErrno != EINVAL) {
        errno = flushErrno;
        return false;
    }
    removeLeftoversOfDeadWriters(path);
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& path, const Data& bytes)
{
    return writeThroughTemporaryFile(path, bytes, true);
}

bool writeNewFileAtomically(const std::string& path, const Data& bytes)
{
    return writeThroughTemporaryFile(path, bytes, false);
}

std::optional<Data> readFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Data out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(size_t(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
        if (r == 0)
            break;
        out.insert(out.end(), buffer, buffer + r);
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readFileText(const std::string& path)
{
    auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace pf
