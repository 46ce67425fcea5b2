/*
 * Plays a shared table of bridge cases through the fake engine, once with http origins and once
 * with https. For each case, playCases scripts the navigations that the case's documents make onto
 * the starting page, with tap-driven ones kept apart. It then loads that page in a view that has
 * the bridge scheme and a trusted origin set, taps if the case asks, and compares the delegate's
 * bridge calls with the case's expected text. It also checks that no call disturbs the load
 * itself. A third test checks one call directly against a scheme that is not the bridge's.
 */
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/BridgeCases.h"

#include "platform/web/FakeWebEngine.h"

#include <gtest/gtest.h>

using namespace pf;
using pf::test::BridgeCase;
using pf::test::RecordingWebDelegate;

namespace {

// The bridge-call table on the fake engine: the same pages' calls, scripted from the documents
// that make them, must reach the delegate as the real engine reports them.
class WebViewBridge : public test::HostTest {
protected:
    // Clears the engine WebView holds, so the fake that the last case installed does not carry
    // into the next test.
    void TearDown() override
    {
        WebView::setEngine(nullptr);
        HostTest::TearDown();
    }

    void playCases(const std::string& scheme)
    {
        pf::test::BridgeOrigins origins { scheme + "://127.0.0.1:8001", scheme + "://127.0.0.1:8002", scheme == "https" };
        for (const BridgeCase& c : pf::test::bridgeCases()) {
            SCOPED_TRACE(c.name);
            auto engine = FakeWebEngine::install();
            // A case with no start URL loads its HTML with no base URL, and every check below then
            // expects the page to be reported as about:blank.
            std::string start = c.start.empty() ? "about:blank" : origins.expand(c.start);
            for (const auto& call : c.fake) {
                FakeWebEngine::Navigation navigation;
                navigation.url = call.url;
                navigation.type = call.type;
                // A call that names no ancestor documents comes from the main frame; each listed
                // ancestor makes it a subframe call.
                navigation.mainFrame = call.above.empty();
                navigation.userGesture = call.tapped;
                // Case URLs are written against the origins and expanded per scheme, so one table
                // serves both runs.
                navigation.originURL = origins.expand(call.document);
                for (const auto& above : call.above)
                    navigation.ancestorURLs.push_back(origins.expand(above));
                navigation.newWindow = call.newWindow;
                navigation.redirect = call.redirect;
                navigation.referrerPolicy = call.referrerPolicy;
                navigation.kind = call.kind;
                navigation.method = call.method;
                navigation.frameRemoved = call.frameRemoved;
                if (call.tapped || call.afterTap)
                    engine->page(start).tapNavigations.push_back(navigation);
                else
                    engine->page(start).navigations.push_back(navigation);
            }
            auto delegate = std::make_shared<RecordingWebDelegate>();
            auto view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
            view->setDelegate(delegate);
            // Given in upper case, while the calls use lower case: the checks below expect them to
            // be recognised anyway.
            view->setBridgeSchemes({ "LUMO" });
            view->setTrustedOrigins({ WebOrigin::ofURL(*URL::URLWithString(origins.trusted)) });
            if (c.start.empty())
                view->loadHTMLString_baseURL(c.html, std::nullopt);
            else
                view->loadRequest(URLRequest(*URL::URLWithString(start)));
            // The first half second lets the start load finish and its scripted calls run; the
            // second lets the calls caused by the tap run.
            host->advance(0.5);
            if (c.tap)
                view->tapPageAtPoint({ 100, 100 });
            host->advance(0.5);
            EXPECT_EQ(pf::test::describe(pf::test::bridgeCalls(*delegate)), origins.expected(c));
            for (const auto& call : pf::test::bridgeCalls(*delegate))
                EXPECT_EQ(call.info.mainFrame, std::nullopt) << "the real engine does not tell";
            // The first thing asked is the start page itself, and the checks after this one hold
            // that calls start no load, cause no error and leave the view's request on the start
            // page.
            EXPECT_EQ(delegate->log.front(), "should " + start + " type 5");
            EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "start"), 1) << "a call starts no load";
            EXPECT_TRUE(delegate->errors.empty());
            EXPECT_EQ(engine->loads(), (std::vector<std::string> { start }));
            EXPECT_TRUE(engine->frameLoads().empty());
            EXPECT_EQ(view->request()->url().absoluteString(), start) << "the page stays";
        }
    }
};

TEST_F(WebViewBridge, CallsOverHttpNameTheCallersOriginAndTheMainFramesOrigin) { playCases("http"); }

TEST_F(WebViewBridge, CallsOverHttpsNameATrustedCallerAndLeaveAForeignPageUnknown) { playCases("https"); }

TEST_F(WebViewBridge, ACallIsAskedOnceWhateverTheAnswerAndOtherSchemesAreAskedAsBefore)
{
    auto engine = FakeWebEngine::install();
    FakeWebEngine::Navigation call;
    call.url = "Lumo://x";
    call.originURL = "http://127.0.0.1:8001/";
    FakeWebEngine::Navigation other = call;
    other.url = "bxmsg://y";
    engine->page("http://127.0.0.1:8001/").navigations = { call, other };
    auto delegate = std::make_shared<RecordingWebDelegate>();
    auto view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
    view->setDelegate(delegate);
    view->setBridgeSchemes({ "lumo" });
    EXPECT_EQ(view->bridgeSchemes(), (std::vector<std::string> { "lumo" }));
    view->loadRequest(URLRequest(*URL::URLWithString("http://127.0.0.1:8001/")));
    host->advance(0.5);
    // The call is asked once and loads nothing though allowed; a scheme that is not the view's
    // bridge goes on as any navigation: allowed, it fails as unsupported.
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "should http://127.0.0.1:8001/ type 5", "start", "finish", "should Lumo://x type 5",
                                                         "should bxmsg://y type 5", "fail -1002" }));
    // Three entries: the page load, the bridge call and the other scheme, in that order.
    ASSERT_EQ(delegate->infos.size(), 3u);
    EXPECT_EQ(delegate->infos[1].originSource, WebNavigationInfo::OriginSource::Referer);
    EXPECT_EQ(delegate->infos[1].mainFrameOrigin.toString(), "http://127.0.0.1:8001");
    EXPECT_EQ(delegate->infos[2].originSource, WebNavigationInfo::OriginSource::Engine);
    EXPECT_EQ(delegate->infos[2].mainFrameOrigin.toString(), "http://127.0.0.1:8001") << "every navigation names the main frame's origin";
    EXPECT_EQ(engine->loads(), (std::vector<std::string> { "http://127.0.0.1:8001/" }));
}

} // namespace
