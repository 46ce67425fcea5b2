#include "platform/net/URLCache.h"

namespace pf {

namespace {

std::mutex sharedMutex;

std::shared_ptr<URLCache>& sharedSlot()
{
    static auto* cache = new std::shared_ptr<URLCache>(std::make_shared<URLCache>(URLCache::kDefaultMemoryCapacity));
    return *cache;
}

} // namespace

std::shared_ptr<URLCache> URLCache::sharedURLCache()
{
    std::lock_guard lock(sharedMutex);
    return sharedSlot();
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache)
{
    if (!cache)
        return;
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(cache);
}

URLCache::URLCache(size_t memoryCapacity, size_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity)
    , diskCapacity_(diskCapacity)
    , diskPath_(std::move(diskPath))
{
}

std::string URLCache::keyForRequest(const URLRequest& request)
{
    std::string text = request.url().absoluteString();
    return text.substr(0, text.find('#'));
}

size_t URLCache::costOf(const std::string& key, const CachedURLResponse& cachedResponse)
{
    size_t cost = key.size() + cachedResponse.data().size() + 256;
    for (const auto& [name, value] : cachedResponse.response().headers().fields())
        cost += name.size() + value.size() + 2 * sizeof(std::string);
    return cost;
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest& request)
{
    std::lock_guard lock(mutex_);
    auto found = index_.find(keyForRequest(request));
    if (found == index_.end())
        return std::nullopt;
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->cachedResponse;
}

void URLCache::storeCachedResponse_forRequest(const CachedURLResponse& cachedResponse, const URLRequest& request)
{
    std::string key = keyForRequest(request);
    size_t cost = costOf(key, cachedResponse);
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(key); found != index_.end())
        removeLocked(found->second);
    if (cachedResponse.storagePolicy() == CachedURLResponse::NotAllowed || cost > memoryCapacity_ / 20)
        return;
    entries_.push_front(Entry { key, cachedResponse, cost });
    index_[key] = entries_.begin();
    usage_ += cost;
    evictLocked();
}

void URLCache::removeCachedResponseForRequest(const URLRequest& request)
{
    std::lock_guard lock(mutex_);
    if (auto found = index_.find(keyForRequest(request)); found != index_.end())
        removeLocked(found->second);
}

void URLCache::removeAllCachedResponses()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    usage_ = 0;
}

size_t URLCache::memoryCapacity() const
{
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

void URLCache::setMemoryCapacity(size_t bytes)
{
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
    evictLocked();
}

size_t URLCache::currentMemoryUsage() const
{
    std::lock_guard lock(mutex_);
    return usage_;
}

size_t URLCache::maximumEntrySize() const
{
    std::lock_guard lock(mutex_);
    return memoryCapacity_ / 20;
}

void URLCache::removeLocked(Entries::iterator entry)
{
    usage_ -= entry->cost;
    index_.erase(entry->key);
    entries_.erase(entry);
}

void URLCache::evictLocked()
{
    while (usage_ > memoryCapacity_ && !entries_.empty())
        removeLocked(std::prev(entries_.end()));
}

} // namespace pf
