/*
 * Exercises cookies end to end: Set-Cookie fields are parsed against the response URL, dates and
 * URL-matching rules are checked, and a CookieStorage jar stores, replaces, deletes and reloads
 * cookies from its file. Data takes one path through all the tests. Fields built by setCookies go
 * through cookiesWithResponseHeaderFields, are stored with setCookies_forURL_mainDocumentURL, are
 * selected again with cookiesForURL, and become a Cookie request field through
 * requestHeaderFieldsWithCookies. The last test runs that whole loop against a live TestServer.
 */
#include "platform/foundation/Clock.h"
#include "platform/net/CookieStorage.h"
#include "tests/platform/net/StreamTestSupport.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace pf;
using namespace tk::test;

namespace {

// Adds each string as its own Set-Cookie field, in order. It uses add rather than set, so repeated
// names stay as separate entries.
HttpHeaders setCookies(std::initializer_list<const char*> fields)
{
    HttpHeaders headers;
    for (const char* f : fields)
        headers.add("Set-Cookie", f);
    return headers;
}

} // namespace

TEST(HttpCookie, SetCookieFieldsBecomeCookies)
{
    double now = Clock::now();
    // The response URL supplies the default domain and path for fields that lack them.
    auto cookies = HttpCookie::cookiesWithResponseHeaderFields(setCookies({
        "session=abc",
        "pref=dark; Path=/; Domain=.Example.com; Secure; HttpOnly; Expires=Wed, 21 Oct 2099 07:28:00 GMT",
        "short=1; Max-Age=60; Expires=Wed, 21 Oct 2099 07:28:00 GMT",
        "gone=x; Max-Age=0",
        "elsewhere=1; Domain=other.com",
        "novalue",
        "=empty-name",
        "deep=1; Path=relative",
        "loud=1; DOMAIN=.EXAMPLE.COM; EXPIRES=WED, 21 OCT 2099 07:28:00 GMT",
    }), "http://www.example.com/docs/page.html?q=1");
    // Six of the nine survive. The fields for another domain, with no '=' and with an empty name
    // are dropped. The Max-Age=0 field is kept as an already expired cookie at index 3.
    ASSERT_EQ(cookies.size(), 6u);
    EXPECT_EQ(cookies[0].name, "session");
    EXPECT_EQ(cookies[0].domain, "www.example.com");
    // The default path is the request path up to its last slash, without the query:
    // "/docs/page.html?q=1" gives "/docs".
    EXPECT_EQ(cookies[0].path, "/docs");
    EXPECT_TRUE(cookies[0].isSessionOnly());
    // An explicit Domain is lowercased and keeps its leading dot.
    EXPECT_EQ(cookies[1].domain, ".example.com");
    EXPECT_TRUE(cookies[1].isSecure && cookies[1].isHTTPOnly);
    EXPECT_EQ(cookies[1].expiresDate->timeIntervalSince1970(), 4096250880.0);
    // Max-Age takes precedence over Expires when both appear. The tolerance allows for time spent
    // between reading the clock and parsing.
    EXPECT_NEAR(cookies[2].expiresDate->timeIntervalSince1970(), now + 60, 5); // Max-Age wins
    EXPECT_TRUE(cookies[3].isExpired(Date(now)));
    // A Path that does not start with '/' is ignored in favour of the default path.
    EXPECT_EQ(cookies[4].path, "/docs");
    EXPECT_EQ(cookies[5].domain, ".example.com") << "attribute names in capitals, in any process locale";
    ASSERT_TRUE(cookies[5].expiresDate);
    EXPECT_EQ(cookies[5].expiresDate->timeIntervalSince1970(), 4096250880.0);
    // Pairs are joined with "; " in the order given. An empty list yields no fields at all, not an
    // empty Cookie field.
    EXPECT_EQ(HttpCookie::requestHeaderFieldsWithCookies({ cookies[0], cookies[1] })["Cookie"].string(), "session=abc; pref=dark");
    EXPECT_EQ(HttpCookie::requestHeaderFieldsWithCookies({}).count(), 0u);
    EXPECT_EQ(cookies[1].properties()["Domain"].string(), ".example.com");
}

