/*
 * Computes reachability flags from the IPv4 routes in /proc/net/route, the interfaces from
 * getifaddrs and the IPv6 default route from /proc/net/ipv6_route. One process-wide
 * NetworkSnapshot keeps the routes and interfaces and rereads them only after a netlink socket
 * reports a change. Observers are called from a detached thread that waits on a second netlink
 * socket; it starts with the first observer. flagsForTarget turns a name or address into an IPv4
 * address when it can, then chooses the best route.
 */
#include "platform/net/SystemReachabilityBackend.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/SignalStack.h"

#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace pf {

namespace {

// The kernel's route flag bits up, gateway and reject, as the route files print them.
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteGateway = 0x2;
constexpr unsigned kRouteReject = 0x200;

struct Interfaces {
    std::set<std::string> running;        // up and running
    // Addresses of interfaces that are up, running or not.
    std::set<std::uint32_t> ownAddresses; // IPv4, network order
};

Interfaces readInterfaces()
{
    Interfaces out;
    ifaddrs* list = nullptr;
    // On failure both sets stay empty: no route counts as running, so every lookup but loopback
    // finds no route.
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if ((i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING))
            out.running.insert(i->ifa_name);
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP))
            out.ownAddresses.insert(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    freeifaddrs(list);
    return out;
}

bool isMobileInterface(const std::string& name)
{
    // Mobile data links are known only by these name prefixes.
    for (const char* prefix : { "wwan", "wwp", "ppp", "rmnet" })
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

struct Route {
    std::string interface;
    std::uint32_t destination; // network order
    std::uint32_t mask;
    unsigned flags;
};

std::optional<std::vector<Route>> readIPv4Routes()
{
    // The kernel prints each address as the hexadecimal of its raw 32-bit value, so parsing it
    // back gives the same number as s_addr, compared without byte swapping.
    auto text = pf::readFileText("/proc/net/route");
    if (!text)
        return std::nullopt;
    std::istringstream file(*text);
    std::vector<Route> routes;
    std::string line;
    std::getline(file, line); // the header
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway, flags, refCount, use, metric, mask;
        // Lines with fewer than eight fields are skipped.
        if (!(fields >> interface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        routes.push_back({ interface, std::uint32_t(std::stoul(destination, nullptr, 16)), std::uint32_t(std::stoul(mask, nullptr, 16)),
            unsigned(std::stoul(flags, nullptr, 16)) });
    }
    return routes;
}

// An IPv6 default route through a running interface.
bool hasIPv6DefaultRoute(const Interfaces& interfaces)
{
    // A missing file reads as empty: no IPv6 default route.
    std::istringstream file(pf::readFileText("/proc/net/ipv6_route").value_or(""));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, interface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >> use >> flags >> interface))
            continue;
        unsigned f = unsigned(std::stoul(flags, nullptr, 16));
        // A default route has an all-zero destination with prefix length 0, and counts only when
        // up, not a reject route, off loopback and on a running interface.
        if (destination == std::string(32, '0') && prefix == "00" && interface != "lo" && (f & kRouteUp) && !(f & kRouteReject)
            && interfaces.running.count(interface))
            return true;
    }
    return false;
}

std::uint32_t flagsForIPv4(std::uint32_t address, const std::vector<Route>& routes, const Interfaces& interfaces, bool internet)
{
    using namespace ReachabilityFlag;
    if ((ntohl(address) >> 24) == 127 || (!internet && interfaces.ownAddresses.count(address)))
        return Reachable | IsLocalAddress | IsDirect;
    const Route* best = nullptr;
    for (const Route& r : routes) {
        if (!(r.flags & kRouteUp) || (r.flags & kRouteReject) || !interfaces.running.count(r.interface))
            continue;
        if (internet ? r.mask != 0 : (address & r.mask) != r.destination)
            continue;
        // Longest prefix wins by counting mask bits; on a tie the first route read stays.
        if (!best || std::popcount(r.mask) > std::popcount(best->mask))
            best = &r;
    }
    if (!best)
        return 0;
    std::uint32_t flags = Reachable;
    // No gateway: the destination is on the link itself.
    if (!(best->flags & kRouteGateway))
        flags |= IsDirect;
    if (isMobileInterface(best->interface))
        flags |= IsWWAN;
    return flags;
}



