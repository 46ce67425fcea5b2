/*
 * Opens a lock file and holds an flock on it for the object's lifetime; a failed open or lock
 * leaves the descriptor at -1.
 */
#include "platform/pasteboard/FileLock.h"

#include "platform/foundation/Paths.h"
#include "platform/pasteboard/DeviceFileName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pf {

FileLock::FileLock(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    int r;
    do {
        r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FileLock FileLock::deviceLock(std::string_view name)
{
    std::string folder = deviceHomeDirectory() + "/Locks";
    createDirectoryWithParents(folder);
    return FileLock(folder + "/" + deviceFileName(name) + ".lock");
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing the only descriptor of the open file releases the lock
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_)
{
    // The moved-from object gives up the descriptor, so only one destructor closes it and releases
    // the lock.
    other.fd_ = -1;
}

} // namespace pf
