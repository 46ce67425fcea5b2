#pragma once

#include "platform/net/NetworkReachability.h"

#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>

// The name of the notification posted when a watched target's reachability changes; its object is
// the Reachability that changed.
inline const std::string kNetworkReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

// How a target can be reached.
enum NetworkStatus : int {
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2,
};

// One reachability target of the platform (a host name, an IPv4 address, the internet, or the
// link-local Wi-Fi network), its flags read as a three-valued network status, and change
// notifications while its notifier runs.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    // Each answers a new object, or nothing when the platform cannot make the target.
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr_in* hostAddress);
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    // "a.b.c.d" of an IPv4 address in network byte order, most significant byte first.
    static std::string makeAddressKey(in_addr_t address);
    // Fields are never reached by key-value access.
    static bool accessInstanceVariablesDirectly() { return false; }

    // Takes ownership of the target.
    explicit Reachability(std::shared_ptr<pf::NetworkReachability> reachabilityRef);
    // Stops the notifier, releases the target and clears the key.
    ~Reachability();

    // Watches the target on the current thread's run loop in the default mode and posts
    // kNetworkReachabilityChangedNotification on each change. False when that cannot be set up.
    bool startNotifier();
    void stopNotifier();

    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    // The target's flags; 0 when they cannot be read.
    std::uint32_t reachabilityFlags() const;
    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;

    const std::string& key() const { return key_; }
    void setKey(const std::string& key) { key_ = key; }
    // Two objects are equal when their keys are.
    bool isEqual(const Reachability& other) const { return key_ == other.key_; }
    const std::shared_ptr<pf::NetworkReachability>& reachabilityRef() const { return reachabilityRef_; }

    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

private:
    static std::shared_ptr<Reachability> withAddressAndKey(std::uint32_t networkOrderAddress, const std::string& key);

    std::shared_ptr<pf::NetworkReachability> reachabilityRef_;
    std::string key_;
};