// A netlink socket told of every change of links, addresses and routes; -1 when none can be had.
int openChangeSocket(int extraType)
{
    // extraType adds SOCK_NONBLOCK for the snapshot's socket; the watcher's socket blocks and
    // waits in poll.
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | extraType, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Links, addresses and routes, for IPv4 and IPv6.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The routes and interfaces, read again only after the kernel announced a change of links,
// addresses or routes on a netlink socket of our own (or when no such socket can be had).
class NetworkSnapshot {
public:
    // The socket is opened before any read; when it cannot be, valid_ never becomes true and each
    // call rereads.
    NetworkSnapshot() : fd_(openChangeSocket(SOCK_NONBLOCK)) { }
    // Copies of the current routes (none when they cannot be read) and interfaces.
    std::pair<std::optional<std::vector<Route>>, Interfaces> current()
    {
        std::lock_guard lock(mutex_);
        // Subscribed before the first read, so no change between reading and asking goes unseen.
        if (!valid_ || changed()) {
            routes_ = readIPv4Routes();
            interfaces_ = readInterfaces();
            // Valid only with a change socket and readable routes; otherwise the next call reads
            // again.
            valid_ = fd_ >= 0 && routes_.has_value();
        }
        // Copies, so callers use them outside the lock.
        return { routes_, interfaces_ };
    }

private:
    // True when a message arrived since the last call, or when the socket cannot tell (a full
    // buffer drops messages: ENOBUFS).
    bool changed()
    {
        bool any = false;
        char buffer[8192];
        for (;;) {
            // Drains every waiting message; only their arrival matters, not their content.
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                any = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return any;
            // End of stream, ENOBUFS or any other error: assume a change.
            return true;
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    bool valid_ = false;
    std::optional<std::vector<Route>> routes_;
    Interfaces interfaces_;
};

NetworkSnapshot& snapshot()
{
    // Created once and never deleted, so it survives static destructors.
    static auto* s = new NetworkSnapshot;
    return *s;
}

} // namespace

std::shared_ptr<SystemReachabilityBackend> SystemReachabilityBackend::shared()
{
    static auto* backend = new std::shared_ptr<SystemReachabilityBackend>(std::make_shared<SystemReachabilityBackend>());
    return *backend;
}

std::optional<std::uint32_t> SystemReachabilityBackend::flagsForTarget(const ReachabilityTarget& target)
{
    // Unreadable routes give nothing rather than flags.
    auto [routes, interfaces] = snapshot().current();
    if (!routes)
        return std::nullopt;
    sockaddr_storage address = target.address;
    if (address.ss_family == AF_UNSPEC) {
        // A name: "localhost" and literals by their address, others by the default route.
        std::string host = target.hostName == "localhost" ? "127.0.0.1" : target.hostName;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1)
            address.ss_family = AF_INET;
        else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1)
            address.ss_family = AF_INET6;
    }
    if (address.ss_family == AF_INET) {
        std::uint32_t a = reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr;
        return flagsForIPv4(a, *routes, interfaces, a == 0);
    }
    // IPv6 loopback is local; other IPv6 addresses and unresolved names use the IPv4 default
    // route, and failing that an IPv6 default route gives just Reachable.
    if (address.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr))
        return ReachabilityFlag::Reachable | ReachabilityFlag::IsLocalAddress | ReachabilityFlag::IsDirect;
    std::uint32_t flags = flagsForIPv4(0, *routes, interfaces, true);
    if (!flags && hasIPv6DefaultRoute(interfaces))
        flags = ReachabilityFlag::Reachable;
    return flags;
}

std::uint64_t SystemReachabilityBackend::addChangeObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    // Ids count up from nextId_ and are not reused.
    observers_[nextId_] = std::move(observer);
    if (!watching_) {
        watching_ = true;
        // Started under the lock, so two first observers cannot start two watchers.
        startWatching();
    }
    return nextId_++;
}

void SystemReachabilityBackend::removeChangeObserver(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void SystemReachabilityBackend::notify()
{
    // Observers are copied under the lock and called without it, so one may add or remove
    // observers without deadlock.
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, observer] : observers_)
            observers.push_back(observer);
    }
    for (auto& observer : observers)
        observer();
}

void SystemReachabilityBackend::startWatching()
{
    int fd = openChangeSocket(0);
    if (fd < 0)
        return;
    // The backend lives as long as the process; so does the thread that watches for it.
    std::weak_ptr<SystemReachabilityBackend> weak = shared();
    std::thread([fd, weak] {
        SignalStack::ensureForCurrentThread();
        char buffer[8192];
        while (true) {
            pollfd p { fd, POLLIN, 0 };
            // A failed poll, such as one interrupted by a signal, just waits again.
            if (::poll(&p, 1, -1) < 0)
                continue;
            bool changed = false;
            // All waiting messages are drained, so a burst of changes gives one notification.
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                changed = true;
            if (!changed)
                continue;
            // The backend is held only for the notification.
            auto self = weak.lock();
            if (!self)
                break;
            self->notify();
        }
        ::close(fd);
    }).detach();
}

} // namespace pf
