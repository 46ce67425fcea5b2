#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

class HttpRequest;

// Cache policy bits a request may carry (0 takes the cache's default).
namespace HttpCachePolicy {
inline constexpr int UseDefaultCachePolicy = 0;
inline constexpr int DoNotReadFromCache = 1;
inline constexpr int DoNotWriteToCache = 2;
inline constexpr int AskServerIfModifiedWhenStale = 4;
inline constexpr int AskServerIfModified = 8;
inline constexpr int OnlyLoadIfNotCached = 16;
inline constexpr int DontLoad = 32;
inline constexpr int FallbackToCacheIfLoadFails = 64;
} // namespace HttpCachePolicy

// Storage policies of cached responses.
namespace HttpCacheStoragePolicy {
inline constexpr int CacheForSessionDuration = 0;
inline constexpr int CachePermanently = 1;
} // namespace HttpCacheStoragePolicy

// The cache a request consults before loading a URL and after a response has arrived. No cache is
// set unless a caller sets one (HttpRequest::setDefaultCache, or per request).
class HttpCacheDelegate {
public:
    virtual ~HttpCacheDelegate() = default;
    virtual int defaultCachePolicy() = 0;
    virtual bool canUseCachedDataForRequest(HttpRequest& request) = 0;
    virtual void removeCachedDataForRequest(HttpRequest& request) = 0;
    virtual bool isCachedDataCurrentForRequest(HttpRequest& request) = 0;
    virtual void storeResponseForRequest_maxAge(HttpRequest& request, double maxAge) = 0;
    // The headers dictionary of the cached response, or nothing.
    virtual std::optional<pf::Value> cachedResponseHeadersForURL(const pf::URL& url) = 0;
    virtual std::optional<pf::Data> cachedResponseDataForURL(const pf::URL& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseDataForURL(const pf::URL& url) = 0;
    virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const pf::URL& url) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpRequest& request) = 0;
    virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpRequest& request) = 0;
    virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
};
