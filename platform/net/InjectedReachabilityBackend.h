#pragma once

#include "platform/net/ReachabilityBackend.h"

#include <map>
#include <mutex>

namespace pf {

// Reachability as a test sets it: flags for every target, or for one target by its key, or
// unreadable. Each change tells the observers at once, on the calling thread.
class InjectedReachabilityBackend : public ReachabilityBackend {
public:
    void setFlags(std::optional<std::uint32_t> flags);
    void setFlagsForKey(const std::string& key, std::optional<std::uint32_t> flags);

    std::optional<std::uint32_t> flagsForTarget(const ReachabilityTarget& target) override;
    std::uint64_t addChangeObserver(std::function<void()> observer) override;
    void removeChangeObserver(std::uint64_t id) override;
    size_t observerCount() const;

private:
    void notify();

    mutable std::mutex mutex_;
    std::optional<std::uint32_t> flags_ = ReachabilityFlag::Reachable;
    std::map<std::string, std::optional<std::uint32_t>> perKey_;
    std::map<std::uint64_t, std::function<void()>> observers_;
    std::uint64_t nextId_ = 1;
};

} // namespace pf
