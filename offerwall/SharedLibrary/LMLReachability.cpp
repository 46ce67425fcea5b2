/*
 * Wraps a platform reachability target and turns its flags into a three-way Status. Once
 * startNotifier schedules the target on the main run loop, each change posts a notification with
 * this probe as its object. The factories return null when the platform gives no target. The local
 * Wi-Fi factory also switches status reading to the direct-link test.
 */
#include "offerwall/SharedLibrary/LMLReachability.h"

#include "platform/foundation/NotificationCenter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace flags = pf::ReachabilityFlag;

std::shared_ptr<LMLReachability> LMLReachability::make(std::shared_ptr<pf::NetworkReachability> target, bool localWiFi)
{
    if (!target)
        return nullptr;
    // The constructor is private, so make_shared cannot reach it. Every factory comes through here
    // and gets null for a null target.
    return std::shared_ptr<LMLReachability>(new LMLReachability(std::move(target), localWiFi));
}

LMLReachability::LMLReachability(std::shared_ptr<pf::NetworkReachability> target, bool localWiFi)
    : reachabilityRef_(std::move(target)), localWiFi_(localWiFi)
{
}

LMLReachability::~LMLReachability() { stopNotifier(); }

std::shared_ptr<LMLReachability> LMLReachability::reachabilityWithHostName(const std::string& hostName)
{
    return make(pf::NetworkReachability::reachabilityWithName(hostName));
}

std::shared_ptr<LMLReachability> LMLReachability::reachabilityWithAddress(const sockaddr* address)
{
    return make(pf::NetworkReachability::reachabilityWithAddress(address));
}

std::shared_ptr<LMLReachability> LMLReachability::reachabilityForInternetConnection()
{
    sockaddr_in zero {};
    zero.sin_family = AF_INET;
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

std::shared_ptr<LMLReachability> LMLReachability::reachabilityForLocalWiFi()
{
    sockaddr_in linkLocal {};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000); // 169.254.0.0
    return make(pf::NetworkReachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&linkLocal)), true);
}

bool LMLReachability::startNotifier()
{
    if (scheduled_)
        return true;
    // The callback holds a raw this, which stopNotifier (also run by the destructor) clears while
    // scheduled. It is installed before scheduling, so no change can arrive without it.
    reachabilityRef_->setCallback([this](pf::NetworkReachability&, std::uint32_t) {
        pf::NotificationCenter::defaultCenter().postNotificationName_object(kChangedNotificationPrivate, this);
    });
    scheduled_ = reachabilityRef_->scheduleWithRunLoop(pf::RunLoop::main(), pf::kDefaultRunLoopMode);
    return scheduled_;
}

void LMLReachability::stopNotifier()
{
    if (!scheduled_)
        return;
    reachabilityRef_->unscheduleFromRunLoop(pf::RunLoop::main(), pf::kDefaultRunLoopMode);
    reachabilityRef_->setCallback({});
    scheduled_ = false;
}

LMLReachability::Status LMLReachability::localWiFiStatusForFlags(std::uint32_t f)
{
    return (f & flags::Reachable) && (f & flags::IsDirect) ? ReachableViaWiFi : NotReachable;
}

LMLReachability::Status LMLReachability::LMLNetworkStatusForFlags(std::uint32_t f)
{
    // Checked in order: not reachable wins, then cellular, then a link needing no connection.
    // Reachable with ConnectionRequired and ConnectionOnTraffic still counts as Wi-Fi, but adding
    // InterventionRequired makes it NotReachable.
    if (!(f & flags::Reachable))
        return NotReachable;
    if (f & flags::IsWWAN)
        return ReachableViaWWAN;
    if (!(f & flags::ConnectionRequired))
        return ReachableViaWiFi;
    if ((f & (flags::ConnectionOnTraffic | flags::ConnectionOnDemand)) && !(f & flags::InterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

LMLReachability::Status LMLReachability::currentReachabilityStatus() const
{
    std::uint32_t f = 0;
    // A failed flag read counts as NotReachable here, and as false in connectionRequired.
    if (!reachabilityRef_->getFlags(f))
        return NotReachable;
    return localWiFi_ ? localWiFiStatusForFlags(f) : LMLNetworkStatusForFlags(f);
}

bool LMLReachability::connectionRequired() const
{
    std::uint32_t f = 0;
    return reachabilityRef_->getFlags(f) && (f & flags::ConnectionRequired);
}
