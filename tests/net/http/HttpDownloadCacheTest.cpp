#include "net/http/HttpDownloadCache.h"
#include "net/http/HttpException.h"
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/foundation/Ascii.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace tk::test;
using pf::FileManager;

namespace {

// Each test gets a new cache object and a new home directory, so no test reads entries that
// another test stored.
class HttpDownloadCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        // mkdtemp needs a writable array ending in six X characters. It replaces them in place and
        // returns the array, which is copied into home_ before the array goes out of scope.
        char folder[] = "/tmp/cachehomeXXXXXX";
        home_ = ::mkdtemp(folder);
        // The override comes before cachesDirectory() is asked on the next line, so the storage
        // path is computed against this test's home.
        pf::setAppHomeDirectoryOverride(home_);
        // Setting a storage path creates its directory (see StorageFailuresDoNotEndTheProcess) and
        // starts a new session (see StoragePolicies).
        cache_->setStoragePath(pf::cachesDirectory() + "/HttpRequestCache");
    }
    void TearDown() override
    {
        // Returning to the real clock here lets a test that called useVirtualTime end, even
        // through a failed assertion, without leaving the next test on virtual time.
        leaveVirtualTime();
        // Idle keep-alive connections to this test's server are dropped before the next test
        // starts its own server.
        pf::HttpConnection::closeAllIdleConnections();
        pf::setAppHomeDirectoryOverride(""); // a later test's temporary files do not land in the removed home
        // Removing the home takes every stored cache file with it.
        FileManager::removeItem(home_);
    }

    // Loads the URL through the cache and returns the request once it reported.
    std::shared_ptr<HttpRequest> load(const pf::URL& url, int policy = 0, int storage = HttpCacheStoragePolicy::CacheForSessionDuration)
    {
        // Policy 0 is the value the tests use as the default, under which a stale copy is
        // revalidated with the server (see PoliciesAndValidators).
        auto request = HttpRequest::requestWithURL_usingCache_andCachePolicy(url, cache_, policy);
        // The storage policy picks the store that receives the response: SessionStore for the
        // session duration, PermanentStore for CachePermanently (see StoragePolicies).
        request->setCacheStoragePolicy(storage);
        runRequest(request, std::make_shared<RecordingDelegate>());
        return request;
    }

    std::string home_;
    // Every request that load() makes shares this cache, so the tests can inspect what those
    // requests stored.
    std::shared_ptr<HttpDownloadCache> cache_ = std::make_shared<HttpDownloadCache>();
};

// A cache whose storing (on the network thread, holding the request's lock) first waits until
// the main thread asks the cache about that same request, then watches for a while whether the
// cache's lock is taken meanwhile: the main thread holding it while it waits for the request's
// lock is the inversion, and a deadlock as soon as the store takes the cache's lock. Once seen,
// the store gives up instead, so the test fails rather than hangs.
class WatchedCache : public HttpDownloadCache {
public:
    // Set by the network thread on entering the store, which tells the main thread that the
    // request's lock is now held.
    std::atomic<bool> storing { false };
    // Set by the main thread just before it calls into the cache, which ends the store's first
    // wait.
    std::atomic<bool> asking { false };
    // Read by the test after the request finishes. True means the store found the cache's lock
    // held while the main thread was asking.
    std::atomic<bool> inversionSeen { false };

    void storeResponseForRequest_maxAge(HttpRequest& request, double maxAge) override
    {
        storing = true;
        using Clock = std::chrono::steady_clock;
        // The wait for the main thread is capped in real time, so a case in which the main thread
        // never asks still lets the store go on.
        auto cap = Clock::now() + std::chrono::duration<double>(pf::test::kRealTimeCapSeconds);
        while (!asking && Clock::now() < cap)
            std::this_thread::yield();
        // The 200 ms window is measured on the steady clock, apart from virtual time. It gives the
        // main thread's call time to reach the cache's lock if it takes that lock while this
        // thread holds the request's lock.
        auto watchEnd = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < watchEnd) {
            // try_lock is used rather than lock. Failure means another thread holds the cache's
            // lock, and blocking on it here would complete the deadlock the test is looking for.
            if (!accessLock().try_lock()) {
                inversionSeen = true;
                // Returning skips the store altogether, so the main thread's wait can end and the
                // test reads inversionSeen instead of hanging.
                return;
            }
            // The lock is released at once, so this probe never keeps the main thread out of the
            // cache.
            accessLock().unlock();
            std::this_thread::yield();
        }
        // The real store runs only after a whole window passes without contention, and it then
        // takes the cache's lock as usual.
        HttpDownloadCache::storeResponseForRequest_maxAge(request, maxAge);
    }
};

} // namespace

