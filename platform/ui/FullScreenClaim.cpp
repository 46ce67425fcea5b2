#include "platform/ui/FullScreenClaim.h"

#include "platform/ui/View.h"

#include <algorithm>
#include <vector>

namespace pf {

namespace {

// Every claim object alive, oldest first (in force or not).
std::vector<const FullScreenClaim*>& claims()
{
    static std::vector<const FullScreenClaim*> all;
    return all;
}

} // namespace

std::shared_ptr<FullScreenClaim> FullScreenClaim::claim(const std::string& owner, const std::shared_ptr<View>& shown)
{
    if (owner.empty() || !shown || isHeldByOtherThan(owner))
        return nullptr;
    return std::shared_ptr<FullScreenClaim>(new FullScreenClaim(owner, shown));
}

bool FullScreenClaim::isHeld() { return count() > 0; }

bool FullScreenClaim::isHeldByOtherThan(std::string_view owner)
{
    const auto& all = claims();
    return std::any_of(all.begin(), all.end(), [owner](const FullScreenClaim* claim) { return claim->owner() != owner && claim->isInForce(); });
}

int FullScreenClaim::count()
{
    const auto& all = claims();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const FullScreenClaim* claim) { return claim->isInForce(); }));
}

FullScreenClaim::FullScreenClaim(std::string owner, std::weak_ptr<View> shown) : owner_(std::move(owner)), shown_(std::move(shown))
{
    claims().push_back(this);
}

FullScreenClaim::~FullScreenClaim()
{
    auto& all = claims();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool FullScreenClaim::isInForce() const
{
    auto view = shown_.lock();
    return view && view->window() != nullptr;
}

} // namespace pf
