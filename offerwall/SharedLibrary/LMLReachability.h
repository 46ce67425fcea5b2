#pragma once

#include "platform/net/NetworkReachability.h"

#include <cstdint>
#include <memory>
#include <string>

struct sockaddr;

// The kit's reachability probe: a platform reachability target whose changes are posted as
// "LMLReachabilityChangedNotificationPrivate" (object: this probe) on the main run loop.
class LMLReachability {
public:
    static constexpr const char* kChangedNotificationPrivate = "LMLReachabilityChangedNotificationPrivate";
    enum Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    // Null when the platform cannot make the target (an empty name, an unknown address family).
    static std::shared_ptr<LMLReachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<LMLReachability> reachabilityWithAddress(const sockaddr* address);
    // The all-zero IPv4 address: any route out.
    static std::shared_ptr<LMLReachability> reachabilityForInternetConnection();
    // 169.254.0.0, answering for the local Wi-Fi link only.
    static std::shared_ptr<LMLReachability> reachabilityForLocalWiFi();

    ~LMLReachability();
    LMLReachability(const LMLReachability&) = delete;
    LMLReachability& operator=(const LMLReachability&) = delete;

    // Watches for changes on the main run loop, whichever thread asks (a worker's loop may never
    // run). True when scheduled.
    bool startNotifier();
    void stopNotifier();
    Status currentReachabilityStatus() const;
    bool connectionRequired() const;
    bool localWiFiRef() const { return localWiFi_; }

    static Status localWiFiStatusForFlags(std::uint32_t flags);
    static Status LMLNetworkStatusForFlags(std::uint32_t flags);

private:
    explicit LMLReachability(std::shared_ptr<pf::NetworkReachability> target, bool localWiFi = false);
    static std::shared_ptr<LMLReachability> make(std::shared_ptr<pf::NetworkReachability> target, bool localWiFi = false);

    std::shared_ptr<pf::NetworkReachability> reachabilityRef_;
    bool localWiFi_;
    bool scheduled_ = false;
};
