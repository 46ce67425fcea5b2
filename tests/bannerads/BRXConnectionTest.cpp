/*
 * Exercises the URL connection, its shared response cache and the cached file against a fake ad
 * server that each fixture test starts locally. LoadRecorder counts every delegate callback of one
 * load, and the fixture's load helper starts a connection, pumps the run loop until the recorder
 * has finished or failed, and hands the recorder back. The cache is static and outlives
 * connections, so it is cleared before and after each fixture test. Other tests cover caching by
 * slot name, POST requests, keeping and revalidating a downloaded file, archiving cache entries,
 * naming the folder a cached file lives in, and reading a stored file as an image.
 */
#include "BannerRunLoop.h"
#include "BannerTestHome.h"
#include "bannerads/BRXCachedFile.h"
#include "bannerads/BRXURLConnection.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "tests/support/FakeAdServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using tk::test::FakeAdServer;

// Dereferences the parse result, so every string passed here must be a well-formed URL.
pf::URL url(const std::string& text) { return *pf::URL::URLWithString(text); }

// Keeps the latest body, base URL, error and status beside the counts, so a test can check both
// that a load ended exactly once and how it ended.
struct LoadRecorder : BRXURLConnectionDelegate {
    int finishes = 0, failures = 0, cachedResponses = 0, redirects = 0;
    std::string body;
    std::optional<std::string> base;
    std::optional<pf::Error> error;
    int status = 0;
    bool useCache = false;
    bool refuseRedirects = false;
    // An error refuses the redirect and nothing lets it go ahead. The refusal reaches the delegate
    // as a failure with status -1, as the redirect test shows.
    std::optional<pf::Error> shouldRedirectToURL(BRXURLConnection&, const pf::URL&) override
    {
        if (refuseRedirects)
            return pf::Error::make("test", 1, "no redirects");
        return std::nullopt;
    }
    void loadDidReceiveRedirectResponse(BRXURLConnection&, const pf::URLResponse&) override { ++redirects; }
    // The connection asks this before it uses a cached response, so useCache decides whether the
    // load may be answered from the cache.
    bool loadShouldUseCachedResponse(BRXURLConnection&, const pf::URLResponse&) override { return useCache; }
    void loadDidReceiveCachedResponse(BRXURLConnection&, const pf::URLResponse&) override { ++cachedResponses; }
    // Keeps the final URL as the base, which after a redirect is the target rather than the URL
    // first asked for.
    void loadDidFinish_baseURL(BRXURLConnection&, const std::string& text, const pf::URL& baseURL) override
    {
        ++finishes;
        body = text;
        base = baseURL.absoluteString();
    }
    void loadDidFail_httpStatusCode(BRXURLConnection&, const std::optional<pf::Error>& e, int code) override
    {
        ++failures;
        error = e;
        status = code;
    }
    // A load is over once either a finish or a failure has arrived.
    bool done() const { return finishes + failures > 0; }
};

class BRXConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion in SetUp stops the test before its body runs, so no test talks to a server
        // that failed to start.
        ASSERT_TRUE(server.start()) << "python3 is needed for the fake ad server";
        BRXURLConnection::clearCache();
    }
    void TearDown() override { BRXURLConnection::clearCache(); }
    // Sets the recorder's answers before the connection starts, since the delegate is asked about
    // caching and redirects while the load runs.
    std::shared_ptr<LoadRecorder> load(const std::string& pathAndQuery, bool useCache = false, bool refuse = false)
    {
        auto recorder = std::make_shared<LoadRecorder>();
        recorder->useCache = useCache;
        recorder->refuseRedirects = refuse;
        auto connection = std::make_shared<BRXURLConnection>();
        connection->startWithURL_forDelegate(url(server.url(pathAndQuery)), recorder);
        // A load that never ends fails this expectation with its path and query, and the recorder
        // is still returned for the remaining checks.
        EXPECT_TRUE(runUntil([&] { return recorder->done(); })) << pathAndQuery;
        runUntil([] { return true; });
        return recorder;
    }
    BannerTestHome home;
    FakeAdServer server;
};

