#pragma once

#include <sys/types.h>

namespace pf {

// The engine's processes end with the program, however it ends: its quit, a signal, SIGKILL.
//
// The engine's web and network processes end by themselves once the program's end closes their
// connection to it, but only when their main thread comes to it: one held by a page (print called
// for ever, an endless script) ran on for 10 s, its parent then PID 1. A process cannot have the
// kernel end it with its parent (PR_SET_PDEATHSIG) unless it asks itself, and the engine starts
// its processes without asking. So a small process of the program's own, the reaper, outlives it
// to end them: it is forked while the program is loaded (before main() and any thread, while the
// program is small, so that it keeps no copy of the program's later memory), closes every
// descriptor but the read end of a pipe whose write end only the program holds, and waits. The
// process watch hands it each engine process it finds (keep), which the reaper holds by a process
// descriptor (pidfd: the number of a process that has ended and been reaped is never mistaken for
// another's). When the pipe ends (the program has ended, whatever ended it), it gives the processes
// kGrace to end by themselves (a network process writes its cookies and storage out then), kills
// those left and ends. It ignores the signals a terminal sends a whole process group, so that it
// outlives the program also then, and uses no processor meanwhile.
class WebKitProcessReaper {
public:
    // How long the engine's processes have to end by themselves after the program's end.
    static constexpr double kGrace = 0.25;
    // The engine processes it holds at most at a time (one that ended leaves its place).
    static constexpr int kMaxProcesses = 64;

    // A process of the engine (a child of the program, or its child's): ended at the program's end
    // if it has not ended by then. Each pid once; without a reaper (its fork failed), nothing.
    static void keep(pid_t pid);
    // The reaper's pid (0 when none could start; for tests).
    static pid_t pid();
};

} // namespace pf
