#pragma once

#include <sys/types.h>

#include <functional>

namespace pf {

// Reaps a child process of ours once it has ended, without waiting for it: `ended` gets its wait
// status on the main thread. The child's process descriptor (pidfd) is a source of the main run
// loop, readable once the child has ended; without one (a kernel before 5.3, no descriptor left)
// a thread of its own waits for that child alone. No SIGCHLD handler is installed, so no other
// child's status is taken. Main thread.
void watchChildProcess(pid_t pid, std::function<void(int status)> ended);

} // namespace pf
