#include "bannerads/mediation/BRXMAdapterRegistry.h"

#include <map>
#include <mutex>

namespace {
struct Registry {
    std::mutex lock;
    std::map<std::string, BRXMAdapterRegistry::Entry> entries;
};
Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}
}

void BRXMAdapterRegistry::registerAdapter(const std::string& name, Factory factory, bool answersGetBannerWithSize)
{
    std::lock_guard guard(registry().lock);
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