// A 200 finishes, while 400, 404 and 500 fail. The error is in the kit's domain, with code 0 for
// 400 and code 3 for 404 and 500, and the HTTP status is passed to the delegate.
TEST_F(BRXConnectionTest, ErrorStatusesFailWithTheKitsErrors)
{
    struct Case {
        int status;
        bool fails;
        long code;
    };
    // Every page carries body=x, so a finish always has something to deliver.
    const Case cases[] = { { 200, false, 0 }, { 400, true, 0 }, { 404, true, 3 }, { 500, true, 3 } };
    for (const Case& c : cases) {
        auto r = load("/page?status=" + std::to_string(c.status) + "&body=x");
        EXPECT_EQ(r->failures, c.fails ? 1 : 0) << c.status;
        EXPECT_EQ(r->finishes, c.fails ? 0 : 1) << c.status;
        if (c.fails) {
            ASSERT_TRUE(r->error) << c.status;
            EXPECT_EQ(r->error->domain, "com.banrix.ads");
            EXPECT_EQ(r->error->code, c.code) << c.status;
            EXPECT_EQ(r->status, c.status);
        }
    }
}

TEST_F(BRXConnectionTest, FollowsOrRefusesRedirects)
{
    // The target is percent-encoded so that its own query survives inside the redirect's query.
    // The finished load reports the target URL as its base, and one redirect response was seen.
    auto followed = load("/redirect?to=/page%3Fbody%3Dhere");
    EXPECT_EQ(followed->finishes, 1);
    EXPECT_EQ(followed->body, "here");
    EXPECT_EQ(followed->redirects, 1);
    EXPECT_EQ(*followed->base, server.url("/page?body=here"));

    // A refused redirect fails the load with status -1, which is no HTTP status, and never
    // finishes it.
    auto refused = load("/redirect?to=/page", false, true);
    EXPECT_EQ(refused->failures, 1);
    EXPECT_EQ(refused->status, -1);
    EXPECT_EQ(refused->finishes, 0);

    // Only checks that the load ends exactly once, as a finish or a failure.
    auto elsewhere = load("/redirect?to=market%3A%2F%2Fdetails%3Fid%3D1"); // a scheme no load can follow
    EXPECT_EQ(elsewhere->finishes + elsewhere->failures, 1);
}

// The first response, cacheable for sixty seconds, is stored under its slot name. A later request
// with the same slot name but another n and body is answered with the stored body.
TEST_F(BRXConnectionTest, CachesResponsesBySlotname)
{
    auto first = load("/page?slotname=s1&n=1&body=ad1&h_Cache-Control=max-age%3D60", true);
    ASSERT_EQ(first->finishes, 1);
    EXPECT_EQ(BRXURLConnection::cacheCount(), 1u);
    int hits = server.hits("/page");

    // Built by hand with setAllowCache rather than through the helper, so the test can check that
    // the answer arrives inside startWithURL_forDelegate itself, before any run of the loop, and
    // that the connection is no longer in progress.
    auto recorder = std::make_shared<LoadRecorder>();
    auto connection = std::make_shared<BRXURLConnection>();
    connection->setAllowCache(true);
    connection->startWithURL_forDelegate(url(server.url("/page?slotname=s1&n=2&body=other")), recorder);
    EXPECT_EQ(recorder->finishes, 1); // from the cache at once
    EXPECT_EQ(recorder->cachedResponses, 1);
    EXPECT_EQ(recorder->body, "ad1");
    EXPECT_FALSE(connection->isInProgress());
    EXPECT_EQ(server.hits("/page"), hits); // no new request reached the server

    // With no-store or max-age=0 nothing is kept. A response without Cache-Control is stored.
    struct Case {
        const char* headers;
        bool stored;
    };
    const Case cases[] = {
        { "&h_Cache-Control=no-store", false },
        { "&h_Cache-Control=max-age%3D0", false },
        { "", true }, // stored without expiry, dropped at its first lookup
    };
    // Clears the cache on each pass so that the count shows only what this one load stored.
    for (const Case& c : cases) {
        BRXURLConnection::clearCache();
        load(std::string("/page?slotname=s2&body=b") + c.headers, true);
        EXPECT_EQ(BRXURLConnection::cacheCount(), c.stored ? 1u : 0u) << c.headers;
    }
    // The lookup finds no usable entry for the slot stored without expiry and removes it, which
    // leaves the cache empty.
    auto probe = std::make_shared<BRXURLConnection>();
    EXPECT_FALSE(probe->cachedResponseForURL(url(server.url("/page?slotname=s2"))));
    EXPECT_EQ(BRXURLConnection::cacheCount(), 0u);

    // Thirty different slot names, each cacheable for a minute, end with exactly kCacheLimit
    // entries, so storing past the limit drops entries instead of growing the cache.
    for (int i = 0; i < 30; ++i)
        load("/page?slotname=k" + std::to_string(i) + "&h_Cache-Control=max-age%3D60", true);
    EXPECT_EQ(BRXURLConnection::cacheCount(), BRXURLConnection::kCacheLimit);
}

