// What a careless or hostile page asks of the real engine never stops the program: print and the
// file and colour choosers open no window of the toolkit and run no loop of their own (print is
// ignored, the choosers are refused, each logged once per page), a <select>'s options show as the
// platform's list inside the program, and a page whose script never ends has its web process ended:
// every view fails its load, and new pages load again.
#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestServer.h"
#include "tests/support/WebPageServer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitProcessWatch.h"
#include "platform/web/WebOptionList.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace pf;
using pf::test::RecordingWebDelegate;
using tk::test::WebPageServer;

namespace {

// A box at the top left of the page, 300 x 60 points, for the player's tap at (100, 30).
constexpr const char* kBox = "position:absolute;left:0;top:0;width:300px;height:60px;font-size:20px";

class WebKitHostilePageTest : public pf::test::WebKitTest {
protected:
    void SetUp() override
    {
        WebKitTest::SetUp();
        Animator::shared().driveFromRunLoop(&RunLoop::main());
        window = std::make_shared<Window>(Rect { 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        view = makeView();
        window->addSubview(view);
    }

    void TearDown() override
    {
        guard.reset();
        view.reset();
        window.reset();
        EXPECT_TRUE(runUntil([] { return !Animator::shared().hasActiveAnimations(); }));
        Animator::shared().driveFromRunLoop(nullptr);
        WebKitTest::TearDown();
    }

    std::shared_ptr<WebView> makeView()
    {
        auto made = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        made->setDelegate(delegate);
        return made;
    }

    static bool runUntil(const std::function<bool()>& condition, double cap = 30) { return pf::test::runMainLoopUntil(condition, cap); }

    size_t countOf(const std::string& line) const { return size_t(std::count(delegate->log.begin(), delegate->log.end(), line)); }

    // Loads a page of the test's server into the view.
    bool load(WebView& into, const std::string& path, const std::string& body)
    {
        server.put(path, "text/html", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">" + body + "</body></html>");
        size_t finished = countOf("finish");
        delegate->errors.clear();
        into.loadRequest(URLRequest(*URL::URLWithString(server.url(path))));
        return runUntil([&] { return countOf("finish") > finished || !delegate->errors.empty(); }) && delegate->errors.empty();
    }

    std::string script(const std::string& text) { return pf::test::pageAnswer(*view, text); }

    static size_t logged(const LogCapture& capture, const std::string& start)
    {
        auto messages = capture.messages();
        return size_t(std::count_if(messages.begin(), messages.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }

    // The player's finger on a view, at a point of its bounds.
    static void touch(const View& target, Point at)
    {
        Rect onScreen = target.convertRect_toView(Rect { at.x, at.y, 0, 0 }, nullptr);
        auto& application = Application::sharedApplication();
        application.handleTouch(1, TouchPhase::Began, onScreen.origin);
        application.handleTouch(1, TouchPhase::Ended, onScreen.origin);
    }

    WebPageServer server;
    std::shared_ptr<RecordingWebDelegate> delegate = std::make_shared<RecordingWebDelegate>();
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> view;
    std::unique_ptr<pf::test::ToolkitWindowGuard> guard = std::make_unique<pf::test::ToolkitWindowGuard>();
};

} // namespace

// Print, once or a hundred times in a row, and the file and colour fields the player taps: no
// window of the toolkit opens and the page's script goes on at once (a nested loop would hold it
// until the window closed). The file field sees its chooser cancelled. Each is logged once per
// page, however often the page asks.
TEST_F(WebKitHostilePageTest, PrintAndTheFileAndColourChoosersOpenNoWindowAndThePageGoesOn)
{
    struct Case {
        const char* name;
        std::string body;
        bool tapped;        // the player taps the box twice; else the page asks by itself at load
        const char* result; // window.result once the page has gone on
        const char* logLine;
    };
    const Case cases[] = {
        { "print once", "<script>addEventListener('load', function () { setTimeout(function () { print(); window.result = 'returned'; }, 0); });</script>",
          false, "returned", "web view: a page's print is ignored" },
        { "print in a loop",
          "<script>addEventListener('load', function () { setTimeout(function () { for (var i = 0; i < 100; ++i) print(); window.result = 'returned'; }, 0); });</script>",
          false, "returned", "web view: a page's print is ignored" },
        { "a file field", std::string("<input id=\"f\" type=\"file\" style=\"") + kBox + "\"><script>var f = document.getElementById('f');"
                              "f.addEventListener('cancel', function () { window.result = 'cancel ' + f.files.length; });</script>",
          true, "cancel 0", "web view: a page's file chooser is refused" },
        { "a colour field", std::string("<input id=\"c\" type=\"color\" value=\"#123456\" style=\"") + kBox + "\">"
                              "<script>var c = document.getElementById('c'); c.addEventListener('input', function () { window.result = 'input'; });"
                              "c.addEventListener('change', function () { window.result = 'change'; });</script>",
          true, nullptr, "web view: a page's colour chooser is refused" },
    };
    int page = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        ASSERT_TRUE(load(*view, "/page" + std::to_string(++page), c.body));
        if (c.tapped) {
            for (int tap = 0; tap < 2; ++tap) {
                view->tapPageAtPoint(Point { 100, 30 });
                ASSERT_TRUE(runUntil([&] { return logged(capture, c.logLine) == 1 && (!c.result || script("String(window.result)") == c.result); }, 10))
                    << "the page's request, refused: " << script("String(window.result)");
                if (!c.result) { // the colour field: a round trip to the page lets any answer reach it
                    EXPECT_EQ(script("c.value + ' ' + String(window.result)"), "#123456 undefined");
                }
                script("window.result = undefined");
            }
        } else {
            ASSERT_TRUE(runUntil([&] { return script("String(window.result)") == c.result; }, 10)) << "the page's script went on";
        }
        EXPECT_EQ(logged(capture, c.logLine), 1u) << "logged once for the page";
        EXPECT_EQ(guard->seen(), std::vector<std::string> {}) << "the toolkit's windows";
    }
}

// A <select> the player taps shows its options inside the program, over the page, as the platform's
// list: a group's heading, a disabled option, the selected one ticked. The option the player taps
// there becomes the select's, with its change event; Cancel leaves the select as it was; the list
// goes with its page. No window of the toolkit opens.
TEST_F(WebKitHostilePageTest, ASelectsOptionsShowInThePlatformsListAndThePlayersChoiceReachesThePage)
{
    ASSERT_TRUE(load(*view, "/select",
                     std::string("<select id=\"s\" style=\"") + kBox + "\"><optgroup label=\"甲组\"><option>选项 1</option>"
                         "<option selected>选项 2</option></optgroup><option disabled>不可选</option><option>选项 3</option></select>"
                         "<script>var s = document.getElementById('s'); window.changes = 0;"
                         "s.addEventListener('change', function () { ++window.changes; });</script>"));
    auto open = [&]() -> std::shared_ptr<WebOptionList> {
        view->tapPageAtPoint(Point { 100, 30 });
        // Shown, and past the half second in which a new screen takes no tap.
        if (!runUntil([&] {
                return view->optionList() && !Animator::shared().hasActiveAnimations()
                    && !Application::sharedApplication().isInOrUnderNewScreen(*view->optionList()->tableView());
            }, 10))
            return nullptr;
        // The screen's layout pass, as the next frame makes it.
        view->optionList()->window()->layoutIfNeeded();
        return view->optionList();
    };
    auto list = open();
    ASSERT_TRUE(list) << "the options shown";
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    auto selected = table->cellForRowAtIndexPath(IndexPath::indexPathForRow_inSection(1, 0));
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->textLabel()->text(), "选项 2");
    EXPECT_EQ(selected->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(list->indexPathOfItem(0), std::nullopt) << "the group's heading is no option";

    // The disabled option takes no tap; 选项 3 is chosen.
    auto finger = [&](const IndexPath& path) {
        Rect row = table->rectForRowAtIndexPath(path);
        touch(*table, Point { row.midX(), row.midY() });
    };
    finger(IndexPath::indexPathForRow_inSection(0, 1));
    EXPECT_TRUE(list->isShowing());
    finger(IndexPath::indexPathForRow_inSection(1, 1));
    ASSERT_TRUE(runUntil([&] { return script("s.value + ' ' + window.changes") == "选项 3 1"; }, 10)) << script("s.value + ' ' + window.changes");
    EXPECT_FALSE(list->isShowing());
    EXPECT_EQ(view->optionList(), nullptr);

    // Cancel: the select keeps its value.
    list = open();
    ASSERT_TRUE(list);
    touch(*list->cancelButton(), Point { list->cancelButton()->bounds().midX(), list->cancelButton()->bounds().midY() });
    EXPECT_FALSE(list->isShowing());
    EXPECT_EQ(script("s.value + ' ' + window.changes"), "选项 3 1");

    // The page goes while its list shows: the list goes with it.
    list = open();
    ASSERT_TRUE(list);
    server.put("/next", "text/html", "<html><head><title>Next</title></head></html>");
    view->evaluateJavaScriptWithoutWaiting("location.href = '/next';");
    EXPECT_TRUE(runUntil([&] { return !list->isShowing() && !view->optionList(); }, 10)) << "the list went with its page";
    EXPECT_TRUE(runUntil([&] { return view->title() == "Next"; }, 10)) << "the next page came";
    EXPECT_EQ(guard->seen(), std::vector<std::string> {}) << "the toolkit's windows";
}

// A <select> of 2,000 options: every one is a row of the list. The player drags the list down to
// option 1,500 and taps it: it becomes the select's, with its change event. The rows' cells are made
// as they scroll into view (no more than a screenful, however far the list goes). A label far too
// long for its row, or of several lines, comes as one line held to 200 UTF-16 units, ending in an
// ellipsis.
TEST_F(WebKitHostilePageTest, AnOptionFarDownALongSelectIsChosenThroughTheList)
{
    ASSERT_TRUE(load(*view, "/long-select",
                     std::string("<select id=\"s\" style=\"") + kBox + "\"></select><script>var s = document.getElementById('s');"
                         "s.add(new Option('长' + '很长的选项'.repeat(1000), 'long'));"
                         "var lines = new Option('', 'lines'); lines.label = '第一行\\n第二行'; s.add(lines);"
                         "for (var i = 2; i < 2000; ++i) s.add(new Option('选项 ' + i, String(i)));"
                         "window.changes = 0; s.addEventListener('change', function () { ++window.changes; });</script>"));
    view->tapPageAtPoint(Point { 100, 30 });
    // Shown, and past the half second in which a screen that just came up takes no tap.
    ASSERT_TRUE(runUntil([&] {
        return view->optionList() && !Animator::shared().hasActiveAnimations()
            && !Application::sharedApplication().isInOrUnderNewScreen(*view->optionList()->tableView());
    }, 10)) << "the options shown";
    auto list = view->optionList();
    list->window()->layoutIfNeeded();
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfSections(), 1);
    ASSERT_EQ(table->numberOfRowsInSection(0), 2000) << "every option is offered";
    auto first = table->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textLabel()->text(), "长" + [] { std::string s; for (int i = 0; i < 39; ++i) s += "很长的选项"; return s; }() + "很长的\u2026");
    auto second = table->cellForRowAtIndexPath({ 0, 1 });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->textLabel()->text(), "第一行 第二行") << "one line";

