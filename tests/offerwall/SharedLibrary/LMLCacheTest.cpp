/*
 * Tests the ad cache, which keeps fetched bytes in an in-memory set of recently used entries and
 * in database rows. The bytes come from a local HTTP host whose bodies, status codes and
 * Last-Modified values each test scripts. Helpers fetch through the shared cache, read what the
 * database holds by emptying memory first, and drive the delayed revalidation by advancing virtual
 * time, running the main loop and then waiting on the revalidation queue. The fixture's restart()
 * drops the shared instance, so the next access reopens the database from disk; the persistence,
 * pruning and damaged-file tests rely on this.
 */
#include "offerwall/SharedLibrary/LMLCache.h"
#include "tests/offerwall/SharedLibrary/KitFixture.h"
#include "tests/support/StaticImageHost.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using tk::test::StaticImageHost;

// Two Last-Modified values, the second later than the first, used to tell a stored copy from a
// newer one.
constexpr const char* kMonday = "Mon, 07 Dec 2026 10:00:00 GMT";
constexpr const char* kTuesday = "Tue, 08 Dec 2026 10:00:00 GMT";

class LMLCacheTest : public tk::test::KitFixture {
protected:
    // Builds a full URL on the test host; the dereference relies on the host's URLs always
    // parsing.
    pf::URL url(const std::string& path) { return *pf::URL::URLWithString(host.url(path)); }
    // Failures read as "<nil>", which never equals a body the host serves.
    std::string get(const std::string& path, bool autoCache = true)
    {
        auto data = LMLCache::sharedAdCache()->getDataFromURL(url(path), autoCache);
        return data ? pf::stringFromData(*data) : "<nil>";
    }
    // What the database holds for the path: the memory is emptied first.
    std::string stored(const std::string& path)
    {
        LMLCache::sharedAdCache()->clearMemoryData();
        return get(path);
    }
    // Lets the revalidation's timer fire on the main loop and waits for its scan to end.
    void runRevalidation()
    {
        // The instance must exist before time moves, because the delay counts from when the cache
        // is made; advancing by exactly kRevalidationDelay then makes the timer due.
        auto cache = LMLCache::sharedAdCache(); // made now, if not yet: the delay starts here
        pf::Clock::advance(LMLCache::kRevalidationDelay);
        // A single non-blocking pass of the main loop fires the due timer, which passes the scan
        // to the revalidation queue.
        pf::RunLoop::main().runInMode(pf::kDefaultRunLoopMode, 0, false);
        // The empty synchronous block returns only after the queue reaches it, so the scan's
        // writes can be seen afterwards.
        cache->revalidationQueue()->sync([] { });
    }

    StaticImageHost host;
};

TEST_F(LMLCacheTest, TwentyOneURLsKeepTheElevenMostRecentlyUsed)
{
    // Each URL is used one virtual second after the previous one, giving a strict recency order.
    // Of the 21 URLs, i0 to i9 are evicted and 11 stay.
    for (int i = 0; i < 21; ++i) {
        host.put("/i" + std::to_string(i), "body" + std::to_string(i), kMonday);
        EXPECT_EQ(get("/i" + std::to_string(i)), "body" + std::to_string(i));
        pf::Clock::advance(1);
    }
    std::vector<std::string> keys = LMLCache::sharedAdCache()->memoryKeys();
    ASSERT_EQ(keys.size(), 11u);
    for (int i = 10; i < 21; ++i)
        EXPECT_NE(std::find(keys.begin(), keys.end(), host.url("/i" + std::to_string(i))), keys.end()) << i;
    // A memory hit asks nobody.
    const size_t before = host.requests().size();
    EXPECT_EQ(get("/i20"), "body20");
    EXPECT_EQ(host.requests().size(), before);
}

// A row's age counts from its last use, not its first fetch, and pruning happens when the cache is
// made again, which is why restart() comes before the checks.
TEST_F(LMLCacheTest, RowsUnusedForFifteenDaysGoAtTheNextStart)
{
    host.put("/old", "old", kMonday);
    host.put("/recent", "recent", kMonday);
    get("/old");
    pf::Clock::advance(2 * 86400);
    get("/recent");
    pf::Clock::advance(14 * 86400); // /old unused 16 days, /recent 14
    restart();
    EXPECT_FALSE(LMLCache::sharedAdCache()->existCacheDataFromURL(url("/old")));
    EXPECT_TRUE(LMLCache::sharedAdCache()->existCacheDataFromURL(url("/recent")));
}