TEST_F(BRXConnectionTest, SendsPostBodies)
{
    // With data, the request is a POST whose Content-Length is the byte count, 2 here, and whose
    // Content-Type is the given type. Without data it stays a GET.
    pf::URLRequest request = BRXURLConnection::requestForURL_withData_andType(url("http://a.test/"), pf::Data { 'a', 'b' }, std::string("text/plain"));
    EXPECT_EQ(request.HTTPMethod(), "POST");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), "2");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "text/plain");
    EXPECT_EQ(BRXURLConnection::requestForURL_withData_andType(url("http://a.test/"), std::nullopt, std::string("x")).HTTPMethod(), "GET");
    // The cache key takes only the slot name from the query: these URLs differ in the order of the
    // query and in x, yet give the same key.
    EXPECT_EQ(BRXURLConnection::cacheKeyForURL(url("http://h.test/p?slotname=s&x=1")), BRXURLConnection::cacheKeyForURL(url("http://h.test/p?x=2&slotname=s")));
}

// Counts finished and failed downloads and keeps the last failure's error, which may be empty.
struct FileRecorder : BRXCachedFileDelegate {
    int ends = 0, failures = 0;
    std::optional<pf::Error> error;
    void cachedFileDownloadDidEnd(BRXCachedFile&) override { ++ends; }
    void cachedFile_downloadDidFail(BRXCachedFile&, const std::optional<pf::Error>& e) override
    {
        ++failures;
        error = e;
    }
};

// The first validate downloads the file, stores it under the default cache path in a folder named
// for the host, and records the server's Last-Modified time as the file's date.
TEST_F(BRXConnectionTest, KeepsAFileAndRevalidatesIt)
{
    auto recorder = std::make_shared<FileRecorder>();
    auto file = BRXCachedFile::initWithDelegate_URL(recorder, url(server.url("/ad-script-v40.js")));
    file->validate();
    ASSERT_TRUE(runUntil([&] { return recorder->ends + recorder->failures > 0; }));
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_NE(file->contentAsString().find("BRXS_buildAdURL"), std::string::npos);
    EXPECT_EQ(file->filePath().rfind(BRXURLConnection::defaultCachePath() + "/127.0.0.1/", 0), 0u)
        << file->filePath();
    EXPECT_EQ(file->fileModificationDate(), "Tue, 14 Nov 2023 22:13:20"); // the server's Last-Modified, no zone name
    EXPECT_EQ(server.hits("/ad-script-v40.js"), 1);

    // The second validate sends the stored date back, as the server's last request shows. The 304
    // answer counts as a successful end and leaves the stored content as it was.
    file->validate(); // revalidation: 304 keeps the file
    ASSERT_TRUE(runUntil([&] { return recorder->ends == 2 || recorder->failures > 0; }));
    EXPECT_EQ(file->httpStatusCode(), 304);
    EXPECT_NE(server.last("/ad-script-v40.js").find("Tue, 14 Nov 2023 22:13:20"), std::string::npos);
    EXPECT_NE(file->contentAsString().find("BRXS_buildAdURL"), std::string::npos);

    // When the server fails the download, the delegate hears a failure without an error object,
    // and the stored file stays until invalidate deletes it.
    server.set("script_fail", "1");
    file->validateWithCacheBuster();
    ASSERT_TRUE(runUntil([&] { return recorder->failures == 1; }));
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(file->fileExists()); // a failed download keeps the file
    file->invalidate();
    EXPECT_FALSE(file->fileExists());
}