TEST_F(HttpDownloadCacheTest, KeysAndFileNames)
{
    // The two spellings differ only by a trailing slash and must map to the same key.
    auto a = *pf::URL::URLWithString("http://example.test/path/");
    auto b = *pf::URL::URLWithString("http://example.test/path");
    EXPECT_EQ(HttpDownloadCache::keyForURL(a), HttpDownloadCache::keyForURL(b));
    std::string key = HttpDownloadCache::keyForURL(b);
    // The key is 32 characters of uppercase hexadecimal. The loop rejects lowercase letters and
    // any other character.
    ASSERT_EQ(key.size(), 32u);
    for (char c : key)
        EXPECT_TRUE(pf::isASCIIDigit(c) || (c >= 'A' && c <= 'F')) << key;

    // Whatever the URL holds, the stored files are the key and a plain extension.
    auto request = HttpRequest::requestWithURL(b);
    // Only the plain png extension survives. A trailing slash, escaped characters, the header
    // file's own suffix, a space or a query all fall back to html, and none of the URL's text
    // other than the key reaches the file name.
    struct Case { const char* url; const char* extension; };
    for (Case c : { Case { "http://h.test/a/b.png", "png" }, Case { "http://h.test/a/", "html" },
                    Case { "http://h.test/x.%2F..%0A", "html" }, Case { "http://h.test/x.cachedheaders", "html" },
                    Case { "http://h.test/x.p%20g?q=../../etc", "html" } }) {
        // One request is pointed at each URL in turn, because the path method reads the request's
        // current URL each time.
        request->setURL(pf::URL::URLWithString(c.url));
        auto path = cache_->pathToStoreCachedResponseDataForRequest(*request);
        ASSERT_TRUE(path) << c.url;
        // The expected path is the storage path, then the SessionStore folder, then the key of the
        // request's URL, then the extension from the table.
        std::string expected = cache_->storagePath() + "/SessionStore/" + HttpDownloadCache::keyForURL(*request->url()) + "." + c.extension;
        EXPECT_EQ(*path, expected) << c.url;
    }
    // Pins the fixed RFC 1123 layout: weekday, two-digit day, English month, four-digit year,
    // 24-hour time and the literal GMT zone.
    EXPECT_EQ(HttpDownloadCache::rfc1123StringFromDate(pf::Date(784111777)), "Sun, 06 Nov 1994 08:49:37 GMT");
    cache_->setDefaultCachePolicy(0);
    // Setting 0 does not store 0: the default reads back as AskServerIfModifiedWhenStale.
    EXPECT_EQ(cache_->defaultCachePolicy(), HttpCachePolicy::AskServerIfModifiedWhenStale);
}