TEST_F(LMLCacheTest, RevalidationReplacesARowOnlyWithAFreshCopy)
{
    struct Case {
        const char* path;
        std::function<void(StaticImageHost&, const std::string&)> change;
        const char* expected;
    };
    // A 304 keeps the row, a newer copy replaces it, and 404 or 500 error pages keep the old row
    // but are logged.
    const Case cases[] = {
        { "/same", [](StaticImageHost&, const std::string&) { }, "first" }, // 304
        { "/newer", [](StaticImageHost& h, const std::string& p) { h.put(p, "second", kTuesday); }, "second" },
        { "/gone", [](StaticImageHost& h, const std::string& p) { h.script(p, 404, "<html>404</html>"); }, "first" },
        { "/broken", [](StaticImageHost& h, const std::string& p) { h.script(p, 500, "<html>error page</html>"); }, "first" },
    };
    // An empty Last-Modified gives the row nothing to send in If-Modified-Since.
    host.put("/nodate", "undated", "");
    get("/nodate");
    for (const Case& c : cases) {
        host.put(c.path, "first", kMonday);
        ASSERT_EQ(get(c.path), "first");
        c.change(host, c.path);
    }
    restart();
    runRevalidation();
    for (const Case& c : cases) {
        EXPECT_EQ(stored(c.path), c.expected) << c.path;
        EXPECT_EQ(host.requestCount(c.path), 2u) << c.path; // the fetch and the revalidation only
    }
    EXPECT_EQ(host.requestCount("/nodate"), 1u); // no Last-Modified: never revalidated
    EXPECT_EQ(logged("status code:404"), 1u);
    EXPECT_EQ(logged("status code:500"), 1u);
    // Only the revalidation request carries the header, and it must send back the stored value
    // unchanged.
    for (const auto& request : host.requests()) {
        if (request.target == "/same" && request.ifModifiedSince) {
            EXPECT_EQ(*request.ifModifiedSince, kMonday);
        }
    }
    // The new Last-Modified is kept: the next start's revalidation hears 304.
    restart();
    runRevalidation();
    EXPECT_EQ(stored("/newer"), "second");
}

TEST_F(LMLCacheTest, FailedFetchesStoreNothing)
{
    host.script("/missing", 404, "<html>no</html>");
    host.put("/empty", "", kMonday);
    struct Case {
        std::string key;
        const char* log;
    };
    // A 404, an empty 200 body, a file URL and a refused connection each return nothing, store no
    // row and log a reason.
    const Case cases[] = {
        { host.url("/missing"), "status code:404" },
        { host.url("/empty"), "status code:200" },
        { "file:///etc/hostname", "only http and https" }, // a server's file URL must not read local files
        { "http://127.0.0.1:1/refused", "error:" },
    };
    for (const Case& c : cases) {
        const pf::URL target = *pf::URL::URLWithString(c.key);
        EXPECT_FALSE(LMLCache::sharedAdCache()->getDataFromURL(target, true)) << c.key;
        EXPECT_FALSE(LMLCache::sharedAdCache()->existCacheDataFromURL(target)) << c.key;
        EXPECT_GE(logged(c.log), 1u) << c.key;
        // The second call, without autoCache, must also return nothing, so the failure did not
        // leave anything in memory either.
        EXPECT_FALSE(LMLCache::sharedAdCache()->getDataFromURL(target, false)) << c.key;
    }
}

TEST_F(LMLCacheTest, WithoutAutoCacheTheDatabaseIsNeitherReadNorWritten)
{
    // Without autoCache the body is kept in memory only; the row check after restart proves
    // nothing reached the database.
    host.put("/a", "one", kMonday);
    EXPECT_EQ(get("/a", false), "one");
    EXPECT_EQ(LMLCache::sharedAdCache()->memoryKeys().size(), 1u);
    restart();
    EXPECT_FALSE(LMLCache::sharedAdCache()->existCacheDataFromURL(url("/a")));

    EXPECT_EQ(get("/a"), "one"); // now stored
    host.put("/a", "two", kTuesday);
    LMLCache::sharedAdCache()->clearMemoryData();
    // Without autoCache the existing row is not read either, so the server's changed body is
    // returned and the row stays stale.
    EXPECT_EQ(get("/a", false), "two"); // from the server, not the row
    LMLCache::sharedAdCache()->clearMemoryData();
    // With autoCache back on, the untouched row still answers with the first body.
    EXPECT_EQ(get("/a"), "one");
}

TEST_F(LMLCacheTest, ADamagedDatabaseIsMadeAgainOnce)
{
    host.put("/a", "one", kMonday);
    get("/a");
    restart();
    // Fills the database file with 4096 bytes of 0x5a, and removing the -wal and -shm files leaves
    // only that file to open. The cache must log once, start an empty database, stay usable with
    // status 1, and keep new rows across the next restart without logging again.
    ASSERT_TRUE(pf::FileManager::writeContents(LMLCache::databasePath(), pf::Data(4096, 0x5a), false));
    for (const char* suffix : { "-wal", "-shm" })
        pf::FileManager::removeItem(LMLCache::databasePath() + suffix);
    auto cache = LMLCache::sharedAdCache();
    EXPECT_EQ(cache->status(), 1);
    EXPECT_TRUE(cache->isUseCache());
    EXPECT_EQ(logged("is damaged"), 1u);
    EXPECT_FALSE(cache->existCacheDataFromURL(url("/a")));
    EXPECT_EQ(get("/a"), "one");
    restart();
    EXPECT_TRUE(LMLCache::sharedAdCache()->existCacheDataFromURL(url("/a")));
    EXPECT_EQ(logged("is damaged"), 1u);
}

