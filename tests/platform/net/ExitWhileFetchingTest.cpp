// A fetch still running on a worker while the program ends (a kit's prefetch, an ad's activation
// page) describes its connection after the static destructors have run: what it reads then must be
// intact. A child of this program checks it from a worker that runs only once those destructors are
// done.

#include "platform/net/HttpConnection.h"
#include "platform/net/ProxyDescription.h"
#include "tests/support/RunCommand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kChildVariable = "TK_EXIT_FETCH_CHILD";

// Plain atomics: nothing here has a destructor of its own.
std::atomic<int> stage { 0 }; // 1: the static destructors have run; 2: the worker has looked
std::atomic<bool> intact { false };

// Runs after every static destructor of the program (it was registered before any of them) and ends
// the child with what the worker found.
void afterStaticDestructors()
{
    if (!std::getenv(kChildVariable))
        return;
    stage = 1;
    for (int i = 0; i < 1000 && stage != 2; ++i)
        ::usleep(10000); // the worker's answer, not time on any clock
    ::_exit(stage != 2 ? 4 : intact ? 0 : 3);
}

struct RegisterBeforeEverything {
    RegisterBeforeEverything() { std::atexit(afterStaticDestructors); }
};
// Made before every object without a priority, so its handler runs after all their destructors.
__attribute__((init_priority(101))) RegisterBeforeEverything registerBeforeEverything;

// What a worker's fetch does first: describe the connection, compare it with an idle one, decide
// whether it tunnels through a proxy.
bool describeConnections()
{
    pf::ConnectionTarget direct;
    direct.scheme = "https";
    direct.host = "127.0.0.1";
    direct.port = 443;
    pf::ConnectionTarget tunnelled = direct;
    tunnelled.proxy = { pf::kProxyTypeHTTP, "127.0.0.1", 3128, "" };
    pf::ConnectionTarget socks = direct;
    socks.proxy = { pf::kProxyTypeSOCKS, "127.0.0.1", 1080, "" };
    bool found = pf::HttpConnection::takeIdleConnection(7, direct) != nullptr;
    return direct.proxy.isDirect() && direct.proxy.type == "kCFProxyTypeNone" && !direct.tunnelsThroughHttpProxy()
        && tunnelled.tunnelsThroughHttpProxy() && tunnelled.proxy.type == "kCFProxyTypeHTTP" && !socks.tunnelsThroughHttpProxy()
        && socks.proxy.type == "kCFProxyTypeSOCKS" && !found;
}

// The child's side: a worker waits for the end of the program, then describes its connections.
TEST(ExitWhileFetchingChild, Run)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs as a child process only";
    std::thread([] {
        while (stage != 1)
            ::usleep(1000);
        intact = describeConnections();
        stage = 2;
    }).detach();
    std::exit(5); // the handler above decides the status
}

TEST(ExitWhileFetching, AWorkerDescribesItsConnectionsAfterTheStaticDestructors)
{
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string output;
    int status = tk::test::runCommand(std::string(kChildVariable) + "=1 " + self + " --gtest_filter=ExitWhileFetchingChild.Run", output);
    EXPECT_EQ(status, 0) << output;
}

} // namespace