TEST_F(HttpDownloadCacheTest, ServesFromTheCacheWhileCurrentThenRevalidates)
{
    // Virtual time lets Clock::advance move the cache's idea of now without waiting. TearDown
    // returns to real time.
    pf::Clock::useVirtualTime();
    // The server answers 304 only to a request that carries the cached Etag. Otherwise it sends a
    // full 200 that stays fresh for 60 seconds.
    ScriptedServer server([](const ReceivedRequest& r, int) {
        if (r.headers.value("If-None-Match") == "\"v1\"")
            return httpResponse(304, "Not Modified", "", "Etag: \"v1\"\r\n");
        return httpResponse(200, "OK", "fresh body", "Etag: \"v1\"\r\nCache-Control: max-age=60\r\n");
    });
    auto first = load(server.URL("/page"));
    EXPECT_EQ(first->responseString(), "fresh body");
    // The first load found nothing cached and went to the network.
    EXPECT_FALSE(first->didUseCachedResponse());

    // At 59 of the 60 seconds the copy is still current, so it is served without asking the server
    // and the request count stays at 1.
    pf::Clock::advance(59);
    auto second = load(server.URL("/page"));
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseString(), "fresh body");
    EXPECT_EQ(server.requests().size(), 1u) << "a current copy went to the server";

    // Two more seconds make 61, past max-age=60, so the copy is stale. The cache revalidates with
    // If-None-Match, the server answers 304 and the stored body is served, which is why
    // didUseCachedResponse is still true.
    pf::Clock::advance(2);
    auto third = load(server.URL("/page"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].headers.value("If-None-Match"), "\"v1\"");
    EXPECT_TRUE(third->didUseCachedResponse());
    EXPECT_EQ(third->responseString(), "fresh body");
}

TEST_F(HttpDownloadCacheTest, CacheControlPragmaAndExpires)
{
    pf::Clock::useVirtualTime();
    // These dates lie 10 seconds before and 100 seconds after the virtual now, formatted the way
    // an Expires header carries them.
    std::string past = HttpDownloadCache::rfc1123StringFromDate(pf::Date::now().addingTimeInterval(-10));
    std::string future = HttpDownloadCache::rfc1123StringFromDate(pf::Date::now().addingTimeInterval(100));
    // stored says whether an entry exists after the load. current says whether a later plain
    // request would find that entry fresh, and it is only checked when stored is true.
    struct Case {
        std::string headers;
        bool stored;
        bool current;
    };
    const Case cases[] = {
        { "Cache-Control: no-cache\r\n", false, false },
        { "Cache-Control: No-Store\r\n", false, false },
        { "Pragma: no-cache\r\n", false, false },
        { "Cache-Control: no-cache, max-age=30\r\n", true, true }, // whole-value comparison only
        { "Cache-Control: max-age 30\r\n", true, true },
        { "Cache-Control: max-age=0\r\n", true, false },
        { "Cache-Control: max-age=0.5\r\n", true, true }, // a fraction, read with its point in any locale
        { "Expires: " + future + "\r\n", true, true },
        { "Expires: " + past + "\r\n", true, false },
        { "Expires: not a date\r\n", true, false },
        { "", true, false },
    };
    int index = 0;
    for (const Case& c : cases) {
        // The lambda captures the row by reference. The server is destroyed at the end of the
        // iteration, before the loop moves to the next row.
        ScriptedServer server([&](const ReceivedRequest&, int) { return httpResponse(200, "OK", "b", c.headers); });
        // Each row gets its own URL, so an entry stored by an earlier row cannot answer for this
        // one.
        auto url = server.URL("/case" + std::to_string(index++));
        auto request = load(url);
        EXPECT_EQ(cache_->cachedResponseHeadersForURL(url).has_value(), c.stored) << c.headers;
        if (c.stored) {
            // The probe is a new request with default settings, so only the stored headers decide
            // whether the copy is current.
            auto probe = HttpRequest::requestWithURL(url);
            EXPECT_EQ(cache_->isCachedDataCurrentForRequest(*probe), c.current) << c.headers;
        }
    }
    // Ignoring cache-control stores even "no-cache" and treats every copy as current.
    cache_->setShouldRespectCacheControlHeaders(false);
    // With cache-control ignored, this response is stored despite no-cache, and the probe below
    // finds it current.
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "b", "Cache-Control: no-cache\r\n"); });
    load(server.URL("/ignored"));
    auto probe = HttpRequest::requestWithURL(server.URL("/ignored"));
    EXPECT_TRUE(cache_->isCachedDataCurrentForRequest(*probe));
}

