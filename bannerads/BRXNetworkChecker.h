#pragma once

#include "platform/net/NetworkReachability.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Follows the network's reachability (of the kit's reachability probe host) on the main run loop:
// 0 not yet known, 1 not reachable, 2 Wi-Fi, 3 cellular.
class BRXNetworkChecker {
public:
    static BRXNetworkChecker& sharedChecker();
    BRXNetworkChecker() = default;
    ~BRXNetworkChecker();
    BRXNetworkChecker(const BRXNetworkChecker&) = delete;
    BRXNetworkChecker& operator=(const BRXNetworkChecker&) = delete;

    bool isEnabled() const { return reachability_ != nullptr; }
    void setEnabled(bool enabled);
    // A host that cannot be watched (none configured) leaves checking off and the type 0.
    void startNetworkChecking();
    void stopNetworkChecking();
    void setNetworkTypeFromFlags(std::uint32_t flags);
    // "wi" on Wi-Fi, "ed" on the cellular network, none otherwise.
    std::optional<std::string> networkTypeString() const;
    int networkType() const { return networkType_; }
    unsigned changeCount() const { return changeCount_; }

private:
    std::shared_ptr<pf::NetworkReachability> reachability_;
    int networkType_ = 0;
    unsigned changeCount_ = 0;
};
