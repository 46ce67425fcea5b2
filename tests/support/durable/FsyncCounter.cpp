#include "tests/support/durable/FsyncCounter.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local std::uint64_t fsyncs = 0;

} // namespace

// Stands in for the C library's: counted, then the same system call.
extern "C" int fsync(int fd)
{
    ++fsyncs;
    return int(::syscall(SYS_fsync, fd));
}

std::uint64_t tk::test::fsyncsOnThisThread() { return fsyncs; }