TEST_F(HttpDownloadCacheTest, PoliciesAndValidators)
{
    // hits counts every request the server receives, so each step can check whether the network
    // was used.
    int hits = 0;
    ScriptedServer server([&](const ReceivedRequest& r, int) {
        ++hits;
        // This path answers without an Etag, for the validator check at the end.
        if (r.target == "/no-etag")
            return httpResponse(200, "OK", "new", "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n");
        if (r.headers.value("If-None-Match") == "\"e\"")
            return httpResponse(304, "Not Modified", "", "Etag: \"e\"\r\n");
        return httpResponse(200, "OK", "body " + std::to_string(hits), "Etag: \"e\"\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n");
    });
    // hits becomes 1, and the response is stored with Etag "e" but no expiry.
    load(server.URL("/p"));
    // Stale (no expiry): the default policy asks the server, which says unchanged.
    auto stale = load(server.URL("/p"));
    // This was the second hit: the conditional request drew a 304, and the first response's body,
    // "body 1", is served.
    EXPECT_EQ(hits, 2);
    EXPECT_TRUE(stale->didUseCachedResponse());
    EXPECT_EQ(stale->responseString(), "body 1");
    // Any cached data, unchecked.
    EXPECT_TRUE(load(server.URL("/p"), HttpCachePolicy::OnlyLoadIfNotCached)->didUseCachedResponse());
    // OnlyLoadIfNotCached used the stored copy without contacting the server, so hits stays at 2.
    EXPECT_EQ(hits, 2);
    // Only the cache: usable without looking.
    auto request = HttpRequest::requestWithURL(server.URL("/never-loaded"));
    // Under DontLoad the cache reports its data as usable even for a URL it never stored.
    request->setCachePolicy(HttpCachePolicy::DontLoad);
    EXPECT_TRUE(cache_->canUseCachedDataForRequest(*request));
    // Policy 8 without the server's headers yet: not usable.
    request->setURL(server.URL("/p"));
    request->setCachePolicy(HttpCachePolicy::AskServerIfModified);
    EXPECT_FALSE(cache_->canUseCachedDataForRequest(*request));
    // Never read.
    EXPECT_FALSE(load(server.URL("/p"), HttpCachePolicy::DoNotReadFromCache)->didUseCachedResponse());
    // DoNotReadFromCache went to the server, which makes hits 3.
    EXPECT_EQ(hits, 3);
    // Never write: a new URL stays uncached.
    load(server.URL("/nw"), HttpCachePolicy::DoNotWriteToCache);
    // DoNotWriteToCache left no headers stored for the new URL.
    EXPECT_FALSE(cache_->cachedResponseHeadersForURL(server.URL("/nw")));

    // A new response without "Etag" makes the cached copy not current.
    auto fresh = load(server.URL("/no-etag"), HttpCachePolicy::DoNotWriteToCache);
    // With cache-control ignored, expiry no longer decides, so the outcome turns on the response
    // the request itself holds.
    cache_->setShouldRespectCacheControlHeaders(false);
    // fresh keeps the response it got from /no-etag, which is now compared against the entry
    // stored for /p.
    fresh->setURL(server.URL("/p"));
    // The held response has no Etag while the stored one has "e", so the copy is not current.
    EXPECT_FALSE(cache_->isCachedDataCurrentForRequest(*fresh));
    // The flags combine bitwise. This fourth server hit returns Etag "e" without reading or
    // overwriting the cache, so its response matches the stored entry.
    auto same = load(server.URL("/p"), HttpCachePolicy::DoNotReadFromCache | HttpCachePolicy::DoNotWriteToCache);
    EXPECT_TRUE(cache_->isCachedDataCurrentForRequest(*same));
}