// Four layouts must reach the same instant: weekday with comma, full weekday with dashes and a
// two-digit year, the asctime layout with a space-padded day, and one with no weekday or zone.
// Empty text, a word, an out-of-range day and a missing time all fail.
TEST(HttpCookie, DatesInTheirUsualForms)
{
    for (const char* text : { "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "06 Nov 1994 08:49:37" })
        EXPECT_EQ(HttpCookie::parseCookieDate(text), Date(784111777)) << text;
    for (const char* text : { "", "yesterday", "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994" })
        EXPECT_FALSE(HttpCookie::parseCookieDate(text)) << text;
}

TEST(HttpCookie, MatchingRules)
{
    // With no leading dot the cookie is host-only. The sixth argument sets isSecure, so the second
    // cookie matches only https URLs.
    HttpCookie hostOnly { "a", "1", "example.com", "/docs", std::nullopt, false, false };
    HttpCookie domain { "b", "2", ".example.com", "/", std::nullopt, true, false };
    struct Case {
        const HttpCookie& cookie;
        const char* url;
        bool matches;
    };
    // A path matches itself or a longer path continuing after '/', never "/docsx". A dotted domain
    // matches the bare domain and its subdomains, but not a host that merely ends in the same
    // letters.
    const std::vector<Case> cases = {
        { hostOnly, "http://example.com/docs", true },
        { hostOnly, "http://example.com/docs/a", true },
        { hostOnly, "http://example.com/docsx", false },
        { hostOnly, "http://www.example.com/docs", false },
        { domain, "https://www.example.com/x", true },
        { domain, "https://example.com/", true },
        { domain, "http://www.example.com/x", false },
        { domain, "https://badexample.com/", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cookie.matchesURL(c.url), c.matches) << c.cookie.name << " " << c.url;
}

TEST(CookieStorage, StoresReplacesDeletesAndPersistsOnlyPersistentCookies)
{
    // The file is removed first so that an earlier run cannot leave cookies behind.
    std::string path = ::testing::TempDir() + "/netlayer-cookies/cookies.txt";
    std::remove(path.c_str());
    {
        CookieStorage jar(path);
        const std::string url = "https://www.example.com/app/index";
        // "session" has no expiry, "keep" has Expires, and "wide" covers the whole domain with
        // Max-Age.
        jar.setCookies_forURL_mainDocumentURL(HttpCookie::cookiesWithResponseHeaderFields(setCookies({
            "session=1; Path=/",
            "keep=2; Path=/app; Expires=Wed, 21 Oct 2099 07:28:00 GMT; HttpOnly",
            "wide=3; Domain=example.com; Path=/; Max-Age=3600",
        }), url), url, url);
        // A cookie for a domain the URL is not in is refused.
        jar.setCookies_forURL_mainDocumentURL({ HttpCookie { "foreign", "x", ".other.com", "/", std::nullopt, false, false } }, url, url);
        // All three match /app/x, and they come back ordered by path length.
        auto sent = jar.cookiesForURL("https://www.example.com/app/x");
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].name, "keep"); // the longest path first
        // At "/" the "/app" path of "keep" no longer matches.
        EXPECT_EQ(jar.cookiesForURL("https://www.example.com/").size(), 2u);
        EXPECT_EQ(jar.cookiesForURL("https://api.example.com/").size(), 1u);

        // Same name, domain and path: replaced. An expired one deletes.
        jar.setCookies_forURL_mainDocumentURL(HttpCookie::cookiesWithResponseHeaderFields(setCookies({ "session=changed; Path=/", "wide=; Domain=example.com; Path=/; Max-Age=0" }), url), url, url);
        auto all = jar.cookies();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(jar.cookiesForURL("https://www.example.com/")[0].value, "changed");
    }
    {
        // A fresh jar on the same file sees only cookies that carried an expiry.
        CookieStorage reopened(path);
        auto all = reopened.cookies();
        ASSERT_EQ(all.size(), 1u); // the session cookie is gone with the process
        EXPECT_EQ(all[0].name, "keep");
        EXPECT_TRUE(all[0].isHTTPOnly);
        EXPECT_EQ(all[0].path, "/app");
        // The deletion reaches the file too, as the fresh jar opened after this block shows.
        reopened.deleteCookie(all[0]);
    }
    EXPECT_TRUE(CookieStorage(path).cookies().empty());
}

TEST(CookieStorage, CookiesSetByAServerGoBackToIt)
{
    // The handler runs on the server's thread, so the mutex guards cookieHeaders.
    std::mutex mutex;
    std::vector<std::string> cookieHeaders;
    TestServer server([&](TestPeer& peer) {
        while (auto request = peer.readRequest()) {
            {
                std::lock_guard lock(mutex);
                // "(none)" records a request that carried no Cookie field.
                cookieHeaders.push_back(request->headers.value("Cookie").value_or("(none)"));
            }
            // "theme" has no Path, so it takes the default from "/page". Both cookies therefore
            // match the next request.
            peer.send("HTTP/1.1 200 OK\r\nSet-Cookie: id=42; Path=/\r\nSet-Cookie: theme=dark\r\nContent-Length: 0\r\n\r\n");
        }
    });
    CookieStorage jar("");
    for (int i = 0; i < 2; ++i) {
        HttpMessage request = HttpMessage::request("GET", server.url("/page"));
        // On the first pass the jar is empty, count() is 0, and no Cookie field is set.
        Value fields = HttpCookie::requestHeaderFieldsWithCookies(jar.cookiesForURL(request.url()));
        if (fields.count())
            request.setHeaderField("Cookie", fields["Cookie"].string());
        StreamRun run;
        runStream(run, HttpReadStream::streamForHTTPRequest(request));
        ASSERT_TRUE(run.ended);
        jar.setCookies_forURL_mainDocumentURL(HttpCookie::cookiesWithResponseHeaderFields(run.stream->responseHeader()->headers(), request.url()), request.url(), request.url());
    }
    std::lock_guard lock(mutex);
    // The first request carries nothing. The second carries both cookies, in the order the server
    // set them.
    EXPECT_EQ(cookieHeaders, (std::vector<std::string> { "(none)", "id=42; theme=dark" }));
}
