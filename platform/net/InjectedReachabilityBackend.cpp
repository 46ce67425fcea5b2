/*
 * Holds reachability flags that a test sets, as one default plus overrides by target key, all
 * under one mutex, and calls every registered observer after each change. Observers are called on
 * the thread that made the change, after the lock is released.
 */
#include "platform/net/InjectedReachabilityBackend.h"

#include <vector>

namespace pf {

void InjectedReachabilityBackend::setFlags(std::optional<std::uint32_t> flags)
{
    {
        std::lock_guard lock(mutex_);
        flags_ = flags;
    }
    notify();
}

void InjectedReachabilityBackend::setFlagsForKey(const std::string& key, std::optional<std::uint32_t> flags)
{
    {
        std::lock_guard lock(mutex_);
        perKey_[key] = flags;
    }
    notify();
}

std::optional<std::uint32_t> InjectedReachabilityBackend::flagsForTarget(const ReachabilityTarget& target)
{
    std::lock_guard lock(mutex_);
    auto it = perKey_.find(target.key());
    // A key that has an entry wins even when its entry is nullopt, so one target can be made
    // unreadable while the default stays readable.
    return it != perKey_.end() ? it->second : flags_;
}

std::uint64_t InjectedReachabilityBackend::addChangeObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    observers_[nextId_] = std::move(observer);
    // Ids start at 1 and only grow, so a removed id is not handed out again.
    return nextId_++;
}

void InjectedReachabilityBackend::removeChangeObserver(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

size_t InjectedReachabilityBackend::observerCount() const
{
    std::lock_guard lock(mutex_);
    return observers_.size();
}

void InjectedReachabilityBackend::notify()
{
    // Observers are copied under the lock and called after it is released, so an observer may call
    // flagsForTarget or remove itself without blocking on mutex_.
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, observer] : observers_)
            observers.push_back(observer);
    }
    for (auto& observer : observers)
        observer();
}

} // namespace pf