    // The player's finger drags the list up in small moves and rests before it lifts (on the
    // virtual clock, for the rest to be one), until option 1,500's row is in full view.
    constexpr int kChosen = 1500;
    Rect target = table->rectForRowAtIndexPath({ 0, kChosen });
    Rect area = table->convertRect_toView(table->bounds(), nullptr);
    std::set<TableViewCell*> cells;
    auto& application = Application::sharedApplication();
    for (int drags = 0; drags < 1000 && target.maxY() > table->contentOffset().y + table->bounds().height(); ++drags) {
        double distance = std::min(area.height() - 20, target.maxY() - table->contentOffset().y - table->bounds().height() + 5);
        Point from { area.midX(), area.maxY() - 10 };
        // Virtual time goes on from the real time's monotonic reading: the list came up on it.
        double realNow = Clock::monotonic();
        Clock::useVirtualTime();
        Clock::advance(std::max(0.0, realNow - Clock::monotonic()));
        std::shared_ptr<void> realTime(nullptr, [](void*) { Clock::useRealTime(); });
        application.handleTouch(1, TouchPhase::Began, from);
        for (int step = 1; step <= 10; ++step) {
            Clock::advance(0.016);
            application.handleTouch(1, TouchPhase::Moved, { from.x, from.y - distance * step / 10 });
        }
        Clock::advance(0.2);
        application.handleTouch(1, TouchPhase::Moved, { from.x, from.y - distance });
        application.handleTouch(1, TouchPhase::Ended, { from.x, from.y - distance });
        for (const auto& cell : table->visibleCells())
            cells.insert(cell.get());
    }
    auto row = table->cellForRowAtIndexPath({ 0, kChosen });
    ASSERT_TRUE(row) << "dragged to " << table->contentOffset().y << " of " << table->contentSize().height;
    EXPECT_EQ(row->textLabel()->text(), "选项 1500");
    EXPECT_LE(cells.size(), size_t(table->bounds().height() / TableView::kDefaultRowHeight) + 2) << "cells made on the way";
    EXPECT_TRUE(list->isShowing()) << "the drags chose nothing";

