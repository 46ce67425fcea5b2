/*
 * Tests Reachability against a reachability backend injected in SetUp, so every flag word comes
 * from the test rather than the network. The cases cover the status each kind of target derives
 * from a flag word, the keys and equality of targets made by address, host name or fixed kind, the
 * per-flag queries including unreadable flags, and notifications. A change made in the backend is
 * posted to the default notification center on the main run loop, only while a target's notifier
 * runs and only when its flags change.
 */
#include "net/http/Reachability.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/InjectedReachabilityBackend.h"
#include "tests/platform/foundation/RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <thread>

using namespace pf::ReachabilityFlag;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    // Each test gets a fresh backend. TearDown clears it so no later test reads this one's flags.
    void SetUp() override { pf::NetworkReachability::setBackend(backend); }
    void TearDown() override { pf::NetworkReachability::setBackend(nullptr); }

    std::shared_ptr<pf::InjectedReachabilityBackend> backend = std::make_shared<pf::InjectedReachabilityBackend>();
};

// Only the family and address are set, and the port stays zero; the key built from it is the
// dotted address alone.
sockaddr_in ipv4(const char* text)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

} // namespace

TEST_F(ReachabilityTest, StatusFromFlags)
{
    // The internet and local WiFi objects are given the same flag words and may derive different
    // statuses.
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();
    struct Case {
        std::uint32_t flags;
        NetworkStatus internet;
        NetworkStatus localWiFi;
    };
    // Local WiFi reports ReachableViaWiFi only on rows where the internet object does too, and
    // NotReachable on every other row.
    const std::vector<Case> cases = {
        { 0x0, NotReachable, NotReachable },
        { 0x2, ReachableViaWiFi, NotReachable },
        { 0x20002, ReachableViaWiFi, ReachableViaWiFi },
        { 0x40002, ReachableViaWWAN, NotReachable },
        { 0x7, NotReachable, NotReachable },
        { 0x6, ReachableViaWiFi, NotReachable },
        { 0x3, ReachableViaWiFi, NotReachable },
        { 0x30002, ReachableViaWiFi, ReachableViaWiFi },
        { 0x3000f, ReachableViaWiFi, ReachableViaWiFi }, // transient with more than connection required
        { 0x1a, NotReachable, NotReachable },            // on traffic and intervention, no connection required
        { 0x10005, NotReachable, NotReachable },         // not reachable at all
    };
    for (const Case& c : cases) {
        // The flag word is printed in hex to name the failing row.
        EXPECT_EQ(internet->networkStatusForFlags(c.flags), c.internet) << std::hex << c.flags;
        EXPECT_EQ(wifi->networkStatusForFlags(c.flags), c.localWiFi) << std::hex << c.flags;
    }
}

TEST_F(ReachabilityTest, KeysAndEquality)
{
    EXPECT_EQ(Reachability::makeAddressKey(inet_addr("192.168.1.20")), "192.168.1.20");
    EXPECT_EQ(Reachability::makeAddressKey(htonl(0x0a000001)), "10.0.0.1");
    sockaddr_in address = ipv4("172.16.5.4");
    auto byAddress = Reachability::reachabilityWithAddress(&address);
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->key(), "172.16.5.4");
    EXPECT_EQ(Reachability::reachabilityWithHostName("www.example.com")->key(), "www.example.com");
    // The internet and WiFi objects have fixed names as keys, while their underlying targets,
    // checked below, are addresses.
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->key(), "InternetConnection");
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->key(), "LocalWiFiConnection");
    // An empty host name yields no object.
    EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
    EXPECT_FALSE(Reachability::accessInstanceVariablesDirectly());
    // Two separate objects for one host name compare equal, while a host-name object and an
    // address object do not.
    EXPECT_TRUE(Reachability::reachabilityWithHostName("a.example")->isEqual(*Reachability::reachabilityWithHostName("a.example")));
    EXPECT_FALSE(Reachability::reachabilityWithHostName("a.example")->isEqual(*byAddress));
    // The targets behind the fixed keys.
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->reachabilityRef()->target().key(), "0.0.0.0");
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->reachabilityRef()->target().key(), "169.254.0.0");
}