// The caller keeps only a weak pointer to the factory's connection, yet the request still
// completes. Once it has finished, the connection is released, which the test sees when the weak
// pointer expires.
TEST_F(BRXConnectionTest, TheFactoryStartsAConnectionTheCallerNeedNotHold)
{
    struct Recorder : pf::URLConnectionDelegate {
        int status = 0;
        std::string body;
        bool finished = false;
        void connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& response) override { status = response.statusCode(); }
        void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override { body.append(data.begin(), data.end()); }
        void connectionDidFinishLoading(pf::URLConnection&) override { finished = true; }
        void connection_didFailWithError(pf::URLConnection&, const pf::Error&) override { finished = true; }
    };
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<pf::URLConnection> running
        = BRXMNSURLConnectionFactory::sharedFactory()->connectionWithRequest_delegate(pf::URLRequest(url(server.url("/page?body=once"))), recorder);
    ASSERT_TRUE(runUntil([&] { return recorder->finished; }));
    EXPECT_EQ(recorder->status, 200);
    EXPECT_EQ(recorder->body, "once");
    EXPECT_EQ(server.hits("/page"), 1);
    runUntil([&] { return running.expired(); });
    EXPECT_TRUE(running.expired()) << "a finished connection lets itself go";
}

// A cache entry survives archivedData and unarchivedFromData, both with its expiry and with no
// expiry and another destination. Body bytes, destination, expiry, status, URL and headers come
// back equal to the original.
TEST_F(BRXConnectionTest, CacheEntriesArchiveAndComeBack)
{
    load("/page?slotname=a1&body=%E5%B9%BF%E5%91%8A&h_Cache-Control=max-age%3D60&h_X-Brxs-Refresh-Rate=30", true);
    std::optional<BRXCachedURLResponse> entry = std::make_shared<BRXURLConnection>()->cachedResponseForURL(url(server.url("/page?slotname=a1")));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->expireDate);
    BRXCachedURLResponse withoutExpiry = *entry;
    withoutExpiry.expireDate.reset();
    withoutExpiry.destinationURL = url("http://elsewhere.test/ad?x=1");
    for (const BRXCachedURLResponse& original : { *entry, withoutExpiry }) {
        std::optional<pf::Data> archive = original.archivedData();
        ASSERT_TRUE(archive);
        std::optional<BRXCachedURLResponse> back = BRXCachedURLResponse::unarchivedFromData(*archive);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->data, original.data);
        EXPECT_EQ(std::string(back->data.begin(), back->data.end()), "广告");
        EXPECT_EQ(back->destinationURL.absoluteString(), original.destinationURL.absoluteString());
        EXPECT_EQ(back->expireDate.has_value(), original.expireDate.has_value());
        if (original.expireDate) {
            EXPECT_EQ(back->expireDate->timeIntervalSince1970(), original.expireDate->timeIntervalSince1970());
        }
        EXPECT_EQ(back->response.statusCode(), 200);
        EXPECT_EQ(back->response.url().absoluteString(), original.response.url().absoluteString());
        // The header is read in lower case, so header lookup on the restored response ignores
        // case.
        EXPECT_EQ(back->response.valueForHTTPHeaderField("x-brxs-refresh-rate"), "30");
    }

    // Archives that hold anything else, or are damaged, give nothing.
    pf::ArchivedObject other = entry->archivedObject();
    // An archive that is valid in every other way but lacks the response field is refused.
    other.fields.erase("response");
    std::optional<pf::Data> whole = entry->archivedData();
    ASSERT_TRUE(whole);
    // Each entry pairs archive bytes that must be refused with a label for the failure message.
    const std::pair<pf::Data, const char*> refused[] = {
        { *pf::KeyedArchiver::archivedDataWithRootObject(other.toValue()), "no response" },
        { *pf::KeyedArchiver::archivedDataWithRootObject(pf::Value::makeDictionary({ { "a", 1 } })), "a plain dictionary" },
        { pf::Data(whole->begin(), whole->begin() + whole->size() / 2), "cut in half" },
        { pf::Data {}, "empty" },
    };
    for (const auto& [archive, what] : refused)
        EXPECT_FALSE(BRXCachedURLResponse::unarchivedFromData(archive)) << what;
}