TEST_F(HttpDownloadCacheTest, StoragePolicies)
{
    int hits = 0;
    ScriptedServer server([&](const ReceivedRequest&, int) {
        ++hits;
        // Each response body carries its hit number, so the assertions can tell which copy the
        // cache returned.
        return httpResponse(200, "OK", "copy " + std::to_string(hits));
    });
    auto url = server.URL("/s");
    // "copy 1" goes to the permanent store.
    load(url, 0, HttpCacheStoragePolicy::CachePermanently);
    std::string permanent = *cache_->pathToCachedResponseDataForURL(url);
    EXPECT_NE(permanent.find("/PermanentStore/"), std::string::npos);
    // Skipping the cache read forces "copy 2" from the server, and this time it is stored for the
    // session.
    load(url, HttpCachePolicy::DoNotReadFromCache, HttpCacheStoragePolicy::CacheForSessionDuration);
    // The session copy shadows the permanent one.
    EXPECT_NE(cache_->pathToCachedResponseDataForURL(url)->find("/SessionStore/"), std::string::npos);
    EXPECT_EQ(pf::stringFromData(*cache_->cachedResponseDataForURL(url)), "copy 2");

    // Taking a storage path again starts a new session: the permanent copy is back.
    cache_->setStoragePath(cache_->storagePath());
    // After the reset only the permanent "copy 1" is found, and the session copy is no longer
    // returned.
    EXPECT_EQ(*cache_->pathToCachedResponseDataForURL(url), permanent);
    EXPECT_EQ(pf::stringFromData(*cache_->cachedResponseDataForURL(url)), "copy 1");
    cache_->clearCachedResponsesForStoragePolicy(HttpCacheStoragePolicy::CachePermanently);
    // Clearing the permanent store leaves no copy at all, so the session copy did not come back
    // after the reset either.
    EXPECT_FALSE(cache_->pathToCachedResponseDataForURL(url));
}

TEST_F(HttpDownloadCacheTest, ADamagedEntryIsAMiss)
{
    int hits = 0;
    ScriptedServer server([&](const ReceivedRequest&, int) {
        ++hits;
        // max-age=600 keeps the stored copy current for the whole test, so every miss below comes
        // from the damage alone.
        return httpResponse(200, "OK", "the whole body", "Cache-Control: max-age=600\r\n");
    });
    auto url = server.URL("/d");
    using Damage = std::function<void(const std::string& headers, const std::string& body)>;
    // In order: the body is cut short, the headers file is removed, the headers file holds an
    // unfinished plist, the headers file is emptied, and the body file is removed.
    const Damage damages[] = {
        [](const std::string&, const std::string& body) { FileManager::writeContents(body, pf::dataFromString("the wh"), false); },
        [](const std::string& headers, const std::string&) { FileManager::removeItem(headers); },
        [](const std::string& headers, const std::string&) { FileManager::writeContents(headers, pf::dataFromString("<plist><dict><key>"), false); },
        [](const std::string& headers, const std::string&) { std::fclose(std::fopen(headers.c_str(), "wb")); },
        [](const std::string&, const std::string& body) { FileManager::removeItem(body); },
    };
    for (const Damage& damage : damages) {
        // On the first pass this stores the entry. Later passes find the copy that the previous
        // pass downloaded again.
        load(url);
        int before = hits;
        // The undamaged entry must be a hit, or the miss below would prove nothing.
        ASSERT_TRUE(load(url)->didUseCachedResponse());
        // The files are found through the same path methods the cache stores with, called on
        // throwaway requests for the URL.
        damage(*cache_->pathToStoreCachedResponseHeadersForRequest(*HttpRequest::requestWithURL(url)),
               *cache_->pathToStoreCachedResponseDataForRequest(*HttpRequest::requestWithURL(url)));
        // Each damage turns the lookup into no data, rather than a partial or empty body.
        EXPECT_FALSE(cache_->cachedResponseDataForURL(url));
        auto again = load(url);
        EXPECT_FALSE(again->didUseCachedResponse());
        EXPECT_EQ(again->responseString(), "the whole body");
        // Exactly one extra server request is made: the miss fetched the whole body again.
        EXPECT_EQ(hits, before + 1);
    }
}

