/*
 * Keeps the process-wide tables of named adapter factories and custom event factories, guarded by
 * one mutex so that registering and looking up may happen on any thread. The adapter table starts
 * with the kit's two built-in adapters. adapterNamed treats an entry with an empty factory as
 * absent, and customEventNamed gives an empty factory for an unknown name.
 */
#include "bannerads/mediation/BRXMAdapterRegistry.h"

#include "bannerads/mediation/BRXMAdapterBanrixAds.h"
#include "bannerads/mediation/BRXMAdapterCustomEvents.h"

#include <map>
#include <mutex>

namespace {
struct Registry {
    std::mutex lock;
    std::map<std::string, BRXMAdapterRegistry::Entry> entries;
    std::map<std::string, BRXMAdapterRegistry::CustomEventFactory> customEvents;
};
Registry& registry()
{
    // The kit's own adapters (its network, custom events) are always linked in.
    static auto* r = new Registry { {},
        { { "BRXMAdapterCustomEvents", { [] { return std::make_shared<BRXMAdapterCustomEvents>(); }, true } },
            { BRXMAdapterBanrixAds::kName, { [] { return std::make_shared<BRXMAdapterBanrixAds>(); }, true } } },
        {} };
    return *r;
}
}

void BRXMAdapterRegistry::registerAdapter(const std::string& name, Factory factory, bool answersGetBannerWithSize)
{
    std::lock_guard guard(registry().lock);
    // operator[] overwrites an earlier entry of the same name, so the last registration wins.
    registry().entries[name] = Entry { std::move(factory), answersGetBannerWithSize };
}

void BRXMAdapterRegistry::unregisterAdapter(const std::string& name)
{
    std::lock_guard guard(registry().lock);
    registry().entries.erase(name);
}

std::optional<BRXMAdapterRegistry::Entry> BRXMAdapterRegistry::adapterNamed(const std::string& name)
{
    std::lock_guard guard(registry().lock);
    auto it = registry().entries.find(name);
    if (it == registry().entries.end() || !it->second.factory)
        return std::nullopt;
    return it->second;
}

void BRXMAdapterRegistry::registerCustomEvent(const std::string& name, CustomEventFactory factory)
{
    std::lock_guard guard(registry().lock);
    registry().customEvents[name] = std::move(factory);
}

void BRXMAdapterRegistry::unregisterCustomEvent(const std::string& name)
{
    std::lock_guard guard(registry().lock);
    registry().customEvents.erase(name);
}

BRXMAdapterRegistry::CustomEventFactory BRXMAdapterRegistry::customEventNamed(const std::string& name)
{
    std::lock_guard guard(registry().lock);
    auto it = registry().customEvents.find(name);
    // Returns a copy of the factory, so the caller may use it after the lock is released even if
    // the name is unregistered meanwhile.
    return it == registry().customEvents.end() ? nullptr : it->second;
}
