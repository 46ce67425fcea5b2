#include "platform/ui/FullScreenClaim.h"

#include <algorithm>
#include <vector>

namespace pf {

namespace {

// The claims held now, oldest first.
std::vector<const FullScreenClaim*>& held()
{
    static std::vector<const FullScreenClaim*> claims;
    return claims;
}

} // namespace

std::shared_ptr<FullScreenClaim> FullScreenClaim::claim(const std::string& owner)
{
    if (owner.empty() || isHeldByOtherThan(owner))
        return nullptr;
    return std::shared_ptr<FullScreenClaim>(new FullScreenClaim(owner));
}

bool FullScreenClaim::isHeld() { return !held().empty(); }

bool FullScreenClaim::isHeldByOtherThan(std::string_view owner)
{
    const auto& claims = held();
    return std::any_of(claims.begin(), claims.end(), [owner](const FullScreenClaim* claim) { return claim->owner() != owner; });
}

int FullScreenClaim::count() { return static_cast<int>(held().size()); }

FullScreenClaim::FullScreenClaim(std::string owner) : owner_(std::move(owner)) { held().push_back(this); }

FullScreenClaim::~FullScreenClaim()
{
    auto& claims = held();
    claims.erase(std::remove(claims.begin(), claims.end(), this), claims.end());
}

} // namespace pf
