/*
 * Keeps one banner request handler per content size identifier in a process-wide manager. The
 * manager is built on first use and can be destroyed by `resetSharedInstance`, after which the
 * next call builds an empty one. Handlers are stored and looked up by the identifier string each
 * handler reports, so adding a second handler for the same identifier replaces the first.
 */
#include "offerwall/ads/LMADGlobalBannerManager.h"

#include "offerwall/ads/LMADBannerRequestHandler.h"

namespace {

std::unique_ptr<LMADGlobalBannerManager>& instance()
{
    // The manager is held in a `unique_ptr` rather than as a plain static, so it can be destroyed
    // and rebuilt.
    static std::unique_ptr<LMADGlobalBannerManager> manager;
    return manager;
}

} // namespace

LMADGlobalBannerManager& LMADGlobalBannerManager::sharedGlobalRequestManager()
{
    if (!instance())
        instance() = std::make_unique<LMADGlobalBannerManager>();
    return *instance();
}

void LMADGlobalBannerManager::resetSharedInstance()
{
    instance().reset();
}

std::shared_ptr<LMADBannerRequestHandler> LMADGlobalBannerManager::requestForContentSizeIdentifier(const std::string& identifier) const
{
    auto found = requests_.find(identifier);
    return found == requests_.end() ? nullptr : found->second;
}

bool LMADGlobalBannerManager::hasRequestForContentSizeIdentifier(const std::string& identifier) const
{
    return requests_.count(identifier) != 0;
}

bool LMADGlobalBannerManager::hasRequest(const std::shared_ptr<LMADBannerRequestHandler>& handler) const
{
    // Only the identifier is compared, so this is `true` even when a different handler is stored
    // under it.
    return handler && hasRequestForContentSizeIdentifier(handler->contentSizeIdentifier());
}

void LMADGlobalBannerManager::addRequest(const std::shared_ptr<LMADBannerRequestHandler>& handler)
{
    if (handler)
        requests_[handler->contentSizeIdentifier()] = handler;
}

void LMADGlobalBannerManager::removeRequest(const std::shared_ptr<LMADBannerRequestHandler>& handler)
{
    // Whatever handler is stored under this handler's identifier is removed, even if it is another
    // one.
    if (handler)
        removeRequestForContentSizeIdentifier(handler->contentSizeIdentifier());
}

void LMADGlobalBannerManager::removeRequestForContentSizeIdentifier(const std::string& identifier)
{
    requests_.erase(identifier);
}

std::vector<std::string> LMADGlobalBannerManager::allContentSizeIdentifiers() const
{
    std::vector<std::string> keys;
    // `std::map` keeps keys sorted, so identifiers come out in string order, and `allRequests`
    // returns the handlers in the same order.
    for (const auto& [key, handler] : requests_)
        keys.push_back(key);
    return keys;
}

std::vector<std::shared_ptr<LMADBannerRequestHandler>> LMADGlobalBannerManager::allRequests() const
{
    std::vector<std::shared_ptr<LMADBannerRequestHandler>> all;
    for (const auto& [key, handler] : requests_)
        all.push_back(handler);
    return all;
}
