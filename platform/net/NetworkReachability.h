#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/net/ReachabilityBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {

// One reachability target (a host name or an address) whose flags can be read at any time, and
// which calls its callback on a run loop whenever its flags change while scheduled there.
class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
public:
    using Callback = std::function<void(NetworkReachability& target, std::uint32_t flags)>;

    // Nothing for an empty name or an address that is not IPv4 or IPv6.
    static std::shared_ptr<NetworkReachability> reachabilityWithName(const std::string& hostName);
    static std::shared_ptr<NetworkReachability> reachabilityWithAddress(const sockaddr* address);
    ~NetworkReachability();

    // False (flags untouched) when they cannot be read.
    bool getFlags(std::uint32_t& flags) const;
    const ReachabilityTarget& target() const { return target_; }

    // An empty callback removes it. Always succeeds.
    bool setCallback(Callback callback);
    // Watches for changes; the callback runs on that loop in that mode. One loop at a time.
    bool scheduleWithRunLoop(RunLoop& loop, const std::string& mode);
    bool unscheduleFromRunLoop(RunLoop& loop, const std::string& mode);

    // Where every target's flags come from (the machine's tables by default; tests inject theirs).
    static void setBackend(std::shared_ptr<ReachabilityBackend> backend);
    static std::shared_ptr<ReachabilityBackend> backend();

    explicit NetworkReachability(ReachabilityTarget target);
    NetworkReachability(const NetworkReachability&) = delete;
    NetworkReachability& operator=(const NetworkReachability&) = delete;

private:
    void checkForChange();
    void unschedule();

    ReachabilityTarget target_;
    std::shared_ptr<ReachabilityBackend> backend_;
    Callback callback_;
    std::shared_ptr<RunLoop> loopHandle_; // keeps performs safe once the loop's thread has ended
    RunLoop* loop_ = nullptr;
    std::string mode_;
    std::uint64_t observerId_ = 0;
    std::optional<std::uint32_t> lastFlags_;
};

} // namespace pf
