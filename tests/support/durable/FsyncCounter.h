#pragma once

// Stands in front of the C library's fsync in the test programs that link tk_fsync_counter: every
// fsync of the process passes through here on its way to the kernel. It counts them, so a test sees
// how many durable writes a step makes (an atomic file write flushes the file and its folder: two),
// and it can fail the flushes of folders on demand, which a real disk does (an input/output error)
// but not when a test asks.

#include <cstdint>

namespace tk::test {

// The fsyncs the calling thread has made so far.
std::uint64_t fsyncsOnThisThread();

// While one lives, every fsync of a folder fails with `error` (and changes nothing); files flush
// as before.
class FailingFolderFlushes {
public:
    explicit FailingFolderFlushes(int error);
    ~FailingFolderFlushes();
    FailingFolderFlushes(const FailingFolderFlushes&) = delete;
    FailingFolderFlushes& operator=(const FailingFolderFlushes&) = delete;
};

} // namespace tk::test
