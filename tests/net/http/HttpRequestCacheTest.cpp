/*
 * Tests how HttpRequest works with a download-cache delegate. FakeCache answers every cache
 * question from fields a test can set, and serves one temporary file as the cached body. Each test
 * binds a request to that cache and runs it against a local scripted server, or against a server
 * that drops the connection. The fixture writes the cached body before each test, then removes it
 * and closes idle connections afterwards. The cases cover: no cache by default, a cached copy
 * served without the network, validators sent on revalidation, falling back to the cache after a
 * failed load, header names in any case, and a cache that throws.
 */
#include "net/http/HttpRequest.h"
#include "tests/net/http/HttpTestSupport.h"

#include "platform/foundation/FileManager.h"
#include "platform/net/HttpConnection.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tk::test;

namespace {

// A cache holding one response for every URL, as a test sets it.
class FakeCache : public HttpCacheDelegate {
public:
    // Feeds both canUseCachedDataForRequest and isCachedDataCurrentForRequest; tests set it false
    // to make the request go to the server instead of serving the cached file.
    bool canUse = true;
    // Each call to canUseCachedDataForRequest lowers it by one, and the answer can be yes only
    // when its value before the call was zero or less: set to 1, the first ask says no and the
    // second says yes.
    int askedBeforeYes = 0; // answers no to the first asks
    int policy = 0;
    // Counts calls to storeResponseForRequest_maxAge, so a test can check that a response loaded
    // from the network was handed to the cache.
    int stored = 0;
    // The file that holds the cached body for every URL; SetUp writes the six bytes "cached" to
    // it.
    std::string dataPath;
    // Cached headers for every URL: Content-Length matches the six-byte body, and the Etag is what
    // an AskServerIfModified request sends back as If-None-Match.
    pf::Value headers = pf::Value::makeDictionary({ { "Content-Type", "text/plain; charset=utf-8" }, { "Content-Length", "6" },
                                                    { "Etag", "\"v1\"" } });

    int defaultCachePolicy() override { return policy; }
    // The comparison uses the value before the post-decrement, and the counter keeps falling on
    // every call, even when canUse is false.
    bool canUseCachedDataForRequest(HttpRequest&) override { return canUse && askedBeforeYes-- <= 0; }
    void removeCachedDataForRequest(HttpRequest&) override { }
    bool isCachedDataCurrentForRequest(HttpRequest&) override { return canUse; }
    void storeResponseForRequest_maxAge(HttpRequest&, double) override { ++stored; }
    std::optional<pf::Value> cachedResponseHeadersForURL(const pf::URL&) override { return headers; }
    // The body is read from disk on each call, so it is whatever SetUp wrote to dataPath.
    std::optional<pf::Data> cachedResponseDataForURL(const pf::URL&) override { return pf::FileManager::contentsAtPath(dataPath); }
    std::optional<std::string> pathToCachedResponseDataForURL(const pf::URL&) override { return dataPath; }
    // No header or storage paths are offered, so storing a response only bumps the stored counter.
    std::optional<std::string> pathToCachedResponseHeadersForURL(const pf::URL&) override { return std::nullopt; }
    std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(HttpRequest&) override { return std::nullopt; }
    std::optional<std::string> pathToStoreCachedResponseDataForRequest(HttpRequest&) override { return std::nullopt; }
    void clearCachedResponsesForStoragePolicy(int) override { }
};

// Gives each test its own FakeCache and RecordingDelegate; both are shared_ptrs so requests can
// hold them as their cache and delegate.
class HttpRequestCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProxyEnvironment();
        // A unique file name per test, so runs never share a cached body.
        cache_->dataPath = pf::FileManager::uniqueTemporaryPath("cached", ".txt");
        pf::FileManager::writeContents(cache_->dataPath, pf::dataFromString("cached"), false);
    }
    void TearDown() override
    {
        pf::FileManager::removeItem(cache_->dataPath);
        // Idle connections left open by a test are closed so the next test starts with none.
        pf::HttpConnection::closeAllIdleConnections();
    }
    std::shared_ptr<FakeCache> cache_ = std::make_shared<FakeCache>();
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

} // namespace

// No test here installs a class-wide cache, so both the default and a new request's cache are
// null.
TEST_F(HttpRequestCache, NoCacheUnlessOneIsSet)
{
    EXPECT_EQ(HttpRequest::defaultCache(), nullptr);
    EXPECT_EQ(HttpRequest::requestWithURL(pf::URL::URLWithString("http://127.0.0.1/"))->downloadCache(), nullptr);
}