TEST_F(ReachabilityTest, FlagQueries)
{
    auto host = Reachability::reachabilityWithHostName("www.example.com");
    struct Case {
        // An empty optional makes the backend's flags unreadable; every query is then false and
        // the reported word is 0.
        std::optional<std::uint32_t> flags;
        bool reachable, wwan, wifi, required, onDemand, intervention;
        std::uint32_t reported;
    };
    // On these rows, intervention is reported only together with connection required, and
    // InterventionRequired alone makes every query false.
    const std::vector<Case> cases = {
        { Reachable, true, false, true, false, false, false, Reachable },
        { Reachable | IsWWAN, true, true, false, false, false, false, Reachable | IsWWAN },
        { ConnectionRequired | ConnectionOnTraffic, false, false, false, true, true, false, 0xc },
        { ConnectionRequired | ConnectionOnDemand | InterventionRequired, false, false, false, true, true, true, 0x34 },
        { InterventionRequired, false, false, false, false, false, false, 0x10 },
        { std::nullopt, false, false, false, false, false, false, 0 }, // unreadable
    };
    for (const Case& c : cases) {
        backend->setFlags(c.flags);
        SCOPED_TRACE(c.reported);
        EXPECT_EQ(host->isReachable(), c.reachable);
        EXPECT_EQ(host->isReachableViaWWAN(), c.wwan);
        EXPECT_EQ(host->isReachableViaWiFi(), c.wifi);
        EXPECT_EQ(host->isConnectionRequired(), c.required);
        // Both spellings of the connection-required query must agree on each row.
        EXPECT_EQ(host->connectionRequired(), c.required);
        EXPECT_EQ(host->isConnectionOnDemand(), c.onDemand);
        EXPECT_EQ(host->isInterventionRequired(), c.intervention);
        EXPECT_EQ(host->reachabilityFlags(), c.reported);
    }
}

TEST_F(ReachabilityTest, ChangesArePostedOnTheRunLoopWhileTheNotifierRuns)
{
    auto host = Reachability::reachabilityWithHostName("www.example.com");
    auto other = Reachability::reachabilityWithHostName("other.example");
    std::vector<const void*> posted;
    // A null object and queue make this observer receive the change notification for every target.
    // The lambda checks that each one arrives on the main thread.
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        kNetworkReachabilityChangedNotification, nullptr, nullptr, [&](const pf::Notification& n) {
            EXPECT_TRUE(pf::RunLoop::isMainThread());
            posted.push_back(n.object);
        });
    ASSERT_TRUE(host->startNotifier());
    ASSERT_TRUE(other->startNotifier());

    // A change made on another thread arrives on this thread's run loop, for each changed target.
    std::thread([&] { backend->setFlagsForKey("www.example.com", 0); }).join();
    EXPECT_TRUE(posted.empty());
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted[0], host.get());
    EXPECT_EQ(host->currentReachabilityStatus(), NotReachable);
    // Only the target whose flags changed is affected, and the untouched one keeps the backend's
    // default status.
    EXPECT_EQ(other->currentReachabilityStatus(), ReachableViaWiFi);

    // No change in flags, no notification; a new change, another one.
    backend->setFlagsForKey("www.example.com", 0);
    // Setting the same word again posts nothing, while this new word posts one more. The extra
    // loop pass below confirms no third notification.
    backend->setFlagsForKey("www.example.com", Reachable | IsWWAN);
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return posted.size() == 2; }));
    pf::test::runMainLoopOnce();
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(host->currentReachabilityStatus(), ReachableViaWWAN);

    // Stopped, or gone: silent.
    host->stopNotifier();
    backend->setFlagsForKey("www.example.com", Reachable);
    // Destroying a running target also silences it, and after both, the backend holds no observer.
    other.reset();
    backend->setFlagsForKey("other.example", 0);
    pf::test::runMainLoopOnce();
    pf::test::runMainLoopOnce();
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(backend->observerCount(), 0u);
    // The lambda captures locals by reference, so it must be removed before they go out of scope.
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}
