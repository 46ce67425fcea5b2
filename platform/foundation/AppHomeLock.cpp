#include "platform/foundation/AppHomeLock.h"

#include "platform/foundation/CLocale.h"
#include "platform/foundation/Paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pf {

std::string AppHomeLock::lockFilePath()
{
    return libraryDirectory() + "/home.lock";
}

std::unique_ptr<AppHomeLock> AppHomeLock::tryLock(std::string* problem, bool* heldElsewhere)
{
    if (heldElsewhere)
        *heldElsewhere = false;
    const std::string path = lockFilePath();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int createErrno = errno;
        // A read-only home may still hold the lock file of an earlier run, and flock needs no write
        // access to the file it locks.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (problem)
                *problem = "cannot create " + path + " (" + systemErrorText(createErrno) + ")";
            return nullptr;
        }
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (problem)
            *problem = held ? "another process holds " + path : "cannot lock " + path + " (" + systemErrorText(errno) + ")";
        if (heldElsewhere)
            *heldElsewhere = held;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<AppHomeLock>(new AppHomeLock(fd));
}

AppHomeLock::~AppHomeLock()
{
    ::close(fd_); // closing the only descriptor of the open file releases the lock
}

} // namespace pf
