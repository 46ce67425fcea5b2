#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/BridgeCases.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebPageServer.h"

#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>


using namespace pf;
using pf::test::BridgeCase;
using pf::test::RecordingWebDelegate;
using tk::test::WebPageServer;

namespace {

// Bridge calls on WebKitGTK (under Xvfb when no display is set): pages from two local servers, the
// trusted origin and a foreign one, call "lumo" by every route, and each call must reach the
// delegate once with the origin of the document that made it and the main frame's origin.
class WebKitBridge : public pf::test::WebKitTest {
protected:
    // Plays the table with the pages on these servers, in one view. After each case's calls the
    // test makes one more from the main frame ("lumo://end"), so any call a case should not have
    // made (a dropped one, a second report) shows before it.
    void playCases(WebPageServer& trusted, WebPageServer& foreign, bool https)
    {
        pf::test::BridgeOrigins origins { trusted.origin(), foreign.origin(), https };
        auto view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        view->setBridgeSchemes({ "LUMO" });
        view->setTrustedOrigins({ WebOrigin::ofURL(*URL::URLWithString(trusted.origin())) });
        for (const BridgeCase& c : pf::test::bridgeCases()) {
            SCOPED_TRACE(c.name);
            for (const auto& page : c.pages)
                (page.server == 'T' ? trusted : foreign).put(page.path, "text/html", origins.expand(page.body));
            for (const auto& [path, location] : c.redirects)
                trusted.redirect(path, location);
            auto delegate = std::make_shared<RecordingWebDelegate>();
            view->setDelegate(delegate);
            if (c.start.empty())
                view->loadHTMLString_baseURL(origins.expand(c.html), std::nullopt);
            else
                view->loadRequest(URLRequest(*URL::URLWithString(origins.expand(c.start))));
            ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return !delegate->errors.empty() || countOf(*delegate, "finish") > 0; }, 30));
            if (c.tap)
                view->tapPageAtPoint({ 100, 100 });
            auto calls = [&] { return pf::test::bridgeCalls(*delegate); };
            ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return calls().size() >= c.calls.size(); }, 30))
                << "calls so far: " << pf::test::describeAll(calls());
            view->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://end';");
            ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return !calls().empty() && calls().back().request.url().absoluteString() == "lumo://end"; }, 30))
                << "calls so far: " << pf::test::describeAll(calls());
            auto reported = pf::test::describe(calls());
            reported.pop_back();
            EXPECT_EQ(reported, origins.expected(c));
            EXPECT_TRUE(delegate->errors.empty()) << "no load failed: " << delegate->errors.front().localizedDescription();
            EXPECT_EQ(delegate->log.front(), "should " + (c.start.empty() ? std::string("about:blank") : origins.expand(c.start)) + " type 5");
            EXPECT_EQ(countOf(*delegate, "start"), 1u) << "a call starts no load";
            EXPECT_EQ(countOf(*delegate, "finish"), 1u);
            std::string started = c.start.empty() ? "about:blank" : origins.expand(c.start);
            EXPECT_EQ(view->request()->url().absoluteString(), started) << "the page stays";
        }
    }

    static size_t countOf(const RecordingWebDelegate& delegate, const std::string& line)
    {
        return size_t(std::count(delegate.log.begin(), delegate.log.end(), line));
    }
};

TEST_F(WebKitBridge, CallsOverHttpNameTheCallersOriginAndTheMainFramesOrigin)
{
    WebPageServer trusted;
    WebPageServer foreign;
    playCases(trusted, foreign, false);
}

TEST_F(WebKitBridge, CallsOverHttpsNameATrustedCallerAndLeaveAForeignPageUnknown)
{
    tk::test::TestCertificates certificates;
    WebPageServer trusted(certificates);
    WebPageServer foreign(certificates);
    for (const WebPageServer* server : { &trusted, &foreign })
        for (const char* host : { "127.0.0.1", "localhost" })
            WebKitEngine::acceptServerCertificate(server->certificatePEM(), host);
    playCases(trusted, foreign, true);
}

TEST_F(WebKitBridge, TheViewsOwnLoadOfABridgeURLIsACallWithoutCallerAndEndsAsCancelled)
{
    WebPageServer trusted;
    trusted.put("/p", "text/html", "<html><head><title>P</title></head></html>");
    auto delegate = std::make_shared<RecordingWebDelegate>();
    auto view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
    view->setDelegate(delegate);
    view->setBridgeSchemes({ "lumo" });
    view->loadRequest(URLRequest(*URL::URLWithString(trusted.url("/p"))));
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return !delegate->log.empty() && delegate->log.back() == "finish"; }, 30));
    delegate->log.clear();
    view->loadRequest(URLRequest(*URL::URLWithString("lumo://from-the-app")));
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return !pf::test::bridgeCalls(*delegate).empty(); }, 30));
    view->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://end';");
    ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return pf::test::bridgeCalls(*delegate).size() >= 2; }, 30));
    auto calls = pf::test::describe(pf::test::bridgeCalls(*delegate));
    EXPECT_EQ(calls.front(), "lumo://from-the-app from - in " + trusted.origin() + " type 5 gesture 0");
    // Whether the engine shows the view's own load as one (start, then cancelled) is its choice;
    // nothing else is reported and the page stays.
    for (const auto& line : delegate->log)
        EXPECT_TRUE(line.rfind("should lumo://", 0) == 0 || line == "start" || line == "fail -999") << line;
    EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "start"),
              std::count(delegate->log.begin(), delegate->log.end(), "fail -999"));
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "P");
}

} // namespace
