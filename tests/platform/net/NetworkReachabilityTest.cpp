/*
 * Tests reachability in two ways. SystemReachabilityBackend answers from the machine's own tables
 * for loopback, a host name and the generic internet target. NetworkReachability is driven by an
 * InjectedReachabilityBackend whose flags the test sets by hand. That second test checks that the
 * callback runs on the loop the target was scheduled on, only when the flags change, and that
 * unscheduling removes the backend's observer. The injected backend is installed globally with
 * setBackend and cleared at the end.
 */
#include "platform/foundation/Thread.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/SystemReachabilityBackend.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>

using namespace pf;
using namespace pf::ReachabilityFlag;

TEST(NetworkReachability, TheMachinesOwnTables)
{
    auto backend = SystemReachabilityBackend::shared();
    sockaddr_in loopback {};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ReachabilityTarget target;
    std::memcpy(&target.address, &loopback, sizeof loopback);
    EXPECT_EQ(backend->flagsForTarget(target), Reachable | IsLocalAddress | IsDirect);
    ReachabilityTarget byName;
    byName.hostName = "localhost";
    EXPECT_EQ(backend->flagsForTarget(byName), Reachable | IsLocalAddress | IsDirect);
    // The internet target is readable whatever this machine's routes are, and consistent.
    ReachabilityTarget internet;
    // Only a family and an all-zero address: the target meaning the internet at large.
    internet.address.ss_family = AF_INET;
    auto flags = backend->flagsForTarget(internet);
    ASSERT_TRUE(flags);
    // No flag besides Reachable, IsDirect and IsWWAN may be set for it.
    EXPECT_EQ(*flags & ~(Reachable | IsDirect | IsWWAN), 0u);
    ReachabilityTarget anyName;
    anyName.hostName = "www.example.com";
    // A name's Reachable bit must match the internet target's; value_or(0) counts an unknown
    // answer as unreachable.
    EXPECT_EQ(backend->flagsForTarget(anyName).value_or(0) & Reachable, *flags & Reachable);
}

TEST(NetworkReachability, CallbackRunsOnTheSchedulingLoopOnlyForChanges)
{
    auto backend = std::make_shared<InjectedReachabilityBackend>();
    NetworkReachability::setBackend(backend);
    auto target = NetworkReachability::reachabilityWithName("host.example");
    ASSERT_TRUE(target);
    // An empty name and a non-IP address family both give no target.
    EXPECT_FALSE(NetworkReachability::reachabilityWithName(""));
    sockaddr unsupported {};
    unsupported.sa_family = AF_UNIX;
    EXPECT_FALSE(NetworkReachability::reachabilityWithAddress(&unsupported));

    // Scheduled on a thread of its own: callbacks come on that thread.
    std::atomic<int> calls { 0 };
    std::atomic<std::uint32_t> lastFlags { 99 };
    std::atomic<bool> onWorker { false };
    Thread worker;
    worker.start();
    // Setting the callback and scheduling run on the worker's loop and wait there, so the target
    // is scheduled on that thread's loop.
    worker.runLoop().performAndWait([&] {
        target->setCallback([&](NetworkReachability&, std::uint32_t flags) {
            onWorker = RunLoop::current().isCurrent() && !RunLoop::isMainThread();
            lastFlags = flags;
            ++calls;
        });
        target->scheduleWithRunLoop(RunLoop::current(), kDefaultRunLoopMode);
    });
    backend->setFlags(Reachable); // unchanged: nothing
    backend->setFlags(Reachable | IsWWAN);
    // The main loop turns while waiting; the callback itself runs on the worker.
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(lastFlags, Reachable | IsWWAN);
    std::uint32_t flags = 0;
    EXPECT_TRUE(target->getFlags(flags));
    EXPECT_EQ(flags, Reachable | IsWWAN);
    // nullopt means the flags are unknown: the callback gets 0 and getFlags returns false.
    backend->setFlags(std::nullopt);
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return calls == 2; }));
    EXPECT_EQ(lastFlags, 0u);
    EXPECT_FALSE(target->getFlags(flags));
    worker.runLoop().performAndWait([&] { target->unscheduleFromRunLoop(RunLoop::current(), kDefaultRunLoopMode); });
    // Unscheduling the only schedule leaves the backend with no observer.
    EXPECT_EQ(backend->observerCount(), 0u);
    worker.runLoop().stop();
    worker.join();
    NetworkReachability::setBackend(nullptr);
}