// Each host becomes one folder name that cannot point elsewhere: a colon or slash is
// percent-encoded, a lone dot or double dot becomes %2E with a trailing %, and an empty host
// becomes "%". The result is never empty, "." or "..", and holds no slash.
TEST(BRXCachedFile, NamesHostFoldersThatStayInside)
{
    const std::pair<const char*, const char*> cases[] = {
        { "ads.example.org", "ads.example.org" },
        { "127.0.0.1:8080", "127.0.0.1%3A8080" },
        { "..", "%2E%2E%" },
        { ".", "%2E%" },
        { "", "%" },
        { "a/../b", "a%2F..%2Fb" },
    };
    for (auto [host, folder] : cases)
        EXPECT_EQ(BRXCachedFile::folderNameForHost(host), folder) << host;
    // The date formatter and parser agree on this pair: the output has no zone name and the parser
    // accepts the same text with a trailing space.
    EXPECT_EQ(BRXCachedFile::formatHTTPDate(784111777), "Sun, 06 Nov 1994 08:49:37");
    EXPECT_EQ(BRXCachedFile::parseHTTPDate("Sun, 06 Nov 1994 08:49:37 "), 784111777);
}

} // namespace

namespace {

// A file whose name ends in @2x before the extension gives an image of scale 2, and a plain name
// gives scale 1. A missing file, or bytes that are not an image, give no image.
TEST(BRXCachedFile, ReadsItsFileAsAnImageAtTheScaleItsNameGives)
{
    BannerTestHome home;
    // Reads a small PNG from the source tree named by TK_SOURCE_DIR, so the test needs that
    // variable set.
    std::ifstream png(std::string(std::getenv("TK_SOURCE_DIR")) + "/tests/fuzz/corpus/fuzz_image_decode/small.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const std::pair<const char*, double> cases[] = { { "http://a.test/logo@2x.png", 2 }, { "http://a.test/logo.png", 1 } };
    for (auto [source, scale] : cases) {
        auto file = BRXCachedFile::initWithDelegate_URL({}, url(source));
        EXPECT_FALSE(file->contentAsImage()) << source; // no file yet
        // filePath only names where the file goes, so the test makes the folder and writes the
        // bytes itself where a download would put them.
        std::filesystem::create_directories(std::filesystem::path(file->filePath()).parent_path());
        std::ofstream(file->filePath(), std::ios::binary) << bytes;
        auto image = file->contentAsImage();
        ASSERT_TRUE(image) << source;
        EXPECT_EQ(image->scale(), scale) << source;
        std::ofstream(file->filePath(), std::ios::binary) << "not an image";
        EXPECT_FALSE(file->contentAsImage()) << source;
        // Deletes the file so that the next case and later tests start without it.
        file->invalidate();
    }
}

} // namespace