// The server would answer "network", so a body of "cached" with status 200, an empty server log
// and a lone "finished" event show the copy came from the cache.
TEST_F(HttpRequestCache, UsableCachedResponseIsServedWithoutTheNetwork)
{
    ScriptedServer server([](const ReceivedRequest&, int) { return httpResponse(200, "OK", "network"); });
    auto request = HttpRequest::requestWithURL_usingCache(server.URL("/c"), cache_);
    runRequest(request, delegate_);
    EXPECT_EQ(delegate_->events, (std::vector<std::string> { "finished" }));
    EXPECT_TRUE(request->didUseCachedResponse());
    EXPECT_EQ(request->responseString(), "cached");
    EXPECT_EQ(request->responseStatusCode(), 200);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpRequestCache, ValidatorsAreSentAndAFailedLoadFallsBackToTheCache)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        return httpResponse(200, "OK", r.headers.value("If-None-Match").value_or("no validator"));
    });
    // Refusing the cached copy makes the request load from the server, carrying the stored Etag as
    // If-None-Match; the server echoes it back as the body.
    cache_->canUse = false;
    auto request = HttpRequest::requestWithURL_usingCache_andCachePolicy(server.URL("/v"), cache_, HttpCachePolicy::AskServerIfModified);
    runRequest(request, delegate_);
    EXPECT_EQ(request->responseString(), "\"v1\"");
    // The fresh 200 response was passed to the cache exactly once.
    EXPECT_EQ(cache_->stored, 1);

    // The first ask (before loading) says no; after the load failed, the cached copy serves.
    TestServer dropping([](TestPeer& peer) { peer.readRequest(); });
    cache_->canUse = true;
    cache_->askedBeforeYes = 1;
    // The dropping server reads the request and ends without answering, so the load fails and
    // FallbackToCacheIfLoadFails turns to the cache.
    auto fallback = HttpRequest::requestWithURL_usingCache_andCachePolicy(*pf::URL::URLWithString(dropping.url("/f")), cache_,
                                                                        HttpCachePolicy::FallbackToCacheIfLoadFails);
    auto delegate = std::make_shared<RecordingDelegate>();
    runRequest(fallback, delegate);
    EXPECT_EQ(delegate->events.back(), "finished");
    EXPECT_EQ(fallback->responseString(), "cached");
    // A load that failed but was served from the cache leaves no error on the request.
    EXPECT_FALSE(fallback->error());
}

// Cached headers are read whatever the case the server spelled them in: the validators are sent
// back, and a copy served from the cache has its length.
TEST_F(HttpRequestCache, CachedHeadersAreFoundWhateverTheirCase)
{
    ScriptedServer server([](const ReceivedRequest& r, int) {
        // Echoes both validators separated by a space, with "-" for one that did not arrive.
        return httpResponse(200, "OK", r.headers.value("If-None-Match").value_or("-") + " " + r.headers.value("If-Modified-Since").value_or("-"));
    });
    const std::string modified = "Sat, 12 Dec 2026 10:00:00 GMT";
    // Three spellings of each header name; every round must find the same values.
    for (const auto& [etag, lastModified, length] : { std::tuple { "Etag", "Last-Modified", "Content-Length" },
                                                      std::tuple { "ETag", "last-modified", "content-length" },
                                                      std::tuple { "etag", "LAST-MODIFIED", "CONTENT-LENGTH" } }) {
        SCOPED_TRACE(etag);
        // Replaces the headers wholesale, so only the spelling under test is present.
        cache_->headers = pf::Value::makeDictionary({ { etag, "\"v2\"" }, { lastModified, modified }, { length, "6" } });
        cache_->canUse = false;
        auto revalidated = HttpRequest::requestWithURL_usingCache_andCachePolicy(server.URL("/v"), cache_, HttpCachePolicy::AskServerIfModified);
        auto delegate = std::make_shared<RecordingDelegate>();
        runRequest(revalidated, delegate);
        // The echo is the Etag, a space and the Last-Modified value, proving both were found under
        // that spelling.
        EXPECT_EQ(revalidated->responseString(), "\"v2\" " + modified);

        cache_->canUse = true;
        auto served = HttpRequest::requestWithURL_usingCache(server.URL("/v"), cache_);
        auto again = std::make_shared<RecordingDelegate>();
        runRequest(served, again);
        EXPECT_TRUE(served->didUseCachedResponse());
        // The length comes from the cached Content-Length header, whatever its case: six.
        EXPECT_EQ(served->contentLength(), 6u);
    }
}

TEST_F(HttpRequestCache, ExceptionWhileStartingFailsWithCode10)
{
    struct ThrowingCache : FakeCache {
        // Throws from the cache question the request asks while starting.
        bool canUseCachedDataForRequest(HttpRequest&) override { throw std::runtime_error("the cache broke"); }
    };
    // The cache throws while the request starts, and the only event recorded is "failed".
    auto request = HttpRequest::requestWithURL_usingCache(pf::URL::URLWithString("http://127.0.0.1:9/x"), std::make_shared<ThrowingCache>());
    runRequest(request, delegate_);
    EXPECT_EQ(delegate_->events, (std::vector<std::string> { "failed" }));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, UnhandledExceptionError);
    // The description is the exception's type name, and userInfo's failure reason holds its what()
    // text.
    EXPECT_EQ(request->error()->localizedDescription(), "std::runtime_error");
    EXPECT_EQ(request->error()->userInfo["NSLocalizedFailureReason"].stringValue(), "the cache broke");
}