TEST_F(HttpDownloadCacheTest, StorageFailuresDoNotEndTheProcess)
{
    std::string blocked = home_ + "/blocked";
    // A regular file sits on the path the cache would need as a directory.
    FileManager::writeContents(blocked, pf::dataFromString("a file"), false);
    try {
        // setStoragePath throws instead of ending the process. The exception carries a name and a
        // message that names the path.
        cache_->setStoragePath(blocked);
        FAIL() << "no exception";
    } catch (const HttpException& exception) {
        EXPECT_EQ(exception.name(), "FileExistsAtCachePath");
        EXPECT_EQ(std::string(exception.what()), "Cannot create a directory for the cache at '" + blocked + "', because a file already exists");
    }
    // The cache caches nothing then.
    EXPECT_EQ(cache_->storagePath(), "");
    // With an empty storage path there is nowhere for entries, so no store path is offered and no
    // cached data is usable.
    auto request = HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/x"));
    EXPECT_FALSE(cache_->pathToStoreCachedResponseDataForRequest(*request));
    EXPECT_FALSE(cache_->canUseCachedDataForRequest(*request));

    // The shared cache, blocked the same way, logs and carries on without a storage path.
    pf::createDirectoryWithParents(pf::cachesDirectory());
    // SetUp made this path a directory. It is removed so that a file can take its place.
    FileManager::removeItem(pf::cachesDirectory() + "/HttpRequestCache");
    FileManager::writeContents(pf::cachesDirectory() + "/HttpRequestCache", pf::dataFromString("a file"), false);
    EXPECT_EQ(HttpDownloadCache::sharedCache()->storagePath(), "");
}

TEST_F(HttpDownloadCacheTest, AnEmptyBodyIsCachedToo)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", ""); });
    load(server.URL("/empty"));
    // OnlyLoadIfNotCached would go to the server on a miss. The single server request counted
    // below shows that a zero-length body counts as cached.
    auto again = load(server.URL("/empty"), HttpCachePolicy::OnlyLoadIfNotCached);
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->responseString(), "");
    EXPECT_EQ(server.requests().size(), 1u);
}

// The main thread may ask the cache about a request in flight while the network thread stores that
// request's response: the cache reads the request before taking its own lock, so the two threads
// never take the two locks in opposite orders.
TEST_F(HttpDownloadCacheTest, AskingAboutARequestInFlightTakesNoLockOutOfOrder)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "body"); });
    // name labels a failure. ask calls one cache method on the request while that request's
    // response is being stored.
    struct Case {
        const char* name;
        std::function<void(HttpDownloadCache&, HttpRequest&)> ask;
    };
    // The store row names the base class explicitly. A qualified call is not dispatched virtually,
    // so the main thread runs the real store instead of WatchedCache's watching override.
    const Case cases[] = {
        { "is current", [](HttpDownloadCache& c, HttpRequest& r) { c.isCachedDataCurrentForRequest(r); } },
        { "remove", [](HttpDownloadCache& c, HttpRequest& r) { c.removeCachedDataForRequest(r); } },
        { "store", [](HttpDownloadCache& c, HttpRequest& r) { c.HttpDownloadCache::storeResponseForRequest_maxAge(r, 0); } },
        { "headers path", [](HttpDownloadCache& c, HttpRequest& r) { c.pathToStoreCachedResponseHeadersForRequest(r); } },
        { "body path", [](HttpDownloadCache& c, HttpRequest& r) { c.pathToStoreCachedResponseDataForRequest(r); } },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache for each row starts with all three flags false.
        auto cache = std::make_shared<WatchedCache>();
        cache->setStoragePath(home_ + "/watched");
        // Every row's cache uses the same storage folder, so each row takes its own URL to keep an
        // earlier row's entry from being found.
        auto request = HttpRequest::requestWithURL_usingCache(server.URL("/inflight" + std::to_string(index++)), cache);
        // The request runs on the network thread, which enters the store while holding the
        // request's lock.
        request->startAsynchronous();
        // The main loop runs until the store has begun, so that the ask below overlaps it.
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return cache->storing.load(); }));
        // This ends the store's first wait. From here the store watches the cache's lock for 200
        // ms.
        cache->asking = true;
        c.ask(*cache, *request);
        // Waiting for the finish keeps the request and the cache alive until the network thread is
        // done with them.
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return request->isFinished(); }));
        EXPECT_FALSE(cache->inversionSeen);
    }
}
