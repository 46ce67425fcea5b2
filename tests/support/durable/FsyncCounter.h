#pragma once

// Counts fsync calls, so a test sees how many durable writes a step makes (an atomic file write
// flushes the file and its folder: two). A test program that links tk_fsync_counter has every
// fsync of the process pass through the counter on its way to the kernel.

#include <cstdint>

namespace tk::test {

// The fsyncs the calling thread has made so far.
std::uint64_t fsyncsOnThisThread();

} // namespace tk::test
