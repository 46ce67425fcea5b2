/*
 * Tests URLCache storage and eviction by size and recency, and its freshness, storability and
 * revalidation rules. It also tests how URLResponse reads its headers and survives keyed
 * archiving. Requests all go to one fixed host, so only the path tells entries apart. Stored
 * entries carry filler bytes whose count is all that matters. Freshness is judged against the
 * fixed moment kNow passed to isFresh, with dates built from it, so results do not depend on when
 * the tests run.
 */
#include "platform/foundation/CLocale.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLResponse.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace pf;

namespace {

// URLWithString gives an optional that is dereferenced here, so every path passed in must form a
// valid URL.
URLRequest requestFor(const std::string& path) { return URLRequest(*URL::URLWithString("http://127.0.0.1:8080" + path)); }

// A 200 response with no header fields and `bytes` copies of 'x' as its data.
CachedURLResponse entryOf(const std::string& path, size_t bytes)
{
    return CachedURLResponse(URLResponse::HTTPResponse(requestFor(path).url(), 200, {}), Data(bytes, 'x'));
}

constexpr double kNow = 1800000000; // a moment in 2027

// Formats whole seconds as an HTTP date in UTC. The cast to time_t drops any fraction. The 64-byte
// buffer is well above the 29 characters the format produces.
std::string httpDateAt(double seconds)
{
    std::time_t t = std::time_t(seconds);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char text[64];
    strftime_l(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm, pf::cLocale()); // English names, as HTTP has them
    return text;
}

// Fields are added in order with add, so a name can appear more than once. The URL is always /r.
URLResponse responseWith(int status, const std::vector<std::pair<std::string, std::string>>& fields)
{
    HttpHeaders headers;
    for (const auto& [name, value] : fields)
        headers.add(name, value);
    return URLResponse::HTTPResponse(requestFor("/r").url(), status, headers);
}

} // namespace

TEST(URLCache, EvictsTheLeastRecentlyUsedEntriesToStayWithinItsBytes)
{
    URLCache cache(100 * 1024); // entries up to 5 KB
    for (const char* path : { "/a", "/b", "/c" })
        cache.storeCachedResponse_forRequest(entryOf(path, 4000), requestFor(path));
    // Looking /a up counts as a use, so the order from oldest to newest becomes /b, /c, /a.
    EXPECT_TRUE(cache.cachedResponseForRequest(requestFor("/a"))); // /a is now the newest
    // At 9800 bytes, with each entry charged up to 4400, two of the three entries fit. Only the
    // least recently used one, /b, has to go.
    cache.setMemoryCapacity(2 * 4400 + 1000);
    EXPECT_LE(cache.currentMemoryUsage(), cache.memoryCapacity());
    EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("/b")));
    EXPECT_TRUE(cache.cachedResponseForRequest(requestFor("/c")));
    EXPECT_TRUE(cache.cachedResponseForRequest(requestFor("/a")));
}

TEST(URLCache, KeepsNeitherOversizedNorForbiddenEntriesAndForgetsOnRequest)
{
    URLCache cache(100 * 1024);
    // 6000 bytes is over the per-entry limit, so the store is skipped without error.
    cache.storeCachedResponse_forRequest(entryOf("/big", 6000), requestFor("/big"));
    EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("/big")));

    cache.storeCachedResponse_forRequest(entryOf("/page", 100), requestFor("/page"));
    // A forbidden replacement drops the old entry too; the fragment does not matter.
    CachedURLResponse forbidden(entryOf("/page", 10).response(), Data(10, 'y'), Value(), CachedURLResponse::NotAllowed);
    cache.storeCachedResponse_forRequest(forbidden, requestFor("/page#top"));
    EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("/page")));

    cache.storeCachedResponse_forRequest(entryOf("/page", 100), requestFor("/page"));
    // The fragment is ignored on lookup as well as on store, so "#part" finds the entry stored for
    // /page.
    ASSERT_TRUE(cache.cachedResponseForRequest(requestFor("/page#part")));
    EXPECT_EQ(cache.cachedResponseForRequest(requestFor("/page"))->data().size(), 100u);
    cache.removeCachedResponseForRequest(requestFor("/page"));
    EXPECT_FALSE(cache.cachedResponseForRequest(requestFor("/page")));
    // Zero here also shows that the refused oversized and forbidden stores left no bytes behind.
    EXPECT_EQ(cache.currentMemoryUsage(), 0u);
}

