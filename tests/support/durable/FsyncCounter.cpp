#include "tests/support/durable/FsyncCounter.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local std::uint64_t fsyncs = 0;

// The error the flushes of a folder fail with (0: they go through).
std::atomic<int> folderFlushFailure { 0 };

} // namespace

// Stands in for the C library's: counted, then the same system call (or the failure a test asked
// for, for a folder).
extern "C" int fsync(int fd)
{
    ++fsyncs;
    struct stat status {};
    if (int failure = folderFlushFailure.load(); failure != 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = failure;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

std::uint64_t tk::test::fsyncsOnThisThread() { return fsyncs; }

tk::test::FailingFolderFlushes::FailingFolderFlushes(int error) { folderFlushFailure = error; }

tk::test::FailingFolderFlushes::~FailingFolderFlushes() { folderFlushFailure = 0; }
