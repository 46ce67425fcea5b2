// The servers the tests run (nginx, squid, Apache httpd, the project's fakes) go when the test
// process goes, even when it crashes: a server left behind would hold the test's output open until
// CTest's time-out. A server is ready only once it listens itself: another process's answer on its
// port is never taken for the server's.

#include "tests/support/LocalFetch.h"
#include "tests/support/ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// A listener of the test's own on a port of the kernel's choice: the other process that took a
// server's port first.
class HeldPort {
public:
    HeldPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A server of the ports given as arguments: it listens on each in turn and ends, failing, at the
// first it cannot bind.
const char* kListener = "import signal, socket, sys\n"
                        "held = [socket.socket() for port in sys.argv[1:]]\n"
                        "for s, port in zip(held, sys.argv[1:]):\n"
                        "    s.bind(('127.0.0.1', int(port)))\n"
                        "    s.listen()\n"
                        "signal.pause()\n";

std::vector<std::string> listenerArguments(const std::vector<int>& ports)
{
    std::vector<std::string> arguments { "-c", kListener };
    for (int port : ports)
        arguments.push_back(std::to_string(port));
    return arguments;
}

// The servers here run on python3; the port the test holds stands for one another process took.
class ServerProcessPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (python.empty())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_GT(held.port(), 0);
    }

    const std::string python = ServerProcess::findProgram("python3");
    HeldPort held;
};

} // namespace

TEST_F(ServerProcessPorts, AListenerOfAnotherProcessIsNotTakenForTheServers)
{
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        { "a server that listens nowhere", ServerProcess::findProgram("sleep"), { "300" } },
        { "a server that cannot bind the port", python, listenerArguments({ held.port() }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server;
        EXPECT_FALSE(server.start(c.program, c.arguments, { held.port() }));
        EXPECT_TRUE(server.portTaken());
        EXPECT_EQ(server.pid(), -1); // stopped
    }
}

// A program that cannot be run fails its start, by each way of starting one, with nothing left
// running.
TEST_F(ServerProcessPorts, AProgramThatCannotRunFailsAtOnce)
{
    const std::string missing = "/nonexistent/tk-no-such-server";
    ServerProcess listening;
    EXPECT_FALSE(listening.start(missing, {}, { held.port() }));
    EXPECT_FALSE(listening.portTaken()); // the test's listener is not the program's, nor a taken port
    EXPECT_EQ(listening.pid(), -1);
    ServerProcess reporting;
    EXPECT_EQ(reporting.startReportingPorts(missing, {}, 1), std::vector<int> {});
    EXPECT_EQ(reporting.pid(), -1);
    ServerProcess retried;
    int tries = 0;
    EXPECT_FALSE(retried.startOnFreePorts(1, [&](const std::vector<int>& ports) {
        ++tries;
        return retried.start(missing, {}, ports);
    }));
    EXPECT_EQ(tries, 1);
}

TEST_F(ServerProcessPorts, APortTakenFirstIsGivenUpForFreshOnes)
{
    ServerProcess server;
    std::vector<std::vector<int>> tried;
    const bool started = server.startOnFreePorts(2, [&](std::vector<int> ports) {
        if (tried.empty())
            ports[1] = held.port(); // another process takes it between the choice and the server's bind
        tried.push_back(ports);
        return server.start(python, listenerArguments(ports), ports);
    });
    ASSERT_TRUE(started);
    ASSERT_GE(tried.size(), 2u);
    EXPECT_THAT(tried.back(), ::testing::Not(::testing::Contains(held.port())));
    EXPECT_NE(tried.back()[0], tried.back()[1]);
    EXPECT_FALSE(server.portTaken());

    // A server that fails for another reason is not started again.
    ServerProcess failing;
    int tries = 0;
    EXPECT_FALSE(failing.startOnFreePorts(1, [&](const std::vector<int>& ports) {
        ++tries;
        return failing.start(python, { "-c", "raise SystemExit(3)" }, ports);
    }));
    EXPECT_EQ(tries, 1);
}

// Each fake binds ports of the kernel's choice, which no other process can hold, and names them.
TEST_F(ServerProcessPorts, TheFakesListenOnThePortsTheyName)
{
    const std::string support = std::string(std::getenv("TK_SOURCE_DIR")) + "/tests/support/";
    struct Case {
        std::string script;
        std::vector<std::string> arguments; // "FOLDER": the server's own folder
        size_t ports;
    };
    const Case cases[] = {
        { "fake_ad_server.py", { "0", support + "ad-script-v40.js" }, 1 },
        { "fake_offerwall_server.py", { "0" }, 2 },
        { "fake_analytics_server.py", { "0", "0", "FOLDER" }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ServerProcess server;
        std::vector<std::string> arguments { support + c.script };
        for (const std::string& argument : c.arguments)
            arguments.push_back(argument == "FOLDER" ? server.folder() : argument);
        const std::vector<int> ports = server.startReportingPorts(python, arguments, c.ports);
        ASSERT_EQ(ports.size(), c.ports);
        for (int port : ports)
            EXPECT_NE(tk::test::fetchLocal(port, "/"), "") << port; // an HTTP answer, of whatever status
    }

    // A server that ends without naming its ports is not waited for.
    ServerProcess failing;
    EXPECT_EQ(failing.startReportingPorts(python, { "-c", "pass" }, 1), std::vector<int> {});
    EXPECT_EQ(failing.pid(), -1);
}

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