TEST(URLResponse, ReadsTypeLengthEncodingAndFileNameFromTheHeaders)
{
    struct Case {
        const char* name;
        const char* url;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string mimeType;
        long long length;
        std::optional<std::string> encoding;
        std::string filename;
    };
    // The "typed" media type is lowercased and stripped of parameters, while the quoted charset
    // keeps its case. With "chunked", a length is not trusted even though Content-Length says 9.
    // In "untyped", the unreadable "x1" gives -1, and the root path gives the default name
    // index.html. In "attachment", the Content-Disposition name wins, with its directory parts
    // removed.
    const std::vector<Case> cases = {
        { "typed", "http://h/a/page", { { "Content-Type", "Text/HTML; charset=\"GB2312\"" }, { "Content-Length", "42" } }, "text/html", 42, "GB2312", "page" },
        { "chunked", "http://h/data.json", { { "Content-Type", "application/json" }, { "Content-Length", "9" }, { "Transfer-Encoding", "chunked" } }, "application/json", -1, std::nullopt, "data.json" },
        { "untyped", "http://h/", { { "Content-Length", "x1" } }, "application/octet-stream", -1, std::nullopt, "index.html" },
        { "attachment", "http://h/download?id=1", { { "Content-Disposition", "attachment; filename=\"../../report.pdf\"" } }, "application/octet-stream", -1, std::nullopt, "report.pdf" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeaders headers;
        for (const auto& [name, value] : c.fields)
            headers.add(name, value);
        URLResponse response = URLResponse::HTTPResponse(*URL::URLWithString(c.url), 200, headers);
        EXPECT_TRUE(response.isHTTPResponse());
        EXPECT_EQ(response.MIMEType(), c.mimeType);
        EXPECT_EQ(response.expectedContentLength(), c.length);
        EXPECT_EQ(response.textEncodingName(), c.encoding);
        EXPECT_EQ(response.suggestedFilename(), c.filename);
    }
    HttpHeaders utf8;
    utf8.add("Content-Type", "text/plain; charset=utf-8");
    EXPECT_EQ(URLResponse::HTTPResponse(*URL::URLWithString("http://h/"), 200, utf8).textEncoding(), Encoding::UTF8);
    EXPECT_EQ(URLResponse::HTTPResponse(*URL::URLWithString("http://h/"), 404, {}).statusCode(), 404);
    // A code without its own text, like 599, falls back to the text for its hundred-class.
    EXPECT_EQ(URLResponse::localizedStringForStatusCode(404), "not found");
    EXPECT_EQ(URLResponse::localizedStringForStatusCode(599), "server error");
    // A non-HTTP response still lowercases its MIME type and reports status 0.
    URLResponse plain(*URL::URLWithString("http://h/x"), "Image/PNG", 10, std::nullopt);
    EXPECT_FALSE(plain.isHTTPResponse());
    EXPECT_EQ(plain.MIMEType(), "image/png");
    EXPECT_EQ(plain.statusCode(), 0);
}

TEST(URLResponse, SurvivesAKeyedArchiveWithEveryField)
{
    HttpHeaders headers;
    headers.add("Content-Type", "text/html; charset=utf-8");
    headers.add("Set-Cookie", "a=1");
    headers.add("Set-Cookie", "b=2");
    const std::vector<URLResponse> responses = {
        URLResponse::HTTPResponse(*URL::URLWithString("http://h/p?q=1"), 203, headers, "HTTP/1.0"),
        URLResponse(*URL::URLWithString("http://h/x.png"), "image/png", 12, "latin1"),
    };
    // The unarchiver accepts only the listed classes, so the two response class names are added to
    // the property-list ones.
    auto allowed = KeyedUnarchiver::propertyListClasses();
    allowed.insert({ "NSURLResponse", "NSHTTPURLResponse" });
    for (const URLResponse& response : responses) {
        auto archive = KeyedArchiver::archivedDataWithRootObject(response.archivedObject().toValue());
        ASSERT_TRUE(archive);
        auto root = KeyedUnarchiver::unarchiveObjectWithData(*archive, allowed);
        ASSERT_TRUE(root);
        auto back = URLResponse::fromArchivedObject(*ArchivedObject::fromValue(*root));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->url(), response.url());
        EXPECT_EQ(back->statusCode(), response.statusCode());
        EXPECT_EQ(back->HTTPVersion(), response.HTTPVersion());
        EXPECT_EQ(back->headers().fields(), response.headers().fields());
        EXPECT_EQ(back->MIMEType(), response.MIMEType());
        EXPECT_EQ(back->expectedContentLength(), response.expectedContentLength());
        EXPECT_EQ(back->textEncodingName(), response.textEncodingName());
    }
    // This object has the right class name and a URL, but with only these two fields it is not
    // rebuilt into a response.
    ArchivedObject wrong { "NSHTTPURLResponse", {} };
    wrong.fields.set("URL", "http://h/");
    wrong.fields.set("statusCode", "200");
    EXPECT_FALSE(URLResponse::fromArchivedObject(wrong));
}

