#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace pf {

// Reachability flags, as the system reports them for a target.
namespace ReachabilityFlag {
inline constexpr std::uint32_t TransientConnection = 0x1;
inline constexpr std::uint32_t Reachable = 0x2;
inline constexpr std::uint32_t ConnectionRequired = 0x4;
inline constexpr std::uint32_t ConnectionOnTraffic = 0x8;
inline constexpr std::uint32_t InterventionRequired = 0x10;
inline constexpr std::uint32_t ConnectionOnDemand = 0x20;
inline constexpr std::uint32_t IsLocalAddress = 0x10000;
inline constexpr std::uint32_t IsDirect = 0x20000;
inline constexpr std::uint32_t IsWWAN = 0x40000;
} // namespace ReachabilityFlag

// What reachability is asked about: a host name, or an address (IPv4 or IPv6, port ignored).
struct ReachabilityTarget {
    std::string hostName;           // set for a name target
    sockaddr_storage address {};    // ss_family AF_UNSPEC for a name target
    // The host name, or the address as text ("0.0.0.0", "169.254.0.0", "::1").
    std::string key() const;
};

// Where reachability flags come from: the machine's routes and interfaces, or a test's choice.
class ReachabilityBackend {
public:
    virtual ~ReachabilityBackend() = default;
    // The flags for a target now; nothing when they cannot be read.
    virtual std::optional<std::uint32_t> flagsForTarget(const ReachabilityTarget& target) = 0;
    // Called (on any thread) whenever the flags of any target may have changed.
    virtual std::uint64_t addChangeObserver(std::function<void()> observer) = 0;
    virtual void removeChangeObserver(std::uint64_t id) = 0;
};

} // namespace pf
