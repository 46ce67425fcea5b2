#include "WebViewFixture.h"

#include "tests/support/RunUntil.h"
#include "tests/support/WebPageServer.h"

#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"

using namespace tk::test;

namespace {

using Scripts = std::vector<std::string>;

std::string encoded(const std::string& url)
{
    std::string out;
    for (char c : url)
        out += (c == ':' ? std::string("%3A") : c == '/' ? std::string("%2F") : c == '?' ? std::string("%3F") : std::string(1, c));
    return out;
}

// util/request: loads without holding up the page, over http(s) only, answering only the page
// that asked.
class LMLWebViewRequest : public WebViewFixture {
protected:
    void SetUp() override
    {
        WebViewFixture::SetUp();
        LMLWebView::addKitOrigin(kKit);
        server.put("/data.json", "application/json", "{\"a\":\"中\"}");
        server.put("/latin1", "text/plain", std::string("caf\xE9"));
        server.put("/empty", "text/plain", "");
        server.redirect("/to-file", "file:///etc/hostname");
        server.redirect("/to-json", "/data.json");
        server.put("/slow", "text/plain", "late");
        server.delay("/slow", 0.3);
        server.put("/never", "text/plain", "never");
        server.delay("/never", 600);
        view = open(std::string(kKit) + "/page.html");
    }

    // Asks for the URL and waits (in real time, the clock standing) until the request ends.
    Scripts fetch(const std::string& url)
    {
        size_t mark = engine->evaluatedScripts().size();
        Scripts atOnce = call(*view, "lumo://util/request?callback=r&uri=" + encoded(url));
        EXPECT_TRUE(atOnce.empty()) << "the reply never comes inside the call";
        EXPECT_TRUE(requestsEnded());
        return scriptsSince(mark);
    }

    LMLWebViewInteractorUtil& util() { return dynamic_cast<LMLWebViewInteractorUtil&>(*view->interactors()["util"]); }

    // Runs the app (in real time, the clock standing) until no request loads, then once more: the
    // replies run in the page after the requests' ends.
    bool requestsEnded()
    {
        bool ended = runUntil([&] { host->runPending(); }, [&] { return util().pendingRequestCount() == 0; });
        host->runPending();
        return ended;
    }

    WebPageServer server;
};

TEST_F(LMLWebViewRequest, RepliesTheUTF8BodyAndNullForAnythingElse)
{
    struct Case {
        std::string url;
        Scripts replies;
    };
    const Case cases[] = {
        { server.url("/data.json"), { "r(\"" + LMLWebViewCommandURL::escapedResult("{\"a\":\"中\"}") + "\")" } },
        { server.url("/to-json"), { "r(\"" + LMLWebViewCommandURL::escapedResult("{\"a\":\"中\"}") + "\")" } },
        { server.url("/latin1"), { "r(null)" } },
        { server.url("/empty"), { "r(\"\")" } },
        { server.url("/missing"), { "r(\"not%20found\")" } },
        { server.url("/to-file"), { "r(null)" } },
        { "http://127.0.0.1:1/refused", { "r(null)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(fetch(c.url), c.replies);
    }
    // Nothing read from a file, asked directly or redirected to.
    EXPECT_EQ(call(*view, "lumo://util/request?callback=r&uri=file%3A%2F%2F%2Fetc%2Fhostname"), Scripts { "r(null)" });
    EXPECT_EQ(util().pendingRequestCount(), 0u);
    EXPECT_EQ(logged("a redirect to file:///etc/hostname is not followed"), 1u);
    EXPECT_TRUE(call(*view, "lumo://util/request?uri=" + encoded(server.url("/data.json"))).empty()) << "no callback, no request";
    EXPECT_EQ(util().pendingRequestCount(), 0u);
}

TEST_F(LMLWebViewRequest, TheRequestDoesNotHoldUpThePage)
{
    size_t mark = engine->evaluatedScripts().size();
    call(*view, "lumo://util/request?callback=r&uri=" + encoded(server.url("/slow")));
    // The page goes on while the server waits.
    EXPECT_EQ(call(*view, "lumo://info/protocol?callback=p"), Scripts { "p(\"1.3\")" });
    EXPECT_EQ(util().pendingRequestCount(), 1u);
    ASSERT_TRUE(requestsEnded());
    Scripts scripts = scriptsSince(mark);
    EXPECT_EQ(scripts.back(), "r(\"late\")");
}

TEST_F(LMLWebViewRequest, AKitFramesAnswerGoesToThePageItAskedIn)
{
    // The reply runs in the page (the main frame): what counts is that the page still shows.
    LMLWebView::addKitOrigin("http://127.0.0.1:8003");
    size_t mark = engine->evaluatedScripts().size();
    call(*view, "lumo://util/request?callback=r&uri=" + encoded(server.url("/data.json")), "http://127.0.0.1:8003/frame.html");
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(scriptsSince(mark).size(), 1u);
}

TEST_F(LMLWebViewRequest, ARequestTimesOutAfterSixtySeconds)
{
    size_t mark = engine->evaluatedScripts().size();
    call(*view, "lumo://util/request?callback=r&uri=" + encoded(server.url("/never")));
    ASSERT_TRUE(runUntil([&] { host->runPending(); }, [&] { return !server.requests().empty() && server.requests().back().target == "/never"; }));
    host->advance(59);
    EXPECT_EQ(util().pendingRequestCount(), 1u);
    host->advance(1.5);
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(scriptsSince(mark), Scripts { "r(null)" });
}

TEST_F(LMLWebViewRequest, TheAnswerIsDroppedWhenTheAskingOriginNoLongerShows)
{
    size_t mark = engine->evaluatedScripts().size();
    call(*view, "lumo://util/request?callback=r&uri=" + encoded(server.url("/slow")));
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(std::string(kForeign) + "/page.html")));
    host->advance(0.5);
    ASSERT_TRUE(requestsEnded());
    EXPECT_EQ(scriptsSince(mark), Scripts {});
    EXPECT_EQ(logged("the page that asked is gone"), 1u);

    // A view closed while its request loads lets the request go.
    view = open(std::string(kKit) + "/page.html");
    call(*view, "lumo://util/request?callback=r&uri=" + encoded(server.url("/never")));
    EXPECT_EQ(util().pendingRequestCount(), 1u);
    view.reset();
    host->runPending();
}

} // namespace