TEST_F(LMLCacheTest, OpeningAndClosingFollowTheStatus)
{
    auto cache = LMLCache::sharedAdCache();
    // In this test, status 1 goes with an open database and 2 with a closed one. Closing twice
    // succeeds, and while closed a fetch is kept in memory only.
    EXPECT_EQ(cache->status(), 1);
    EXPECT_TRUE(cache->closeSqlite3());
    EXPECT_EQ(cache->status(), 2);
    EXPECT_TRUE(cache->closeSqlite3());
    host.put("/a", "one", kMonday);
    EXPECT_EQ(get("/a"), "one"); // fetched, kept in memory only
    cache->clearMemoryData();
    EXPECT_FALSE(cache->existCacheDataFromURL(url("/a")));
    EXPECT_TRUE(cache->openSqlite3());
    EXPECT_EQ(cache->status(), 1);
    cache->printSqlite3Table();
    // printSqlite3Table writes its fixed heading to the log exactly once.
    EXPECT_EQ(logged("打印数据库表信息"), 1u);
}

TEST_F(LMLCacheTest, RevalidationRunsOnTheMainLoopWhenAWorkerMadeTheCache)
{
    host.put("/a", "one", kMonday);
    get("/a");
    restart();
    // The cache is first made on a worker thread with no run loop, yet its revalidation timer must
    // still fire from the main loop, which shows up as a second request.
    std::thread([] { LMLCache::sharedAdCache(); }).join();
    runRevalidation();
    EXPECT_EQ(host.requestCount("/a"), 2u);
}

TEST_F(LMLCacheTest, FetchesScanAndMemoryWarningsAtOnce)
{
    for (int i = 0; i < 8; ++i)
        host.put("/p" + std::to_string(i), "payload" + std::to_string(i), kMonday);
    for (int i = 0; i < 8; ++i)
        get("/p" + std::to_string(i));
    host.put("/p0", "changed", kTuesday);
    restart();
    auto cache = LMLCache::sharedAdCache();
    std::atomic<bool> wrong { false };
    std::vector<std::thread> threads;
    // Four threads fetch 40 times each while a fifth thread revalidates and the main thread posts
    // memory warnings that clear memory. Every read must give the original body, or "changed" for
    // /p0 only.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 40; ++n) {
                const int i = (n + t) % 8;
                auto data = cache->getDataFromURL(url("/p" + std::to_string(i)), true);
                const std::string text = data ? pf::stringFromData(*data) : "";
                if (text != "payload" + std::to_string(i) && !(i == 0 && text == "changed"))
                    wrong = true;
            }
        });
    threads.emplace_back([&] { cache->revalidate(); });
    for (int n = 0; n < 20; ++n)
        pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kApplicationDidReceiveMemoryWarningNotification, nullptr);
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(wrong);
    // Once all threads have joined, the /p0 row holds the revalidated body, and one more warning
    // leaves memory empty.
    EXPECT_EQ(stored("/p0"), "changed");
    pf::NotificationCenter::defaultCenter().postNotificationName_object(pf::kApplicationDidReceiveMemoryWarningNotification, nullptr);
    EXPECT_TRUE(cache->memoryKeys().empty());
}

TEST_F(LMLCacheTest, LocalFilesAndImages)
{
    const std::string path = dir + "/local.txt";
    ASSERT_TRUE(pf::FileManager::writeContents(path, pf::dataFromString("local"), false));
    auto cache = LMLCache::sharedAdCache();
    // Local file data is kept in memory under its path, so it is still returned after the file is
    // deleted.
    EXPECT_EQ(pf::stringFromData(*cache->getDataFromLocalFile(path)), "local");
    pf::FileManager::removeItem(path);
    EXPECT_EQ(pf::stringFromData(*cache->getDataFromLocalFile(path)), "local"); // from memory
    EXPECT_FALSE(cache->getDataFromLocalFile(dir + "/none"));
    EXPECT_FALSE(cache->getImageFromLocalFile(path + "x"));
    host.put("/not-an-image", "text", kMonday);
    // A body that does not decode as an image returns nothing and adds no memory key.
    EXPECT_FALSE(cache->getImageFromURL(url("/not-an-image"), false));
    EXPECT_TRUE(cache->memoryKeys().size() == 1); // only the local file: the text made no image
}

} // namespace
