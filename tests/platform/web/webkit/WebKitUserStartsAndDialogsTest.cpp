#include "tests/platform/web/webkit/WebKitEngineTestFixture.h"

#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pf;
using pf::test::pageAlert;
using pf::test::WebKitEngineTest;

namespace {

// Which main-frame loads are the player's (WebView::loadStartedByUser), as the engine tells: those
// a tap on the page started, by a link (in this view or a new window's), a form's button, or a
// script of the tap's click handler, also on a short timer it set; never those the page starts by
// itself (a timer after its load, meta refresh), nor the view's own. A frame's own navigation and
// history.pushState start no main-frame load at all.
TEST_F(WebKitEngineTest, OnlyLoadsAPlayersTapStartedAreThePlayers)
{
    const std::string big = "display:block;width:320px;height:300px;margin:0;border:0";
    struct Case {
        const char* what;
        std::string body;
        bool tap;
        std::optional<bool> byUser; // the next load's start; none: no main-frame load starts
    };
    server.put("/next", "text/html", "<html><head><title>next</title></head></html>");
    server.put("/frame", "text/html", "<html><body><script>setTimeout(function () { location.href = '/next?frame'; }, 30);</script></body></html>");
    const Case cases[] = {
        { "a tapped link", "<a href=\"/next\" style=\"" + big + "\">go</a>", true, true },
        { "a tapped link to a new window", "<a href=\"/next\" target=\"_blank\" style=\"" + big + "\">go</a>", true, true },
        { "a form's tapped button", "<form action=\"/next\"><input type=\"submit\" value=\"go\" style=\"" + big + "\"></form>", true, true },
        { "a tap's click handler", "<div onclick=\"location.href = '/next'\" style=\"" + big + "\">go</div>", true, true },
        { "a timer of a tap's click handler", "<div onclick=\"setTimeout(function () { location.replace('/next'); }, 30)\" style=\"" + big + "\">go</div>", true, true },
        { "a timer after the load", "<script>setTimeout(function () { location.replace('/next'); }, 150);</script>", false, false },
        { "meta refresh", "<meta http-equiv=\"refresh\" content=\"1;url=/next\">", false, false },
        { "a frame's own navigation", "<iframe src=\"/frame\" onload=\"if (this.contentWindow.location.search) document.title = 'moved';\"></iframe>", false, std::nullopt },
        { "history.pushState", "<script>setTimeout(function () { history.pushState({}, '', '/pushed'); document.title = 'moved'; }, 30);</script>", false, std::nullopt },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/case" + std::to_string(++n);
        server.put(path, "text/html", "<html><head><title>start</title></head><body style=\"margin:0\">" + c.body + "</body></html>");
        delegate->startsByUser.clear();
        delegate->log.clear();
        ASSERT_TRUE(loadAndFinish(server.url(path)));
        ASSERT_EQ(delegate->startsByUser, std::vector<bool> { false }) << "the view's own load";
        if (c.tap)
            view->tapPageAtPoint({ 100, 100 });
        if (c.byUser) {
            ASSERT_TRUE(runUntil([&] { return delegate->startsByUser.size() == 2 && countOf("finish") == 2; }));
            EXPECT_EQ(delegate->startsByUser[1], *c.byUser);
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "document.title") == "moved"; }));
        // A load of the view's own after it: any start the page's move made came before.
        ASSERT_TRUE(loadAndFinish(server.url("/next")));
        EXPECT_EQ(delegate->startsByUser, (std::vector<bool> { false, false }));
    }
}

// A page's dialog closes, answered "no", when its view leaves the window or loads another page,
// and the page goes on; a page's "leave this page?" (beforeunload) is never asked: the player's
// link leaves it at once.
TEST_F(WebKitEngineTest, APagesDialogGoesWithItsViewAndLeavingThePageNeverAsks)
{
    auto window = std::make_shared<Window>(Rect { 0, 0, 320, 480 });
    window->addSubview(view);
    window->makeKeyAndVisible();
    const std::string stay = "addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });";
    server.put("/ask", "text/html",
               "<html><head><title>start</title></head><body><script>" + stay
                   + "setTimeout(function () { document.title = 'answered ' + confirm('留下？'); }, 0);</script></body></html>");
    server.put("/link", "text/html",
               "<html><head><title>link</title></head><body style=\"margin:0\"><a href=\"/next\" style=\"display:block;width:320px;height:300px\">go</a><script>"
                   + stay + "</script></body></html>");
    server.put("/next", "text/html", "<html><head><title>next</title></head></html>");
    auto title = [&] { return pf::test::pageAnswer(*view, "document.title"); };

    // The player's tap makes the page one the engine asks about before it leaves. (First: the
    // engine drops the first tap after a page's dialog.)
    ASSERT_TRUE(loadAndFinish(server.url("/link")));
    view->tapPageAtPoint({ 100, 100 });
    ASSERT_TRUE(runUntil([&] { return title() == "next" && !view->isLoading(); }));
    EXPECT_FALSE(pageAlert());

    // (A page's load finishes only once its dialog has been answered.)
    view->loadRequest(URLRequest(*URL::URLWithString(server.url("/ask"))));
    ASSERT_TRUE(runUntil([] { return pageAlert() != nullptr; }));
    view->removeFromSuperview();
    EXPECT_FALSE(pageAlert()) << "closed with its view";
    EXPECT_TRUE(runUntil([&] { return title() == "answered false"; })) << title();
    window->addSubview(view);

    view->loadRequest(URLRequest(*URL::URLWithString(server.url("/ask"))));
    ASSERT_TRUE(runUntil([] { return pageAlert() != nullptr; }));
    view->loadRequest(URLRequest(*URL::URLWithString(server.url("/next"))));
    EXPECT_FALSE(pageAlert());
    EXPECT_TRUE(runUntil([&] { return title() == "next" && !view->isLoading(); })) << "the view's own load goes through";

    window->setHidden(true);
}

} // namespace
