#pragma once

#include "platform/net/ReachabilityBackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace pf {

// Reachability from the machine's own tables: the routes (/proc/net/route, /proc/net/ipv6_route)
// and the interfaces (getifaddrs). A target is reachable when a route to it leaves through an
// interface that is up and running; direct when that route has no gateway; a local address when it
// is one of the machine's own; over a mobile network (WWAN) when the interface is a modem's (wwan*,
// wwp*, ppp*, rmnet*). A host name is judged by the default route, without resolving it ("localhost"
// and address literals by their address), so asking never sends anything over the network.
// Changes are noticed through a netlink socket (links, addresses, routes) on a thread of its own.
class SystemReachabilityBackend : public ReachabilityBackend {
public:
    static std::shared_ptr<SystemReachabilityBackend> shared();

    std::optional<std::uint32_t> flagsForTarget(const ReachabilityTarget& target) override;
    std::uint64_t addChangeObserver(std::function<void()> observer) override;
    void removeChangeObserver(std::uint64_t id) override;

private:
    void startWatching();
    void notify();

    std::mutex mutex_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextId_ = 1;
    bool watching_ = false;
};

} // namespace pf
