// The system servers the HTTP tests run (nginx, squid) go when the test process goes, even when it
// crashes: a server left behind would hold the test's output open until CTest's time-out.

#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tk::test::ServerProcess;

namespace {

// True when the process is gone or only a zombie waiting to be reaped.
bool processEnded(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

TEST(ServerProcessTest, AServerDiesWithTheProcessThatStartedIt)
{
    const std::string sleep = ServerProcess::findProgram("sleep");
    ASSERT_FALSE(sleep.empty());
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The test process that crashes: it starts a server and dies without stopping it.
        ::close(channel[0]);
        ServerProcess server;
        int pid = server.start(sleep, { "300" }, {}) ? server.pid() : -1;
        (void)!::write(channel[1], &pid, sizeof pid);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    ::close(channel[1]);
    int serverPid = -1;
    ASSERT_EQ(::read(channel[0], &serverPid, sizeof serverPid), ssize_t(sizeof serverPid));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(serverPid, 0);

    // Waits for the kernel to deliver the parent-death signal (an event, not time to pass).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!processEnded(serverPid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = processEnded(serverPid);
    if (!ended)
        ::kill(serverPid, SIGKILL);
    EXPECT_TRUE(ended) << "the server outlived the process that started it";
}
