/*
 * Tests the interception of mraid.js requests from ad pages. It covers the canonical URL key that
 * ties a page's base URL to a later Referer, and which requests are claimed. It covers how a
 * Referer finds its page, https pages passing by, and switching serving off and on. It also covers
 * where scripts may come from and the errors otherwise, the fetch time-out and User-Agent, and
 * caching by the response headers. Each loadPage records whether the script request was
 * intercepted, its error, MIME type and body.
 */
#include "MRAIDTestSupport.h"
#include "bannerads/BRXAdURLStash.h"
#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXNotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using Kind = MRAIDPageKind;

TEST(MRAIDCanonicalURL, BaseURLAndRefererMeetInOneKey)
{
    struct Case {
        const char* url;
        const char* canonical;
    };
    // The rules the cases show: the fragment is dropped, one trailing slash goes, and the default
    // port 80 is written after the host. The query is kept up to its fragment. A URL with a port
    // other than 80 stays exactly as it is, fragment included. An empty port counts as none.
    const Case cases[] = {
        { "http://ads.test/ad/page.html#top", "http://ads.test:80/ad/page.html" },
        { "http://ads.test/ad/", "http://ads.test:80/ad" },
        { "http://ads.test/", "http://ads.test:80" },
        { "http://ads.test", "http://ads.test:80" },
        { "http://ads.test/ad?x=1&y=/#f", "http://ads.test:80/ad?x=1&y=" },
        { "http://ads.test/a//", "http://ads.test:80/a/" },             // one "/" only
        { "http://ads.test:8080/ad/#x", "http://ads.test:8080/ad/#x" }, // an explicit port: as it is
        { "http://ads.test:80/ad", "http://ads.test:80/ad" },
        { "http://ads.test:/ad", "http://ads.test:80/ad" },             // an empty port is none
        { "http://user@ads.test/ad", "http://user@ads.test:80/ad" },
        { "http://[::1]/ad", "http://[::1]:80/ad" },
        // The host's name elsewhere in the URL stays as it is, scheme included.
        { "http://h/h?u=h", "http://h:80/h?u=h" },
        { "http://tp/x", "http://tp:80/x" },
        { "about:blank", "about:blank" },
    };
    for (const Case& c : cases) {
        std::optional<pf::URL> canonical = BRXAdURLStash::canonicalURLForURL(*pf::URL::URLWithString(c.url));
        ASSERT_TRUE(canonical) << c.url;
        EXPECT_EQ(canonical->absoluteString(), c.canonical) << c.url;
        // Canonicalising a canonical URL gives it back unchanged, so keys stay stable.
        EXPECT_EQ(BRXAdURLStash::canonicalURLForURL(*canonical)->absoluteString(), c.canonical) << c.url << ": a canonical URL is its own";
    }
}

TEST_F(MRAIDTest, EachPageKindGetsItsScriptAndAdsBecomeMRAIDBeforeTheirPageHasLoaded)
{
    struct Case {
        Kind kind;
        const char* script;
        bool marked;
    };
    // A plain page still gets a script, the expanded-banner one, but its ad is not marked MRAID.
    const Case cases[] = {
        { Kind::Banner, "banner", true },
        { Kind::Interstitial, "interstitial", true },
        { Kind::Plain, "expanded_banner", false },
    };
    for (const Case& c : cases) {
        std::shared_ptr<BRXObjectPrivate> ad;
        auto view = webView(c.kind, &ad);
        std::string page = "http://ads.test/creative/" + std::string(c.script) + ".html";
        auto record = loadPage(*view, page, "http://ads.test/creative/mraid.js", page);
        EXPECT_TRUE(record.intercepted) << c.script;
        EXPECT_FALSE(record.error) << c.script;
        EXPECT_EQ(record.mimeType, "application/javascript");
        EXPECT_EQ(kindOf(record), c.script);
        ASSERT_TRUE(loaded(*view));
        if (ad) {
            // The mark must be set by the time the page has loaded, not later.
            EXPECT_EQ(ad->isMRAID(), c.marked) << c.script << ": marked by the time the page's load has ended";
        }
        // Each kind's script is fetched from the server exactly once.
        EXPECT_EQ(server.hits(tk::test::FakeAdServer::mraidScriptPath(c.script)), 1);
    }
}

