/*
 * Keeps a network type updated from reachability callbacks for the configured probe host,
 * delivered on the main run loop. The shared checker starts on first use and is never destroyed.
 * stop unschedules and clears the callback, which captures this, before dropping the reachability
 * object.
 */
#include "bannerads/BRXNetworkChecker.h"

#include "bannerads/BRXSettings.h"
#include "platform/foundation/RunLoop.h"

BRXNetworkChecker& BRXNetworkChecker::sharedChecker()
{
    static BRXNetworkChecker* shared = [] {
        auto* checker = new BRXNetworkChecker; // lives for the process
        checker->startNetworkChecking();
        return checker;
    }();
    return *shared;
}

BRXNetworkChecker::~BRXNetworkChecker() { stopNetworkChecking(); }

void BRXNetworkChecker::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return;
    if (enabled)
        startNetworkChecking();
    else
        stopNetworkChecking();
}

void BRXNetworkChecker::startNetworkChecking()
{
    // Reset even when checking is already on, so a repeated start leaves the type 0 until the next
    // callback.
    networkType_ = 0;
    if (reachability_)
        return;
    std::string host = BRXSettings::reachabilityHost();
    // Only a single colon counts as a port separator: "host:8080" becomes "host", while text with
    // several colons is kept whole.
    if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon)
        host.resize(colon); // a probe host's port says nothing about reachability
    auto reachability = pf::NetworkReachability::reachabilityWithName(host);
    if (!reachability)
        return;
    reachability->setCallback([this](pf::NetworkReachability&, std::uint32_t flags) { setNetworkTypeFromFlags(flags); });
    reachability->scheduleWithRunLoop(pf::RunLoop::main(), pf::kRunLoopCommonModes);
    reachability_ = std::move(reachability);
}

void BRXNetworkChecker::stopNetworkChecking()
{
    if (reachability_) {
        reachability_->unscheduleFromRunLoop(pf::RunLoop::main(), pf::kRunLoopCommonModes);
        reachability_->setCallback({});
        reachability_.reset();
    }
    networkType_ = 0;
}

void BRXNetworkChecker::setNetworkTypeFromFlags(std::uint32_t flags)
{
    // Counted on every callback, even one that leaves the type unchanged.
    ++changeCount_;
    if (flags & pf::ReachabilityFlag::Reachable)
        networkType_ = (flags & pf::ReachabilityFlag::IsWWAN) ? 3 : 2;
    else
        networkType_ = 1;
}

std::optional<std::string> BRXNetworkChecker::networkTypeString() const
{
    switch (networkType_) {
    case 2: return "wi";
    case 3: return "ed";
    default: return std::nullopt;
    }
}
