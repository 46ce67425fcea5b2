#pragma once

#include "platform/foundation/Date.h"
#include "platform/net/CachedURLResponse.h"
#include "platform/net/URLRequest.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace pf {

// Responses kept for reuse by URL, in memory only and bounded in bytes: when an entry would pass
// the bound, the entries used longest ago go first. An entry larger than a twentieth of the bound
// is not kept, so one big body cannot empty the cache. Entries are keyed by the request's URL
// without its fragment. Safe on any thread.
class URLCache {
public:
    static constexpr size_t kDefaultMemoryCapacity = 4 * 1024 * 1024;

    // The cache URL connections use unless replaced: kDefaultMemoryCapacity bytes.
    static std::shared_ptr<URLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<URLCache> cache);

    // The disk capacity and path are kept for callers that read them; nothing goes to disk.
    explicit URLCache(size_t memoryCapacity, size_t diskCapacity = 0, std::string diskPath = {});
    static std::shared_ptr<URLCache> initWithMemoryCapacity_diskCapacity_diskPath(size_t memoryCapacity, size_t diskCapacity, std::string diskPath)
    {
        return std::make_shared<URLCache>(memoryCapacity, diskCapacity, std::move(diskPath));
    }

    // The entry for the request's URL (it becomes the most recently used), or none.
    std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request);
    // Keeps the entry for the request's URL, replacing one there; an entry whose policy is
    // NotAllowed, or that is too large, is not kept (and drops the old one).
    void storeCachedResponse_forRequest(const CachedURLResponse& cachedResponse, const URLRequest& request);
    void removeCachedResponseForRequest(const URLRequest& request);
    void removeAllCachedResponses();

    size_t memoryCapacity() const;
    // A smaller bound evicts at once.
    void setMemoryCapacity(size_t bytes);
    size_t currentMemoryUsage() const;
    size_t diskCapacity() const { return diskCapacity_; }
    void setDiskCapacity(size_t bytes) { diskCapacity_ = bytes; }
    size_t currentDiskUsage() const { return 0; }
    const std::string& diskPath() const { return diskPath_; }

    // The largest entry this cache keeps (a twentieth of its bound).
    size_t maximumEntrySize() const;

    // ---- HTTP's caching rules, as URL connections apply them
    // A GET answer that may be kept: status 200, 203, 300, 301 or 410, and no "no-store" from
    // either side.
    static bool mayStoreResponse(const URLRequest& request, const URLResponse& response);
    // A stored response may be used at `now` without asking the server: it has a Date field and
    // no "no-cache", and its age is below its lifetime (max-age, else Expires minus Date, else a
    // tenth of the time from Last-Modified to Date).
    static bool isFresh(const URLResponse& response, Date now);
    // It carries an ETag or Last-Modified to ask the server with.
    static bool canRevalidate(const URLResponse& response);
    // The stored response with the fields of a 304 answer replacing its own (not its length).
    static URLResponse responseUpdatedBy304(const URLResponse& stored, const HttpHeaders& fresh);

    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

private:
    struct Entry {
        std::string key;
        CachedURLResponse cachedResponse;
        size_t cost;
    };
    using Entries = std::list<Entry>;

    static std::string keyForRequest(const URLRequest& request);
    static size_t costOf(const std::string& key, const CachedURLResponse& cachedResponse);
    void removeLocked(Entries::iterator entry);
    void evictLocked();

    mutable std::mutex mutex_;
    size_t memoryCapacity_;
    size_t diskCapacity_;
    std::string diskPath_;
    size_t usage_ = 0;
    Entries entries_; // most recently used first
    std::unordered_map<std::string, Entries::iterator> index_;
};

} // namespace pf