TEST_F(MRAIDTest, ClaimsOnlyMraidScriptsOfStashedPages)
{
    auto view = webView(Kind::Banner);
    const std::string page = "http://ads.test/creative/ad.html";
    // Loading the page stashes it, so a later request with this page as Referer can be claimed.
    loadPage(*view, page, "http://ads.test/creative/style.css", page);
    // A request for a script location itself must not be claimed, so one is set here for the last
    // case.
    BRXMRAIDInterceptor::setExpandedBannerImplementationPath("http://scripts.test/v2/mraid.js");
    struct Case {
        std::string url;
        std::string referer;
        bool claimed;
        const char* why;
    };
    // The Referer must name a stashed page, and its fragment is ignored. The URL's last path part
    // must be exactly mraid.js; the query may vary and the host may be anywhere.
    const Case cases[] = {
        { "http://ads.test/creative/mraid.js", page, true, "the page's own script, relative" },
        { "http://cdn.test/lib/mraid.js?v=2", page + "#frag", true, "absolute, elsewhere, with a query" },
        { "http://ads.test/creative/mraid.js", "http://ads.test/creative/other.html", false, "an unknown Referer" },
        { "http://ads.test/creative/mraid.js", "", false, "no Referer" },
        { "http://ads.test/creative/mraid.js", "not a url", false, "a Referer that is no URL" },
        { "http://ads.test/creative/mraid.jsx", page, false, "another file" },
        { "http://ads.test/mraid.js/x.js", page, false, "\"mraid.js\" not last" },
        { "http://scripts.test/v2/mraid.js", page, false, "one of the script locations itself" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRXMRAIDInterceptor::canInitWithRequest(pageRequest(c.url, c.referer)), c.claimed) << c.why;

    // The request's Referer points at a page never loaded, so the load goes on without the
    // interceptor.
    auto record = loadPage(*webView(Kind::Banner), "http://ads.test/b.html", "http://ads.test/mraid.js", "http://elsewhere.test/b.html");
    EXPECT_FALSE(record.intercepted) << "a page's request with an unknown Referer loads as it would";
}

TEST_F(MRAIDTest, RefererCutToItsOriginFindsTheLatestPageOfThatOrigin)
{
    std::shared_ptr<BRXObjectPrivate> banner, interstitial;
    auto first = webView(Kind::Banner, &banner);
    auto second = webView(Kind::Interstitial, &interstitial);
    loadPage(*first, "http://ads.test:8080/one.html", "http://ads.test:8080/a.css", "");
    loadPage(*second, "http://ads.test:8080/two.html?slot=2", "http://ads.test:8080/a.css", "");
    // A script on another origin: the engine sends only the page's origin.
    auto record = loadPage(*webView(Kind::Plain), "http://other.test/x.html", "http://cdn.test/mraid.js", "http://ads.test:8080/");
    ASSERT_TRUE(record.intercepted);
    // Of two pages with the same origin, the one loaded last wins.
    EXPECT_EQ(kindOf(record), "interstitial") << "the page entered last";
    // Only the chosen page's ad turns MRAID; the banner of the other page stays as it was.
    ASSERT_TRUE(runUntil([&] { return interstitial->isMRAID(); }));
    EXPECT_FALSE(banner->isMRAID());

    EXPECT_FALSE(BRXMRAIDInterceptor::canInitWithRequest(pageRequest("http://cdn.test/mraid.js", "http://ads.test:8081/")))
        << "another port is another origin";
    EXPECT_FALSE(BRXMRAIDInterceptor::canInitWithRequest(pageRequest("http://cdn.test/mraid.js", "https://ads.test:8080/")))
        << "another scheme is another origin";
    // A Referer with a path must match a stashed page exactly, and three.html was never loaded.
    EXPECT_FALSE(BRXMRAIDInterceptor::canInitWithRequest(pageRequest("http://cdn.test/mraid.js", "http://ads.test:8080/three.html")))
        << "a whole Referer must name the page itself";
    loadPage(*webView(Kind::Plain), "http://ads.test/p.html", "http://ads.test/a.css", "");
    // Port 80 is implied on both sides, so the bare origin meets the page's canonical form.
    EXPECT_TRUE(BRXMRAIDInterceptor::canInitWithRequest(pageRequest("http://cdn.test/mraid.js", "http://ads.test/")))
        << "an origin without port is the page's without port";
}

// Requests of https pages are tunnelled to their servers and never offered to interceptors: such an
// ad's "mraid.js" comes from its own server and the ad is not made MRAID.
TEST_F(MRAIDTest, HttpsPagesAreNotIntercepted)
{
    std::shared_ptr<BRXObjectPrivate> ad;
    auto view = webView(Kind::Banner, &ad);
    const std::string page = "https://ads.test/creative/ad.html";
    auto record = loadPage(*view, page, "https://ads.test/creative/mraid.js", page);
    EXPECT_FALSE(record.intercepted);
    ASSERT_TRUE(loaded(*view));
    EXPECT_FALSE(ad->isMRAID());
    // The banner script is never fetched, so the count stays 0.
    EXPECT_EQ(server.hits(tk::test::FakeAdServer::mraidScriptPath("banner")), 0);
}

TEST_F(MRAIDTest, DisableRedirectStopsServingUntilAllowedAgain)
{
    // The setting 1 turns serving off, so the next request is not intercepted.
    BRXApplySdkConstants(pf::Dictionary { { "mraid_disable_redirect", "1" } });
    EXPECT_FALSE(loadPage(*webView(Kind::Banner), "http://ads.test/a.html", "http://ads.test/mraid.js", "http://ads.test/a.html").intercepted);
    // allow() turns serving back on even while the setting is still 1.
    BRXMRAIDInterceptor::allow(); // as the engine does when it starts a request with a URL
    EXPECT_TRUE(loadPage(*webView(Kind::Banner), "http://ads.test/b.html", "http://ads.test/mraid.js", "http://ads.test/b.html").intercepted);
    BRXApplySdkConstants(pf::Dictionary { { "mraid_disable_redirect", "0" } });
    // Setting 0 leaves serving allowed.
    EXPECT_TRUE(BRXMRAIDInterceptor::isAllowed());
}

// A script the interceptor may not or could not get answers an error, never an empty script, and
// the ad stays what it was.
TEST_F(MRAIDTest, ScriptsComeOnlyOverValidatedHttpsFromTheScriptHost)
{
    const std::string path = tk::test::FakeAdServer::mraidScriptPath("banner");
    struct Case {
        const char* what;
        std::string location; // "" keeps the default
        std::map<std::string, std::string> settings;
        std::function<void()> before;
        std::string domain;
        long code;
    };
    // The certificate case comes first, because a connection the server already vouched for may be
    // kept and skip the check. A location over http, on another host, or missing is refused before
    // any fetch, with -1000. A failing server or a redirect is a URL error, -1011.
    const Case cases[] = {
        // First: a connection the server already vouched for may be kept for later requests.
        { "an untrusted certificate", "", {}, [] { pf::TlsContext::removeAllTrustedCertificates(); }, pf::kURLErrorDomain, pf::URLErrorCode::ServerCertificateUntrusted },
        { "http on the script host", "http://" + server.host() + path, { { "bannerScriptHost", server.host() } }, nullptr, pf::kCocoaErrorDomain, -1000 },
        { "https on another host", "https://localhost:" + std::to_string(server.securePort()) + path, {}, nullptr, pf::kCocoaErrorDomain, -1000 },
        { "no location", "", { { "bannerScriptHost", "" } }, nullptr, pf::kCocoaErrorDomain, -1000 },
        { "the host fails", "", {}, [&] { server.set("mraid_fail", "1"); }, pf::kURLErrorDomain, -1011 },
        { "a redirect", server.secureURL("/redirect?to=" + escapedComponent(path)), {}, nullptr, pf::kURLErrorDomain, -1011 },
    };
    for (const Case& c : cases) {
        writeSettings(c.settings);
        // Each case starts from the default locations, so an earlier case's location never carries
        // over.
        BRXMRAIDInterceptor::resetToDefaultPaths();
        if (!c.location.empty())
            BRXMRAIDInterceptor::setBannerImplementationPath(c.location);
        if (c.before)
            c.before();
        int hits = server.hits(path);
        std::shared_ptr<BRXObjectPrivate> ad;
        auto view = webView(Kind::Banner, &ad);
        auto record = loadPage(*view, "http://ads.test/ad.html", "http://ads.test/mraid.js", "http://ads.test/ad.html");
        EXPECT_TRUE(record.intercepted) << c.what;
        ASSERT_TRUE(record.error) << c.what;
        EXPECT_EQ(record.error->domain, c.domain) << c.what;
        EXPECT_EQ(record.error->code, c.code) << c.what;
        // A failed script answers with an empty body.
        EXPECT_TRUE(record.body.empty()) << c.what;
        ASSERT_TRUE(loaded(*view));
        EXPECT_FALSE(ad->isMRAID()) << c.what;
        // Refusals in the Cocoa domain happen before any request, so the server's count must not
        // move.
        if (c.domain == pf::kCocoaErrorDomain) {
            EXPECT_EQ(server.hits(path), hits) << c.what << ": nothing fetched";
        }
        // The failure switch and the trusted authority are put back so the next case starts from a
        // working server.
        server.set("mraid_fail", "0");
        pf::TlsContext::addTrustedCertificate(pf::TlsIdentity::certificateWithPEM(certificates_->authority().certificate));
    }
}

TEST_F(MRAIDTest, FetchGivesUpAfterTenSecondsOfSilence)
{
    BRXMRAIDInterceptor::setBannerImplementationPath(server.secureURL("/page?delay=hang"));
    auto view = webView(Kind::Banner);
    loadPage(*view, "http://ads.test/ad.html", "http://ads.test/a.css", "");
    std::optional<pf::WebInterceptedResponse> answer;
    std::atomic<bool> done = false;
    double started = pf::Clock::now();
    // The interception runs on its own thread, as it does on the proxy's thread, while this thread
    // drives the loop and the clock.
    std::thread proxyThread([&] {
        answer = BRXMRAIDInterceptor::shared()->interceptRequest(pageRequest("http://ads.test/mraid.js", "http://ads.test/ad.html"));
        done = true;
    });
    // Virtual time stands while the fetch is in flight: the test moves it past the time-out.
    bool asked = runUntil([&] { return server.hits("/page") == 1; });
    // Moving to one second short of the limit must not end the fetch, which the short wait checks.
    pf::Clock::advance(BRXMRAIDScriptCache::kTimeoutSeconds - 1);
    bool early = runUntil([&] { return done.load(); }, 0.001, 0.2);
    pf::Clock::advance(1);
    bool ended = runUntil([&] { return done.load(); });
    // Advancing 60 s ends a hung fetch whatever happened, so the join below cannot block.
    if (!ended)
        pf::Clock::advance(60); // lets the thread end in any case
    proxyThread.join();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(early) << "not before ten seconds";
    EXPECT_TRUE(ended);
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(answer->error->code, pf::URLErrorCode::TimedOut);
    // At least the full time-out of virtual time has passed since the start.
    EXPECT_GE(pf::Clock::now() - started, BRXMRAIDScriptCache::kTimeoutSeconds);
}

// The fetch runs on the interceptor's thread, yet carries the User-Agent the ad web views gave.
TEST_F(MRAIDTest, ScriptFetchCarriesTheKitsUserAgent)
{
    const std::string path = tk::test::FakeAdServer::mraidScriptPath("banner");
    BRXNetworkUtilities::setUserAgentString("MRAIDAgentCheck/3.1 (X11; Linux)");
    auto record = loadPage(*webView(Kind::Banner), "http://ads.test/ad.html", "http://ads.test/mraid.js", "http://ads.test/ad.html");
    EXPECT_EQ(kindOf(record), "banner");
    ASSERT_EQ(server.hits(path), 1);
    // The fetch request's recorded text must contain the agent set above.
    EXPECT_NE(server.last(path).find("MRAIDAgentCheck/3.1 (X11; Linux)"), std::string::npos) << server.last(path);
}

TEST_F(MRAIDTest, ScriptsAreKeptByTheirCacheHeaders)
{
    const std::string path = tk::test::FakeAdServer::mraidScriptPath("banner");
    auto fetchForNewPage = [&](int n) {
        std::string page = "http://ads.test/ad" + std::to_string(n) + ".html";
        auto record = loadPage(*webView(Kind::Banner), page, "http://ads.test/mraid.js", page);
        EXPECT_EQ(kindOf(record), "banner") << "page " << n;
    };
    // The fake server answers with max-age=300, so the second page's script comes from memory.
    fetchForNewPage(1);
    fetchForNewPage(2);
    EXPECT_EQ(server.hits(path), 1) << "the second page's script came from memory (max-age=300)";
    pf::Clock::advance(299);
    // At 299 s the script is still fresh; 2 s more make it 301 s old and stale, so page 4 fetches
    // again.
    fetchForNewPage(3);
    EXPECT_EQ(server.hits(path), 1);
    pf::Clock::advance(2);
    fetchForNewPage(4);
    EXPECT_EQ(server.hits(path), 2) << "fetched again once stale";

    server.set("mraid_cache", "no-store");
    BRXMRAIDScriptCache::clear();
    fetchForNewPage(5);
    fetchForNewPage(6);
    // Two fetches earlier plus one each for pages 5 and 6 make 4, and nothing is kept.
    EXPECT_EQ(server.hits(path), 4) << "a script that may not be stored is fetched for each page";
    EXPECT_EQ(BRXMRAIDScriptCache::count(), 0u);
}

} // namespace