    touch(*table, Point { target.midX(), target.midY() });
    ASSERT_TRUE(runUntil([&] { return script("s.value + ' ' + s.selectedIndex + ' ' + window.changes") == "1500 1500 1"; }, 10))
        << script("s.value + ' ' + s.selectedIndex + ' ' + window.changes");
    EXPECT_FALSE(list->isShowing());
    EXPECT_EQ(view->optionList(), nullptr);
    EXPECT_EQ(guard->seen(), std::vector<std::string> {}) << "the toolkit's windows";
}

// A server that asks for a login: the engine's own prompt (a GTK dialog laid over the page, where the
// player cannot answer it, and the load waits for it) is refused and logged; the load goes on
// without a login, and the page shows the server's answer to that.
TEST_F(WebKitHostilePageTest, AServersLoginPromptIsRefusedAndThePageShowsTheServersAnswer)
{
    tk::test::TestServer locked([](tk::test::TestPeer& peer) {
        while (peer.readRequest()) {
            std::string body = "<html><head><title>Locked</title></head><body>no entry</body></html>";
            peer.send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"ads\"\r\nContent-Type: text/html\r\nContent-Length: "
                      + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    LogCapture capture;
    size_t finished = countOf("finish");
    view->loadRequest(URLRequest(*URL::URLWithString(locked.url("/locked"))));
    ASSERT_TRUE(runUntil([&] { return countOf("finish") > finished || !delegate->errors.empty(); }, 10)) << "the load never ended";
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_EQ(view->title(), "Locked");
    EXPECT_EQ(logged(capture, "web view: a server's login prompt is refused"), 1u);
}

// A page whose script never ends holds the web process every view shares. The process is ended
// within seconds: every view's page fails with WebProcessTerminated, and each view loads a new page
// again; meanwhile a synchronous evaluation waits its bound once, then returns at once, and an
// answer awaited later is told that none comes. So it goes also when the hung page's view is gone
// before anyone noticed: a new view's page loads.
TEST_F(WebKitHostilePageTest, AHungWebProcessIsEndedEveryViewFailsAndNewPagesLoad)
{
    struct Case {
        const char* name;
        const char* loop;
        bool hungViewGoes;
    };
    const Case cases[] = {
        { "a script that never ends", "for (;;) {}", false },
        { "print for ever", "for (;;) print();", false },
        { "the hung page's view goes", "for (;;) {}", true },
    };
    int page = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        auto other = makeView();
        auto otherDelegate = std::make_shared<RecordingWebDelegate>();
        other->setDelegate(otherDelegate);
        server.put("/plain", "text/html", "<html><head><title>Plain</title></head><body>plain</body></html>");
        other->loadRequest(URLRequest(*URL::URLWithString(server.url("/plain"))));
        auto otherFinished = [&] { return std::count(otherDelegate->log.begin(), otherDelegate->log.end(), "finish"); };
        // The other view's page is in before the process hangs (a busy machine may keep its load
        // going well after the hanging page's).
        ASSERT_TRUE(runUntil([&] { return otherFinished() == 1; }));
        // The page starts to loop 0.1 s after its load event: the view may not hear of the load's
        // end before that (its did-finish waits on an answer from the page), so only the page's
        // title is waited for.
        server.put("/hang" + std::to_string(++page), "text/html",
                   std::string("<!DOCTYPE html><html><body><script>addEventListener('load', function () { setTimeout(function () { "
                               "document.title = 'looping'; setTimeout(function () { ")
                       + c.loop + " }, 0); }, 100); });</script></body></html>");
        delegate->errors.clear();
        view->loadRequest(URLRequest(*URL::URLWithString(server.url("/hang" + std::to_string(page)))));
        ASSERT_TRUE(runUntil([&] { return view->title() == "looping"; }));
        std::vector<std::optional<std::string>> answers;
        other->evaluateJavaScript("'answered'", [&answers](std::optional<std::string> answer) { answers.push_back(std::move(answer)); });
        if (c.hungViewGoes) {
            view->removeFromSuperview();
            view.reset();
        } else {
            // The first evaluation waits its bound (or finds the process ended); the next returns at once.
            other->stringByEvaluatingJavaScriptFromString("1");
            auto begun = std::chrono::steady_clock::now();
            EXPECT_EQ(other->stringByEvaluatingJavaScriptFromString("1"), "");
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), 1.0);
        }
        ASSERT_TRUE(runUntil([&] { return !otherDelegate->errors.empty() && (!view || !delegate->errors.empty()); }))
            << "the hung process was not ended";
        for (auto* errors : { &otherDelegate->errors, &delegate->errors }) {
            if (errors->empty())
                continue;
            EXPECT_EQ((*errors)[0].domain, kWebViewErrorDomain);
            EXPECT_EQ((*errors)[0].code, WebViewErrorCode::WebProcessTerminated);
        }
        EXPECT_EQ(logged(capture, "web view: the web process does not answer: it is ended"), 1u);
        ASSERT_TRUE(runUntil([&] { return !answers.empty(); })) << "the answer awaited was not told of the end";
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>> { std::nullopt }));

        // New pages load, in the views that were there and in a new one.
        if (!view) {
            view = makeView();
            window->addSubview(view);
        }
        ASSERT_TRUE(load(*view, "/after" + std::to_string(page), "<title>After</title>"));
        EXPECT_EQ(view->title(), "After");
        otherDelegate->errors.clear();
        other->loadRequest(URLRequest(*URL::URLWithString(server.url("/plain"))));
        ASSERT_TRUE(runUntil([&] { return otherFinished() == 2 || !otherDelegate->errors.empty(); }));
        EXPECT_TRUE(otherDelegate->errors.empty());
        EXPECT_EQ(pf::test::pageAnswer(*other, "document.body.textContent"), "plain");
    }
}

