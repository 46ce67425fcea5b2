#include "tests/support/VirtualDisplay.h"

#include "tests/support/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tk::test {

VirtualDisplay::VirtualDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        return;
    std::string xvfb = ServerProcess::findProgram("Xvfb");
    if (xvfb.empty()) {
        failure_ = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = "no pipe for Xvfb";
        return;
    }
    // What the server says on its standard error: why it ended, when it does before naming a display.
    int said = memfd_create("xvfb-errors", MFD_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
        // The server ends with its parent, however that ends, and keeps its output to itself.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 0);
        dup2(null, 1);
        dup2(said >= 0 ? said : null, 2);
        // The pipe for its display number, and nothing else of the test's.
        ::fcntl(fds[1], F_SETFD, 0);
        if (fds[1] > 3)
            ::close_range(3, unsigned(fds[1]) - 1, 0);
        ::close_range(unsigned(fds[1]) + 1, ~0U, 0);
        std::string fd = std::to_string(fds[1]);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    // It starts within a few seconds even on a busy machine; the bound only keeps a server that
    // never does from holding the tests for ever.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        failure_ = "Xvfb did not start";
        // Its last lines, once it has ended (it is ended here when it still runs).
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        std::string text;
        char buffer[4096];
        for (ssize_t n; said >= 0 && (n = ::pread(said, buffer, sizeof buffer, off_t(text.size()))) > 0;)
            text.append(buffer, size_t(n));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty())
            failure_ += ": " + text.substr(text.size() > 600 ? text.size() - 600 : 0);
    }
    if (said >= 0)
        ::close(said);
    if (!failure_.empty())
        return;
    setenv("DISPLAY", std::string(":").append(number, 0, number.find('\n')).c_str(), 1);
}

VirtualDisplay::~VirtualDisplay()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace tk::test