TEST(URLCache, FreshnessFollowsMaxAgeExpiresAndLastModified)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        bool fresh;
    };
    // The response is 30 seconds old at kNow. Each case's lifetime is compared with that age of
    // 30.
    const std::string sent = httpDateAt(kNow - 30); // the answer is 30 s old
    const std::vector<Case> cases = {
        { "max-age above the age", { { "Date", sent }, { "Cache-Control", "public, max-age=60" } }, true },
        { "max-age below the age", { { "Date", sent }, { "Cache-Control", "max-age=20" } }, false },
        { "max-age wins over Expires", { { "Date", sent }, { "Cache-Control", "max-age=10" }, { "Expires", httpDateAt(kNow + 600) } }, false },
        { "Expires ahead", { { "Date", sent }, { "Expires", httpDateAt(kNow + 60) } }, true },
        { "Expires not after Date", { { "Date", sent }, { "Expires", sent } }, false },
        { "a tenth since Last-Modified", { { "Date", sent }, { "Last-Modified", httpDateAt(kNow - 1030) } }, true },
        { "a tenth too short", { { "Date", sent }, { "Last-Modified", httpDateAt(kNow - 230) } }, false },
        { "no-cache", { { "Date", sent }, { "Cache-Control", "no-cache, max-age=600" } }, false },
        { "Pragma no-cache", { { "Date", sent }, { "Pragma", "no-cache" }, { "Cache-Control", "max-age=600" } }, false },
        { "no Date", { { "Cache-Control", "max-age=600" } }, false },
        { "unreadable max-age", { { "Date", sent }, { "Cache-Control", "max-age=soon" } }, false },
        { "max-age beyond any number", { { "Date", sent }, { "Cache-Control", "max-age=" + std::string(400, '9') } }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLCache::isFresh(responseWith(200, c.fields), Date(kNow)), c.fresh);
    }
}

TEST(URLCache, StoresOnlyGetAnswersOfCacheableStatusWithoutNoStore)
{
    URLRequest get = requestFor("/r");
    URLRequest post = get;
    post.setHTTPMethod("POST");
    URLRequest getNoStore = get;
    // setValue_forHTTPHeaderField takes the value first and the field name second.
    getNoStore.setValue_forHTTPHeaderField("no-store", "Cache-Control");
    // 200 and 301 answers to GET may be stored. POST, 404, and no-store on either the request or
    // the response may not.
    EXPECT_TRUE(URLCache::mayStoreResponse(get, responseWith(200, {})));
    EXPECT_TRUE(URLCache::mayStoreResponse(get, responseWith(301, {})));
    EXPECT_FALSE(URLCache::mayStoreResponse(post, responseWith(200, {})));
    EXPECT_FALSE(URLCache::mayStoreResponse(get, responseWith(404, {})));
    EXPECT_FALSE(URLCache::mayStoreResponse(get, responseWith(200, { { "Cache-Control", "private, no-store" } })));
    EXPECT_FALSE(URLCache::mayStoreResponse(getNoStore, responseWith(200, {})));

    URLResponse stored = responseWith(200, { { "ETag", "\"a\"" }, { "Content-Length", "5" }, { "Date", httpDateAt(kNow - 900) } });
    // Revalidation needs a validator. The stored response has an ETag, while an answer with no
    // fields has none.
    EXPECT_TRUE(URLCache::canRevalidate(stored));
    EXPECT_FALSE(URLCache::canRevalidate(responseWith(200, {})));
    HttpHeaders notModified;
    notModified.add("Date", httpDateAt(kNow));
    notModified.add("Content-Length", "0");
    // The 304's fields merge into the stored response. Its Date replaces the old one, but its
    // Content-Length of 0 does not override the stored 5, and the ETag is kept.
    URLResponse updated = URLCache::responseUpdatedBy304(stored, notModified);
    EXPECT_EQ(updated.valueForHTTPHeaderField("Date"), httpDateAt(kNow));
    EXPECT_EQ(updated.expectedContentLength(), 5);
    EXPECT_EQ(updated.valueForHTTPHeaderField("ETag"), "\"a\"");
}