// A page the player closes while it holds the process (its script loops for ever, in the page, in a
// frame of its origin or of another, or in the handler that runs as the page is left): the process
// is still ended, and the next page, in a new view, loads. With no other page open, the process is
// ended as the page closes; beside another page (which fails with it), the new view's load, sent to
// the held process, goes again in the next one.
TEST_F(WebKitHostilePageTest, APageClosedWhileItHoldsTheProcessLeavesTheNextPageLoading)
{
    struct Case {
        const char* name;
        std::string body;
        bool leave; // the loop starts as the page is left
    };
    tk::test::WebPageServer other;
    const std::string loop = "<script>addEventListener('load', function () { setTimeout(function () { for (;;) {} }, 300); });</script>";
    server.put("/inner", "text/html", "<html><body>inner" + loop + "</body></html>");
    other.put("/inner", "text/html", "<html><body>inner" + loop + "</body></html>");
    server.put("/plain", "text/html", "<html><head><title>Plain</title></head><body>plain</body></html>");
    const std::string titled = "<script>addEventListener('load', function () { document.title = 'loaded'; });</script>";
    const Case cases[] = {
        { "the page's script", "<title>loaded</title>" + loop, false },
        { "a frame of its origin", "<iframe src=\"/inner\"></iframe>" + titled, false },
        { "a frame of another origin", "<iframe src=\"" + other.url("/inner") + "\"></iframe>" + titled, false },
        { "a beforeunload handler", "<title>loaded</title><script>addEventListener('beforeunload', function () { for (;;) {} });</script>", true },
    };
    WebKitProcessWatch& watch = WebKitProcessWatch::shared();
    int page = 0;
    for (bool besideAnother : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (besideAnother ? ", beside another page" : ", alone"));
            const unsigned endings = watch.endings();
            std::shared_ptr<WebView> another;
            auto anotherDelegate = std::make_shared<RecordingWebDelegate>();
            if (besideAnother) {
                another = makeView();
                another->setDelegate(anotherDelegate);
                another->loadRequest(URLRequest(*URL::URLWithString(server.url("/plain"))));
                ASSERT_TRUE(runUntil([&] { return another->title() == "Plain"; }));
            }
            const std::string path = "/held" + std::to_string(++page);
            server.put(path, "text/html", "<!DOCTYPE html><html><body>" + c.body + "</body></html>");
            delegate->errors.clear();
            view->loadRequest(URLRequest(*URL::URLWithString(server.url(path))));
            ASSERT_TRUE(runUntil([&] { return view->title() == "loaded"; })) << view->title();
            if (c.leave)
                view->loadRequest(URLRequest(*URL::URLWithString(server.url("/left"))));
            // The process does not answer: the page holds it.
            ASSERT_TRUE(runUntil([&] { return !watch.answersEvaluations(); }));
            ASSERT_EQ(watch.endings(), endings) << "ended before its page closed";
            view->closePage();
            view->removeFromSuperview();
            view = makeView();
            window->addSubview(view);
            ASSERT_TRUE(load(*view, "/next" + std::to_string(page), "<title>Next</title>"))
                << "the next page did not load: " << (delegate->errors.empty() ? std::string("no error") : delegate->errors[0].localizedDescription());
            EXPECT_EQ(view->title(), "Next");
            EXPECT_EQ(watch.endings(), endings + 1);
            if (another) {
                ASSERT_TRUE(runUntil([&] { return !anotherDelegate->errors.empty(); }));
                EXPECT_EQ(anotherDelegate->errors[0].code, WebViewErrorCode::WebProcessTerminated);
            }
        }
}

