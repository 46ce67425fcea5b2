#pragma once

#include "net/http/HttpCacheDelegate.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/Lock.h"

#include <memory>
#include <optional>
#include <string>

// An on-disk cache of HTTP responses. Each response is two files named by the MD5 of its URL: the
// body and its headers (a property list), kept in "SessionStore" (emptied whenever a storage path
// is taken) or "PermanentStore" under the storage path. Whether a cached copy may serve a request
// depends on the request's policy bits and on the cached validators and expiry headers.
//
// Failures never end the process: setStoragePath raises its named exceptions ("FileExistsAtCachePath",
// "FailedToCreateCacheDirectory", HttpException) to its own caller after leaving the cache without a
// storage path (it then caches nothing); sharedCache catches them and logs; clearing a store logs
// "FailedToTraverseCacheDirectory" / "FailedToRemoveCacheFile" and stops. A damaged entry (headers
// that do not read as a dictionary, a missing body, a body of another length than stored) is a miss.
//
// The operations that take a request read what they need of it before taking the cache's lock:
// the request's getters take the request's lock, which the network thread holds while it asks the
// cache, so the cache never waits for a request while holding its own lock.
class HttpDownloadCache : public HttpCacheDelegate {
public:
    HttpDownloadCache() = default;
    // The process-wide cache under the caches directory + "HttpRequestCache" (made on first use).
    static std::shared_ptr<HttpDownloadCache> sharedCache();

    std::string storagePath();
    void setStoragePath(const std::string& path);
    int defaultCachePolicy() override;
    void setDefaultCachePolicy(int policy);
    bool shouldRespectCacheControlHeaders();
    void setShouldRespectCacheControlHeaders(bool respect);
    pf::RecursiveLock& accessLock() { return accessLock_; }

    bool canUseCachedDataForRequest(HttpRequest& request) override;
    void removeCachedDataForRequest(HttpRequest& request) override;
    bool isCachedDataCurrentForRequest(HttpRequest& request) override;
    void storeResponseForRequest_maxAge(HttpRequest& request, double maxAge) override;
    std::optional<pf::Value> cachedResponseHeadersForURL(const pf::URL& url) override;
    std::optional<pf::Data> cachedResponseDataForURL(const pf::URL& url) override;
    std::optional<std::string> pathToCachedResponseDataForURL(const pf::URL& url) override;
    std::optional<std::string> pathToCachedResponseHeadersForURL(const pf::URL& url) override;
    std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpRequest& request) override;
    std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpRequest& request) override;
    void clearCachedResponsesForStoragePolicy(int storagePolicy) override;

    static bool serverAllowsResponseCachingForRequest(HttpRequest& request);
    // 32 upper-case hex digits: the MD5 of the URL's text without one trailing "/".
    static std::string keyForURL(const pf::URL& url);
    // "EEE, dd MMM yyyy HH:mm:ss 'GMT'" in English, GMT (the cache's one date format).
    static std::string rfc1123StringFromDate(pf::Date date);

    // Header keys the cache adds to stored headers: when the copy was stored, and the length of
    // the stored body (a shorter or longer body file is damage, not a response).
    static constexpr const char* kFetchDateHeader = "X-HttpRequest-Fetch-date";
    static constexpr const char* kBodyLengthHeader = "X-HttpRequest-Body-Length";

private:
    std::optional<std::string> pathToCachedFile(const pf::URL& url, const std::string& extension);
    std::optional<std::string> pathToStoreFile(const pf::URL& url, int storagePolicy, const std::string& extension);
    static bool serverAllowsCaching(const pf::Value& responseHeaders);
    // The headers dictionary of an intact entry (headers readable, body present with its length).
    std::optional<pf::Value> intactEntryHeaders(const pf::URL& url);
    bool clearStore(const std::string& storePath);
    static std::string bodyExtension(const pf::URL& url);

    pf::RecursiveLock accessLock_;
    std::string storagePath_;
    int defaultCachePolicy_ = HttpCachePolicy::AskServerIfModifiedWhenStale;
    bool shouldRespectCacheControlHeaders_ = true;
};
