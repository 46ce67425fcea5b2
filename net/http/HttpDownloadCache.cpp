/*
 * Keeps HTTP responses on disk as a body file and a headers property list, named by keyForURL plus
 * an extension, inside the store that the storage policy picks. Storing writes the body first,
 * then headers that record its length and fetch date. Reading accepts an entry only when
 * intactEntryHeaders finds readable headers and a body of that length. canUseCachedDataForRequest
 * walks the request's policy bits and may defer to isCachedDataCurrentForRequest, which compares
 * validators and then max-age or Expires. The recursive accessLock_ guards the storage path and
 * the files, and methods called under it may take it again.
 */
#include "net/http/HttpDownloadCache.h"

#include "net/http/HttpException.h"
#include "net/http/HttpHeaderLookup.h"
#include "net/http/HttpRequest.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

using pf::FileManager;
using Locked = std::lock_guard<pf::RecursiveLock>;

namespace {

constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
// Extension of the headers file; bodyExtension never returns it, so a body file cannot take the
// name of its own headers file.
constexpr const char* kHeadersExtension = "cachedheaders";

// Drops every key equal to `name` ignoring ASCII case, so "expires" and "EXPIRES" both go.
void removeHeader(pf::Value& headers, std::string_view name)
{
    for (const std::string& key : headers.dictionary().keys())
        if (pf::asciiCaseInsensitiveCompare(key, name) == 0)
            headers.mutableDictionary().erase(key);
}

// Writes the bytes (possibly none) to the file, replacing it.
bool writeFile(const std::string& path, const pf::Data& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is always closed, and a failed fclose also counts as failure, since buffered bytes
    // may only fail to reach disk on close.
    return std::fclose(file) == 0 && ok;
}

std::string join(const std::string& directory, const std::string& name)
{
    // No separator is added after a trailing '/' or to an empty directory: join("/c/", "x") and
    // join("/c", "x") both give "/c/x".
    return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

} // namespace

std::shared_ptr<HttpDownloadCache> HttpDownloadCache::sharedCache()
{
    static std::shared_ptr<HttpDownloadCache> cache;
    static std::once_flag once;
    // call_once builds the cache a single time, even when several threads ask for it first.
    std::call_once(once, [] {
        cache = std::make_shared<HttpDownloadCache>();
        try {
            // A failed set-up leaves the shared cache with an empty storage path, where every path
            // lookup returns nothing.
            cache->setStoragePath(join(pf::cachesDirectory(), "HttpRequestCache"));
        } catch (const HttpException& exception) {
            // Nobody can catch a failure of the shared cache's set-up: it caches nothing instead.
            pf::log("%@: %@", exception.name(), exception.what());
        }
    });
    return cache;
}

std::string HttpDownloadCache::storagePath()
{
    Locked lock(accessLock_);
    return storagePath_;
}

void HttpDownloadCache::setStoragePath(const std::string& path)
{
    std::optional<HttpException> failure;
    {
        Locked lock(accessLock_);
        // Session entries under the old path are emptied before that path is dropped.
        clearCachedResponsesForStoragePolicy(HttpCacheStoragePolicy::CacheForSessionDuration);
        // Cleared first, so a failure below leaves the cache with no path rather than a half-made
        // one.
        storagePath_.clear();
        // The root is checked before its two stores, so a file at the root stops the loop before
        // anything is created beneath it.
        for (const std::string& directory : { path, join(path, kSessionStore), join(path, kPermanentStore) }) {
            bool isDirectory = false;
            if (FileManager::fileExists(directory, isDirectory)) {
                if (!isDirectory) {
                    failure.emplace("FileExistsAtCachePath",
                        pf::format("Cannot create a directory for the cache at '%@', because a file already exists", directory));
                    break;
                }
                continue;
            }
            FileManager::createDirectory(directory, true);
            // Success is judged by looking for the directory afterwards.
            if (!FileManager::isDirectory(directory)) {
                failure.emplace("FailedToCreateCacheDirectory", pf::format("Failed to create a directory for the cache at '%@'", directory));
                break;
            }
        }
        if (!failure) {
            storagePath_ = path;
            // Any session entries already under the new path are removed, so the session store
            // starts empty.
            clearCachedResponsesForStoragePolicy(HttpCacheStoragePolicy::CacheForSessionDuration);
        }
    }
    // Thrown only after the lock is released, so the caller's handler never runs with the cache
    // locked.
    if (failure)
        throw *failure;
}

int HttpDownloadCache::defaultCachePolicy()
{
    Locked lock(accessLock_);
    return defaultCachePolicy_;
}

void HttpDownloadCache::setDefaultCachePolicy(int policy)
{
    Locked lock(accessLock_);
    // 0 counts as no choice and restores AskServerIfModifiedWhenStale.
    defaultCachePolicy_ = policy == 0 ? HttpCachePolicy::AskServerIfModifiedWhenStale : policy;
}

bool HttpDownloadCache::shouldRespectCacheControlHeaders()
{
    Locked lock(accessLock_);
    return shouldRespectCacheControlHeaders_;
}

void HttpDownloadCache::setShouldRespectCacheControlHeaders(bool respect)
{
    Locked lock(accessLock_);
    shouldRespectCacheControlHeaders_ = respect;
}

// ---- Names and paths

std::string HttpDownloadCache::keyForURL(const pf::URL& url)
{
    std::string text = url.absoluteString();
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    return pf::md5HexUppercase(text);
}

std::string HttpDownloadCache::bodyExtension(const pf::URL& url)
{
    // Only a short extension of letters and digits becomes part of a file name, and never the
    // headers file's own extension.
    std::string extension = url.pathExtension();
    // An extension such as "CachedHeaders", one containing '-', or one of 17 characters falls back
    // to "html".
    bool safe = !extension.empty() && extension.size() <= 16
        && std::all_of(extension.begin(), extension.end(), pf::isASCIIAlphanumeric)
        && pf::lowercaseASCII(extension) != kHeadersExtension;
    return safe ? extension : "html";
}

std::optional<std::string> HttpDownloadCache::pathToCachedFile(const pf::URL& url, const std::string& extension)
{
    Locked lock(accessLock_);
    if (storagePath_.empty())
        return std::nullopt;
    std::string name = keyForURL(url) + "." + extension;
    // The session store is searched first, so a URL stored under both policies is read from there.
    for (const char* store : { kSessionStore, kPermanentStore }) {
        std::string path = join(join(storagePath_, store), name);
        if (FileManager::fileExists(path))
            return path;
    }
    return std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToStoreFile(const pf::URL& url, int storagePolicy, const std::string& extension)
{
    Locked lock(accessLock_);
    if (storagePath_.empty())
        return std::nullopt;
    // Any policy other than session duration goes to the permanent store.
    const char* store = storagePolicy == HttpCacheStoragePolicy::CacheForSessionDuration ? kSessionStore : kPermanentStore;
    return join(join(storagePath_, store), keyForURL(url) + "." + extension);
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseDataForURL(const pf::URL& url)
{
    return pathToCachedFile(url, bodyExtension(url));
}

std::optional<std::string> HttpDownloadCache::pathToCachedResponseHeadersForURL(const pf::URL& url)
{
    return pathToCachedFile(url, kHeadersExtension);
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseDataForRequest(HttpRequest& request)
{
    auto url = request.url();
    return url ? pathToStoreFile(*url, request.cacheStoragePolicy(), bodyExtension(*url)) : std::nullopt;
}

std::optional<std::string> HttpDownloadCache::pathToStoreCachedResponseHeadersForRequest(HttpRequest& request)
{
    auto url = request.url();
    return url ? pathToStoreFile(*url, request.cacheStoragePolicy(), kHeadersExtension) : std::nullopt;
}

// ---- Reading

std::optional<pf::Value> HttpDownloadCache::intactEntryHeaders(const pf::URL& url)
{
    Locked lock(accessLock_);
    // The recursive lock lets the path lookups take it again while it is held here.
    auto headersPath = pathToCachedResponseHeadersForURL(url);
    auto bodyPath = pathToCachedResponseDataForURL(url);
    if (!headersPath || !bodyPath)
        return std::nullopt;
    auto bytes = FileManager::contentsAtPath(*headersPath);
    if (!bytes)
        return std::nullopt;
    pf::Value headers = pf::PropertyList::propertyListWithData(*bytes);
    if (!headers.isDictionary())
        return std::nullopt;
    auto attributes = FileManager::attributesOfItem(*bodyPath);
    // A directory or other non-regular item at the body path is a miss.
    if (!attributes || attributes->type != pf::FileAttributes::Type::Regular)
        return std::nullopt;
    // Entries without the length header skip this check.
    if (auto length = httpHeaderValue(headers, kBodyLengthHeader)) {
        char* end = nullptr;
        unsigned long long expected = std::strtoull(length->c_str(), &end, 10);
        // Empty text, trailing characters such as "12x", or a number that differs from the file's
        // size all make the entry a miss.
        if (length->empty() || *end != '\0' || expected != attributes->size)
            return std::nullopt;
    }
    return headers;
}

std::optional<pf::Value> HttpDownloadCache::cachedResponseHeadersForURL(const pf::URL& url)
{
    return intactEntryHeaders(url);
}

std::optional<pf::Data> HttpDownloadCache::cachedResponseDataForURL(const pf::URL& url)
{
    Locked lock(accessLock_);
    if (!intactEntryHeaders(url))
        return std::nullopt;
    // Dereferenced without a check, because intactEntryHeaders has just found the body while the
    // same lock is held.
    return FileManager::contentsAtPath(*pathToCachedResponseDataForURL(url));
}

// ---- Storing and removing

bool HttpDownloadCache::serverAllowsResponseCachingForRequest(HttpRequest& request)
{
    return serverAllowsCaching(request.responseHeaders());
}

bool HttpDownloadCache::serverAllowsCaching(const pf::Value& headers)
{
    // The whole lowercased value is compared: "No-Store" refuses caching, while "max-age=0" does
    // not.
    std::string cacheControl = pf::lowercaseASCII(httpHeaderValue(headers, "Cache-Control").value_or(""));
    std::string pragma = pf::lowercaseASCII(httpHeaderValue(headers, "Pragma").value_or(""));
    return cacheControl != "no-cache" && cacheControl != "no-store" && pragma != "no-cache";
}

void HttpDownloadCache::storeResponseForRequest_maxAge(HttpRequest& request, double maxAge)
{
    // The request first, before the cache's lock (see the class comment).
    pf::Value headers = request.responseHeaders();
    auto url = request.url();
    // Only a 200 response that has no error, a URL and a headers dictionary, and lacks the
    // DoNotWriteToCache bit, is stored.
    if (request.error() || !headers.isDictionary() || request.responseStatusCode() != 200
        || (request.cachePolicy() & HttpCachePolicy::DoNotWriteToCache) || !url)
        return;
    const int storagePolicy = request.cacheStoragePolicy();
    const std::string downloadPath = request.downloadDestinationPath();
    const bool compressed = request.isResponseCompressed();
    // An empty raw body leaves `body` unset, so the download file or an empty file is used below.
    std::optional<pf::Data> body = request.rawResponseData().empty() ? std::nullopt : request.responseData();

    Locked lock(accessLock_);
    // Checked under the lock, because shouldRespectCacheControlHeaders_ can be changed by other
    // threads.
    if (shouldRespectCacheControlHeaders_ && !serverAllowsCaching(headers))
        return;
    auto headersPath = pathToStoreFile(*url, storagePolicy, kHeadersExtension);
    auto bodyPath = pathToStoreFile(*url, storagePolicy, bodyExtension(*url));
    if (!headersPath || !bodyPath)
        return;

    // The body first: its length goes into the headers.
    std::optional<std::uint64_t> bodyLength;
    if (body) {
        if (writeFile(*bodyPath, *body))
            bodyLength = body->size();
    } else if (!downloadPath.empty()) {
        // A response served from this cache already has its body at the body path.
        if (downloadPath != *bodyPath) {
            // Removed first, so the copy starts with no file at that path.
            FileManager::removeItem(*bodyPath);
            FileManager::copyItem(downloadPath, *bodyPath);
        }
        // The recorded length is the stored file's size, read back from disk.
        if (auto attributes = FileManager::attributesOfItem(*bodyPath))
            bodyLength = attributes->size;
    } else if (writeFile(*bodyPath, pf::Data {})) {
        // With neither a body nor a download file, an empty body file of length 0 still makes the
        // entry intact.
        bodyLength = 0;
    }
    if (!bodyLength) {
        // No body stored: no headers either, so nothing half-written can be served.
        FileManager::removeItem(*headersPath);
        FileManager::removeItem(*bodyPath);
        return;
    }

    if (compressed)
        removeHeader(headers, "Content-Encoding");
    if (maxAge > 0) {
        removeHeader(headers, "Expires");
        removeHeader(headers, "Cache-Control");
        // A maxAge of 90.7 stores "max-age=90", which isCachedDataCurrentForRequest then measures
        // from the fetch date.
        headers.mutableDictionary().set("Cache-Control", pf::format("max-age=%d", int(maxAge)));
    }
    // Written in the format that dateFromRFC1123String reads back when the entry's age is checked.
    headers.mutableDictionary().set(kFetchDateHeader, rfc1123StringFromDate(pf::Date::now()));
    headers.mutableDictionary().set(kBodyLengthHeader, std::to_string(*bodyLength));
    auto bytes = pf::PropertyList::dataWithPropertyList(headers, pf::PropertyListFormat::XML);
    // A failed headers write removes both files, so a body is never left without its headers.
    if (!bytes || !writeFile(*headersPath, *bytes)) {
        FileManager::removeItem(*headersPath);
        FileManager::removeItem(*bodyPath);
    }
}

void HttpDownloadCache::removeCachedDataForRequest(HttpRequest& request)
{
    auto url = request.url();
    if (!url)
        return;
    Locked lock(accessLock_);
    auto headersPath = pathToCachedResponseHeadersForURL(*url);
    auto bodyPath = pathToCachedResponseDataForURL(*url);
    // Files are removed only when both halves of the entry are found.
    if (headersPath && bodyPath) {
        FileManager::removeItem(*headersPath);
        FileManager::removeItem(*bodyPath);
    }
}

void HttpDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy)
{
    Locked lock(accessLock_);
    if (storagePath_.empty())
        return;
    // Only the store for that policy is emptied; any policy other than session duration means the
    // permanent store.
    clearStore(join(storagePath_, storagePolicy == HttpCacheStoragePolicy::CacheForSessionDuration ? kSessionStore : kPermanentStore));
}

bool HttpDownloadCache::clearStore(const std::string& storePath)
{
    // A missing store counts as already empty.
    if (!FileManager::isDirectory(storePath))
        return true;
    auto entries = FileManager::contentsOfDirectory(storePath);
    if (!entries) {
        pf::log("FailedToTraverseCacheDirectory: Listing cache directory failed at path '%@'", storePath);
        return false;
    }
    for (const std::string& entry : *entries) {
        // Stops at the first entry that cannot be removed and leaves the rest in place.
        if (!FileManager::removeItem(join(storePath, entry))) {
            pf::log("FailedToRemoveCacheFile: Failed to remove cached data at path '%@'", storePath);
            return false;
        }
    }
    return true;
}

// ---- Deciding

bool HttpDownloadCache::isCachedDataCurrentForRequest(HttpRequest& request)
{
    auto url = request.url();
    // Request values are read before the cache's lock is taken, as the class comment requires.
    pf::Value fresh = request.responseHeaders();
    const int status = request.responseStatusCode();
    if (!url)
        return false;
    Locked lock(accessLock_);
    if (storagePath_.empty())
        return false;
    auto cached = intactEntryHeaders(*url);
    if (!cached)
        return false;

    if (fresh.isDictionary()) {
        // A 304 from the server confirms the cached copy.
        if (status == 304)
            return true;
        // Otherwise both validators must be present in the new headers and equal the cached ones;
        // an Etag of "a" against a cached "b" means the copy is not current.
        for (const char* validator : { "Etag", "Last-Modified" }) {
            auto now = httpHeaderValue(fresh, validator);
            if (!now || now != httpHeaderValue(*cached, validator))
                return false;
        }
    }
    // When cache-control headers are ignored, an entry that passes the validators is current.
    if (!shouldRespectCacheControlHeaders_)
        return true;

    std::string cacheControl = pf::lowercaseASCII(httpHeaderValue(*cached, "Cache-Control").value_or(""));
    // max-age is used before Expires when both are present.
    auto maxAgeAt = cacheControl.find("max-age");
    if (maxAgeAt != std::string::npos) {
        size_t at = maxAgeAt + 7;
        // For "max-age=600" the index passes the seven letters and then one '=', so 600 is read.
        if (at < cacheControl.size() && cacheControl[at] == '=')
            ++at;
        double maxAge = pf::readDouble(std::string_view(cacheControl).substr(at));
        // Without a readable fetch date the age cannot be known: not current.
        auto fetched = HttpRequest::dateFromRFC1123String(httpHeaderValue(*cached, kFetchDateHeader).value_or(""));
        // A copy fetched at 12:00 with max-age=600 is current until 12:10.
        return fetched && fetched->addingTimeInterval(maxAge) > pf::Date::now();
    }
    if (auto expires = httpHeaderValue(*cached, "Expires")) {
        auto date = HttpRequest::dateFromRFC1123String(*expires);
        return date && *date > pf::Date::now();
    }
    // With neither max-age nor Expires, the entry is not current.
    return false;
}

bool HttpDownloadCache::canUseCachedDataForRequest(HttpRequest& request)
{
    int policy = request.cachePolicy();
    if (policy & HttpCachePolicy::DoNotReadFromCache)
        return false;
    // DontLoad accepts the cache before any entry is looked for.
    if (policy & HttpCachePolicy::DontLoad)
        return true;
    if (!request.url() || !intactEntryHeaders(*request.url()))
        return false;
    // From here on, an intact entry exists.
    if (policy & HttpCachePolicy::OnlyLoadIfNotCached)
        return true;
    // A finished request whose policy allows fallback uses the cache.
    if (request.complete() && (policy & HttpCachePolicy::FallbackToCacheIfLoadFails))
        return true;
    // Without the stale bit, AskServerIfModified still needs response headers to compare against.
    if (!(policy & HttpCachePolicy::AskServerIfModifiedWhenStale)) {
        if (!(policy & HttpCachePolicy::AskServerIfModified))
            return false;
        if (!request.responseHeaders().isDictionary())
            return false;
    }
    return isCachedDataCurrentForRequest(request);
}

// ---- Dates

std::string HttpDownloadCache::rfc1123StringFromDate(pf::Date date)
{
    // Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January).
    static const char* days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::time_t seconds = std::time_t(date.timeIntervalSince1970());
    std::tm parts {};
    // gmtime_r gives GMT: time 0 becomes "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&seconds, &parts);
    return pf::format("%@, %02d %@ %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday, months[parts.tm_mon],
                      parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
}