// A page that holds the process from its load event on: the view hears the load's end only once the
// page has told its title, which may never come; once the process is ended the load has failed, and
// it does not finish after that.
TEST_F(WebKitHostilePageTest, ALoadWhosePageHoldsTheProcessAtItsEndFailsAndDoesNotFinishAfter)
{
    server.put("/held", "text/html",
               "<html><body><script>addEventListener('load', function () { setTimeout(function () { for (;;) {} }, 0); });"
               "</script></body></html>");
    view->loadRequest(URLRequest(*URL::URLWithString(server.url("/held"))));
    ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }));
    EXPECT_EQ(delegate->errors[0].code, WebViewErrorCode::WebProcessTerminated);
    // What the engine still had to report of the ended page has come by the time a new page loads.
    ASSERT_TRUE(load(*view, "/next", "<title>Next</title>"));
    auto failed = std::find(delegate->log.begin(), delegate->log.end(), "fail " + std::to_string(long(WebViewErrorCode::WebProcessTerminated)));
    ASSERT_NE(failed, delegate->log.end());
    EXPECT_EQ(std::count(delegate->log.begin(), delegate->log.end(), "start"), 2) << "the ended load and the next";
    EXPECT_EQ(std::count(failed, delegate->log.end(), "finish"), 1) << "only the next page's";
    EXPECT_EQ(view->title(), "Next");
}

