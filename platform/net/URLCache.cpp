/*
 * Keeps cached responses in a list ordered by use plus a hash index from key to list position,
 * both guarded by mutex_, beside the static HTTP caching rules connections apply. A lookup moves
 * its entry to the front; a store drops any entry with the same key, pushes the new one to the
 * front and evicts from the back until usage_ fits the capacity. usage_ is the sum of the costs
 * costOf estimates, kept in step by removeLocked, the only way a single entry leaves. The shared
 * cache lives in a slot that is never destroyed and is swapped under its own mutex.
 */
#include "platform/net/URLCache.h"

#include "platform/net/HttpCookie.h"

#include "platform/foundation/Strings.h"

#include <algorithm>

namespace pf {

namespace {

struct CacheControl {
    bool noStore = false;
    bool noCache = false;
    std::optional<double> maxAge;
};

CacheControl cacheControl(const HttpHeaders& headers)
{
    CacheControl control;
    for (const auto& value : headers.values("Cache-Control")) {
        size_t start = 0;
        // "<=" lets the empty directive after a trailing comma be read; it matches no name.
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            // For example "max-age=60, no-cache" gives "max-age=60", then " no-cache", which the
            // trimming below turns into "no-cache".
            std::string directive = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            directive.erase(0, directive.find_first_not_of(" \t"));
            // An all-blank directive is already empty here, so npos + 1 wraps to 0 and the call
            // leaves it empty.
            directive.erase(directive.find_last_not_of(" \t") + 1);
            // Only the name is lowercased; the value after '=' keeps its case.
            std::string name = lowercaseASCII(directive.substr(0, directive.find('=')));
            if (name == "no-store")
                control.noStore = true;
            else if (name == "no-cache")
                control.noCache = true;
            else if (name == "max-age" && directive.find('=') != std::string::npos) {
                // "max-age=60" gives 60; "max-age=" or "max-age=abc" gives 0, stale at once; a
                // later max-age replaces an earlier one.
                std::string number = directive.substr(directive.find('=') + 1);
                // Digits only; a number too long to read is simply very long (as long as 15 nines).
                if (!number.empty() && std::all_of(number.begin(), number.end(), isASCIIDigit))
                    control.maxAge = number.size() > 15 ? 999999999999999.0 : double(integerValueOfString(number));
                else
                    control.maxAge = 0;
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    for (const auto& value : headers.values("Pragma"))
        if (lowercaseASCII(value).find("no-cache") != std::string::npos)
            control.noCache = true;
    return control;
}

std::optional<Date> headerDate(const HttpHeaders& headers, std::string_view name)
{
    auto value = headers.value(name);
    // A missing field or an unparseable date both give none.
    return value ? HttpCookie::parseCookieDate(*value) : std::nullopt;
}

// Statuses whose answers may be stored without explicit permission.
bool cacheableStatus(int status)
{
    return status == 200 || status == 203 || status == 300 || status == 301 || status == 410;
}

std::mutex sharedMutex;

std::shared_ptr<URLCache>& sharedSlot()
{
    // Allocated and never freed, so the shared cache survives static destruction; holders of the
    // old pointer keep that cache alive after a replacement.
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
    // Null is ignored, so sharedURLCache never hands out null.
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
    // The 256 bytes and two string objects per field stand for overhead beyond the raw bytes: a
    // 10-byte key, 1000-byte body and one field "ETag: x" cost 1266 + 5 + 2 * sizeof(std::string).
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
    // splice moves the node to the front without invalidating the iterators held in index_.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->cachedResponse;
}

void URLCache::storeCachedResponse_forRequest(const CachedURLResponse& cachedResponse, const URLRequest& request)
{
    std::string key = keyForRequest(request);
    // The cost is computed before locking so the header walk does not hold the mutex.
    size_t cost = costOf(key, cachedResponse);
    std::lock_guard lock(mutex_);
    // The old entry goes even when the new one is then refused.
    if (auto found = index_.find(key); found != index_.end())
        removeLocked(found->second);
    // With the default 4 MiB bound, any entry costing over 209715 bytes is refused.
    if (cachedResponse.storagePolicy() == CachedURLResponse::NotAllowed || cost > memoryCapacity_ / 20)
        return;
    entries_.push_front(Entry { key, cachedResponse, cost });
    index_[key] = entries_.begin();
    usage_ += cost;
    // The new entry sits at the front, so eviction reaches it last.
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
    // The index entry is erased before the node, because the key it is looked up by lives in that
    // node.
    index_.erase(entry->key);
    entries_.erase(entry);
}

void URLCache::evictLocked()
{
    // A capacity of 0 empties the cache.
    while (usage_ > memoryCapacity_ && !entries_.empty())
        removeLocked(std::prev(entries_.end()));
}

bool URLCache::mayStoreResponse(const URLRequest& request, const URLResponse& response)
{
    // A "no-store" in the request's own headers forbids storing as well as one in the response.
    return request.HTTPMethod() == "GET" && response.isHTTPResponse() && cacheableStatus(response.statusCode())
        && !cacheControl(request.allHTTPHeaderFields()).noStore && !cacheControl(response.headers()).noStore;
}

bool URLCache::isFresh(const URLResponse& response, Date now)
{
    const HttpHeaders& headers = response.headers();
    CacheControl control = cacheControl(headers);
    auto date = headerDate(headers, "Date");
    // Without a parseable Date, a response is never fresh.
    if (control.noCache || !date)
        return false;
    double lifetime = 0;
    if (control.maxAge) {
        lifetime = *control.maxAge;
    } else if (auto expires = headerDate(headers, "Expires")) {
        // An Expires at or before Date gives a lifetime of 0 or less, so the response is stale at
        // once.
        lifetime = expires->timeIntervalSince(*date);
    } else if (auto modified = headerDate(headers, "Last-Modified")) {
        // Last-Modified ten days before Date gives one day of freshness.
        lifetime = std::max(0.0, date->timeIntervalSince(*modified) / 10);
    }
    // The age is measured from the response's Date, not from when it was stored.
    return now.timeIntervalSince(*date) < lifetime;
}

bool URLCache::canRevalidate(const URLResponse& response)
{
    return response.headers().contains("ETag") || response.headers().contains("Last-Modified");
}

URLResponse URLCache::responseUpdatedBy304(const URLResponse& stored, const HttpHeaders& fresh)
{
    HttpHeaders headers = stored.headers();
    // Framing fields are kept from the stored response, so its stored body still matches its
    // length.
    for (const auto& [name, value] : fresh.fields())
        if (!HttpHeaders::namesEqual(name, "Content-Length") && !HttpHeaders::namesEqual(name, "Transfer-Encoding"))
            headers.set(name, value);
    // The stored status is kept, so a 304 never replaces a 200 in what callers see.
    return URLResponse::HTTPResponse(stored.url(), stored.statusCode(), std::move(headers), stored.HTTPVersion());
}

} // namespace pf
