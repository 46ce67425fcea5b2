#include "platform/host/ChildProcessWatch.h"

#include "platform/foundation/RunLoop.h"

#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pf {

void watchChildProcess(pid_t pid, std::function<void(int status)> ended)
{
    // The system call itself: the C library's declaration of pidfd_open (glibc 2.36) lacks C linkage.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        std::thread([pid, ended = std::move(ended)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            RunLoop::main().perform([ended, status] { ended(status); });
        }).detach();
        return;
    }
    auto source = std::make_shared<RunLoop::SourceId>(0);
    *source = RunLoop::main().addFileDescriptor(fd, POLLIN, [pid, fd, source, ended = std::move(ended)](short) {
        int status = 0;
        pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == 0 || (reaped < 0 && errno == EINTR))
            return; // not ended yet, or asked again at the next pass
        RunLoop::main().removeFileDescriptor(*source);
        ::close(fd);
        ended(reaped == pid ? status : 0);
    });
}

} // namespace pf