// A process that was only slow (a busy machine; one still starting) can leave a synchronous
// evaluation unanswered for its whole bound. The evaluations after it return at once, but their
// scripts still reach the page (a reply to the page's bridge call among them), and the process's
// next answer ends the refusals.
TEST_F(WebKitHostilePageTest, ScriptsSentWhileTheProcessSeemsNotToAnswerStillRunInThePage)
{
    ASSERT_TRUE(load(*view, "/slow", "<title>start</title>"));
    WebKitProcessWatch& watch = WebKitProcessWatch::shared();
    const unsigned endings = watch.endings();
    watch.evaluationUnanswered(); // as a first evaluation that waited its bound on a busy machine
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title = 'replied'; 'value'"), "");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), 1.0);
    EXPECT_TRUE(runUntil([&] { return view->title() == "replied"; })) << view->title();
    EXPECT_TRUE(runUntil([&] { return watch.answersEvaluations(); }));
    EXPECT_EQ(script("document.title"), "replied");
    EXPECT_EQ(watch.endings(), endings);
}

// A <select> of 5,000 options, each of a label of 250 characters: the player's tap shows its list,
// whose menu holds no label of its own (a few bytes an item): each row reads its label from the
// engine's menu as it is made. (The engine's own copies of the labels, in this process too, are
// the engine's.)
TEST_F(WebKitHostilePageTest, ALongSelectsListHoldsNoCopyOfItsLabels)
{
    constexpr size_t kOptions = 5000;
    std::string options;
    const std::string label = [] { std::string s; for (int i = 0; i < 50; ++i) s += "很长的选项"; return s; }();
    for (size_t i = 0; i < kOptions; ++i)
        options += "<option>" + std::to_string(i) + label + "</option>";
    ASSERT_TRUE(load(*view, "/huge-select", std::string("<select id=\"s\" style=\"") + kBox + "\">" + options + "</select>"));
    view->tapPageAtPoint(Point { 100, 30 });
    ASSERT_TRUE(runUntil([&] { return view->optionList() && !Animator::shared().hasActiveAnimations(); }, 60)) << "the options shown";
    auto list = view->optionList();
    list->window()->layoutIfNeeded();
    ASSERT_EQ(list->menu().size(), kOptions);
    EXPECT_LT(list->menu().bytesHeld(), kOptions * 16) << "the menu's own bytes";
    auto first = list->tableView()->cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(first);
    EXPECT_EQ(utf16Length(first->textLabel()->text()), WebPageOptionMenu::kMaxLabelLength);
    EXPECT_EQ(first->textLabel()->text().substr(0, 4), "0很");
}
