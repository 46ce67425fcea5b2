#include "platform/web/WebKitProcessReaper.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pf {

namespace {

// The system calls themselves: the C library's declarations are recent, or lack C linkage.
int openProcess(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void killProcess(int process) { ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0); }
bool closeRange(unsigned first, unsigned last) { return ::syscall(SYS_close_range, first, last, 0) == 0; }

long long monotonicMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The processes held, each by its descriptor.
struct Held {
    int processes[WebKitProcessReaper::kMaxProcesses];
    int count = 0;

    // Waits up to `milliseconds` (-1: for ever) for a process to end or, with `input`, for the
    // pipe; forgets those that ended. Whether the pipe is ready.
    bool wait(int input, int milliseconds)
    {
        pollfd polls[WebKitProcessReaper::kMaxProcesses + 1];
        int first = input >= 0 ? 1 : 0;
        if (input >= 0)
            polls[0] = pollfd { input, POLLIN, 0 };
        for (int i = 0; i < count; ++i)
            polls[first + i] = pollfd { processes[i], POLLIN, 0 };
        if (::poll(polls, nfds_t(first + count), milliseconds) <= 0)
            return false;
        // From the last: the last one held takes an ended one's place, its own entry already seen.
        for (int i = count; i-- > 0;) {
            if (polls[first + i].revents == 0)
                continue;
            ::close(processes[i]);
            processes[i] = processes[--count];
        }
        return input >= 0 && polls[0].revents != 0;
    }
};

// The reaper's life, in the child of a fork: system calls only (another thread of the program may
// have held a lock of the C library at the fork).
[[noreturn]] void reap(int input)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU })
        ::sigaction(signal, &ignore, nullptr);
    ::prctl(PR_SET_NAME, "pf-web-reaper", 0, 0, 0);
    // Nothing of the program's kept open: its standard streams (a reader waiting for their end),
    // its sockets, its files.
    int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0)
        for (int stream = 0; stream < 3; ++stream)
            ::dup2(nothing, stream);
    if (!closeRange(3, unsigned(input) - 1) || !closeRange(unsigned(input) + 1, ~0U))
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != input)
                ::close(fd);
    [[maybe_unused]] int moved = ::chdir("/"); // holds no folder of the program's either

    Held held;
    for (;;) {
        if (!held.wait(input, -1))
            continue;
        pid_t pids[64];
        ssize_t read = ::read(input, pids, sizeof pids);
        if (read < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (read <= 0)
            break; // the program has ended
        for (size_t i = 0; i < size_t(read) / sizeof(pid_t) && held.count < WebKitProcessReaper::kMaxProcesses; ++i) {
            int process = openProcess(pids[i]);
            if (process >= 0)
                held.processes[held.count++] = process;
        }
    }
    const long long until = monotonicMilliseconds() + (long long)(WebKitProcessReaper::kGrace * 1000);
    for (long long now = monotonicMilliseconds(); held.count > 0 && now < until; now = monotonicMilliseconds())
        held.wait(-1, int(until - now));
    for (int i = 0; i < held.count; ++i)
        killProcess(held.processes[i]);
    ::_exit(0);
}

struct Reaper {
    int pipe = -1; // its write end
    pid_t pid = 0;
};

// A descriptor numbered 3 or above (the standard streams' numbers are the reaper's), close-on-exec.
int aboveStandardStreams(int fd)
{
    if (fd >= 3)
        return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

Reaper startReaper()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    ends[0] = aboveStandardStreams(ends[0]);
    ends[1] = aboveStandardStreams(ends[1]);
    if (ends[0] < 0 || ends[1] < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[1]);
        reap(ends[0]);
    }
    ::close(ends[0]);
    if (pid < 0) {
        ::close(ends[1]);
        return {};
    }
    // The program never waits on it: a pid that does not fit is not handed over.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    return Reaper { ends[1], pid };
}

// Forked while the program is loaded: see the header.
const Reaper kReaper = startReaper();

} // namespace

void WebKitProcessReaper::keep(pid_t pid)
{
    if (kReaper.pipe < 0 || pid <= 0)
        return;
    // A whole pid or nothing (a pipe's writes this small are atomic); a full pipe drops it.
    [[maybe_unused]] ssize_t written = ::write(kReaper.pipe, &pid, sizeof pid);
}

pid_t WebKitProcessReaper::pid() { return kReaper.pid; }

} // namespace pf
