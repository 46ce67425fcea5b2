/*
 * Wraps one platform reachability target and a string key, and reads the target's flag word as
 * NotReachable, WWAN or WiFi. Each factory makes the target, then sets the key: the host name, the
 * dotted address, or a fixed key for the internet and local Wi-Fi targets. startNotifier installs
 * a callback that holds only a weak reference and schedules the target on the current run loop;
 * stopNotifier, also called by the destructor, unschedules it. The status queries read fresh flags
 * on every call.
 */
#include "net/http/Reachability.h"

#include "platform/foundation/NotificationCenter.h"

#include <arpa/inet.h>

using pf::ReachabilityFlag::ConnectionOnDemand;
using pf::ReachabilityFlag::ConnectionOnTraffic;
using pf::ReachabilityFlag::ConnectionRequired;
using pf::ReachabilityFlag::InterventionRequired;
using pf::ReachabilityFlag::IsDirect;
using pf::ReachabilityFlag::IsLocalAddress;
using pf::ReachabilityFlag::IsWWAN;
using pf::ReachabilityFlag::Reachable;
using pf::ReachabilityFlag::TransientConnection;

namespace {
const char* kInternetConnectionKey = "InternetConnection";
const char* kLocalWiFiConnectionKey = "LocalWiFiConnection";
} // namespace

Reachability::Reachability(std::shared_ptr<pf::NetworkReachability> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef))
{
}

Reachability::~Reachability()
{
    stopNotifier();
    reachabilityRef_.reset();
    key_.clear();
}

std::string Reachability::makeAddressKey(in_addr_t address)
{
    std::uint32_t host = ntohl(address);
    return std::to_string((host >> 24) & 0xff) + "." + std::to_string((host >> 16) & 0xff) + "." + std::to_string((host >> 8) & 0xff) + "."
        + std::to_string(host & 0xff);
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName)
{
    auto target = pf::NetworkReachability::reachabilityWithName(hostName);
    if (!target)
        return nullptr;
    auto reachability = std::make_shared<Reachability>(target);
    reachability->setKey(hostName);
    return reachability;
}

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in* hostAddress)
{
    auto target = pf::NetworkReachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(hostAddress));
    if (!target)
        return nullptr;
    auto reachability = std::make_shared<Reachability>(target);
    reachability->setKey(makeAddressKey(hostAddress->sin_addr.s_addr));
    return reachability;
}

std::shared_ptr<Reachability> Reachability::withAddressAndKey(std::uint32_t networkOrderAddress, const std::string& key)
{
    // Zero-filled so the port and padding are 0; only the family and address are set.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkOrderAddress;
    auto reachability = reachabilityWithAddress(&address);
    // Replaces the dotted key that reachabilityWithAddress set. networkStatusForFlags recognises
    // the local Wi-Fi target only by this key, and isEqual compares keys.
    if (reachability)
        reachability->setKey(key);
    return reachability;
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection()
{
    return withAddressAndKey(htonl(INADDR_ANY), kInternetConnectionKey);
}

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi()
{
    return withAddressAndKey(htonl(0xA9FE0000), kLocalWiFiConnectionKey); // 169.254.0.0
}

bool Reachability::startNotifier()
{
    if (!reachabilityRef_)
        return false;
    // The callback's context is this object, not retained: once it is gone nothing is posted.
    std::weak_ptr<Reachability> weak = weak_from_this();
    // weak_from_this is empty unless the object is owned by a shared_ptr, as the factories
    // arrange; with an empty weak pointer the callback posts nothing.
    if (!reachabilityRef_->setCallback([weak](pf::NetworkReachability&, std::uint32_t) {
            if (auto self = weak.lock())
                pf::NotificationCenter::defaultCenter().postNotificationName_object(kNetworkReachabilityChangedNotification, self.get());
        }))
        return false;
    // The callback is already installed when scheduling fails; the result only reports the
    // scheduling.
    return reachabilityRef_->scheduleWithRunLoop(pf::RunLoop::current(), pf::kDefaultRunLoopMode);
}

void Reachability::stopNotifier()
{
    // Unschedules from the calling thread's run loop, so it matches startNotifier only when called
    // on the same thread.
    if (reachabilityRef_)
        reachabilityRef_->unscheduleFromRunLoop(pf::RunLoop::current(), pf::kDefaultRunLoopMode);
}

std::uint32_t Reachability::reachabilityFlags() const
{
    std::uint32_t flags = 0;
    // A failed read gives 0, which means not reachable and no connection required.
    if (reachabilityRef_ && reachabilityRef_->getFlags(flags))
        return flags;
    return 0;
}

NetworkStatus Reachability::networkStatusForFlags(std::uint32_t flags) const
{
    if (!(flags & Reachable))
        return NotReachable;
    // The link-local target counts only a direct route. For it, Reachable alone gives
    // NotReachable, and Reachable|IsDirect gives ReachableViaWiFi.
    if (key_ == kLocalWiFiConnectionKey)
        return (flags & IsDirect) ? ReachableViaWiFi : NotReachable;
    // Checked before the remaining bits, so any flag word with IsWWAN and Reachable is WWAN.
    if (flags & IsWWAN)
        return ReachableViaWWAN;
    // Only the connection bits remain. Reachable|IsDirect leaves 0, which gives WiFi.
    // Reachable|TransientConnection|ConnectionRequired gives NotReachable.
    // Reachable|ConnectionRequired gives WiFi. Reachable|ConnectionOnTraffic alone falls through
    // to NotReachable.
    std::uint32_t rest = flags & ~(Reachable | IsLocalAddress | IsDirect);
    if (rest == (TransientConnection | ConnectionRequired))
        return NotReachable;
    if ((rest & TransientConnection) || rest == 0)
        return ReachableViaWiFi;
    if (rest & ConnectionRequired)
        return ReachableViaWiFi;
    return NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const
{
    std::uint32_t flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags))
        return NotReachable;
    return networkStatusForFlags(flags);
}

bool Reachability::isConnectionRequired() const
{
    return reachabilityFlags() & ConnectionRequired;
}

bool Reachability::isConnectionOnDemand() const
{
    std::uint32_t flags = reachabilityFlags();
    // On-demand counts only while a connection is still required. ConnectionOnTraffic without
    // ConnectionRequired gives false.
    return (flags & ConnectionRequired) && (flags & (ConnectionOnTraffic | ConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const
{
    std::uint32_t flags = reachabilityFlags();
    return (flags & ConnectionRequired) && (flags & InterventionRequired);
}
