#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/platform/web/webkit/WebKitEngineTestFixture.h"
#include "tests/support/RunUntil.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestServer.h"
#include "tests/support/WebPageServer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Renderer.h"
#include "platform/web/WebKitContext.h"
#include "platform/web/WebKitCookies.h"
#include "platform/web/WebKitStorage.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebKitProcessWatch.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <dlfcn.h>
#include <optional>
#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace pf;
using pf::test::RecordingWebDelegate;
using pf::test::WebKitEngineTest;
using tk::test::WebPageServer;

namespace {

// Whether the engine's settings of the page showing the URL have media playback wait for a user
// gesture; none when no page shows it. The pages' views are found among the toolkit's windows,
// through the engine's libraries the program loaded.
std::optional<bool> mediaNeedsTapOfPageAt(const std::string& url)
{
    auto function = [](const char* name) { return ::dlsym(RTLD_DEFAULT, name); };
    auto windows = reinterpret_cast<GList* (*)()>(function("gtk_window_list_toplevels"));
    auto child = reinterpret_cast<GtkWidget* (*)(GtkBin*)>(function("gtk_bin_get_child"));
    auto viewType = reinterpret_cast<GType (*)()>(function("webkit_web_view_get_type"));
    auto uri = reinterpret_cast<const gchar* (*)(WebKitWebView*)>(function("webkit_web_view_get_uri"));
    auto settings = reinterpret_cast<WebKitSettings* (*)(WebKitWebView*)>(function("webkit_web_view_get_settings"));
    auto needsTap = reinterpret_cast<gboolean (*)(WebKitSettings*)>(function("webkit_settings_get_media_playback_requires_user_gesture"));
    if (!windows || !child || !viewType || !uri || !settings || !needsTap)
        return std::nullopt;
    std::optional<bool> found;
    GList* list = windows();
    for (GList* entry = list; entry; entry = entry->next) {
        GtkWidget* inside = child(reinterpret_cast<GtkBin*>(entry->data));
        if (!inside || !g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(inside), viewType()))
            continue;
        auto* page = reinterpret_cast<WebKitWebView*>(inside);
        if (const gchar* shown = uri(page); shown && url == shown)
            found = needsTap(settings(page)) != FALSE;
    }
    g_list_free(list);
    return found;
}

// Dark pixels in a rectangle of an image (in points).
int inkIn(const Image& image, Rect rect)
{
    int ink = 0;
    for (double y = rect.origin.y; y < rect.origin.y + rect.size.height; y += 0.5)
        for (double x = rect.origin.x; x < rect.origin.x + rect.size.width; x += 0.5) {
            Color c = image.pixelAt(int(x * image.scale()), int(y * image.scale()));
            ink += c.a > 0.5 && c.r + c.g + c.b < 1.5;
        }
    return ink;
}

// The names of the process's environment variables with their values, but for the variable GDK
// takes out when it opens a display.
std::set<std::string> environmentEntries()
{
    std::set<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with("DESKTOP_STARTUP_ID="))
            entries.emplace(*entry);
    return entries;
}

// The names of the entries one set has and the other has not (values stay out of the test's log).
std::vector<std::string> changedNames(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::vector<std::string> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
    for (auto& entry : changed)
        entry = entry.substr(0, entry.find('='));
    return changed;
}

// The engine's first start in this program, watched: GTK reads the environment and sets up the
// process then, and only then. The process locale is put on "C" for it, while the environment
// names the test locale (LC_ALL); it is put back afterwards. Each test below checks one thing of
// this start, whichever of them runs first, so both run before any other test starts the engine.
struct FirstStart {
    std::string failure; // why the start could not be made, "" when it was
    char** environmentBefore = nullptr;
    char** environmentAfter = nullptr;
    std::set<std::string> entriesBefore, entriesAfter;
    std::string localeBefore; // the test locale, set from the environment before main()
    std::string localeAfter;
};

const FirstStart& firstStart()
{
    static const FirstStart watched = [] {
        FirstStart start;
        start.failure = pf::test::WebKitTest::programEnvironmentFailure();
        if (!start.failure.empty())
            return start;
        start.localeBefore = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "C");
        start.environmentBefore = environ;
        start.entriesBefore = environmentEntries();
        if (!WebKitContext::shared().start())
            start.failure = WebKitContext::shared().unavailableReason();
        start.environmentAfter = environ;
        start.entriesAfter = environmentEntries();
        start.localeAfter = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, start.localeBefore.c_str());
        return start;
    }();
    return watched;
}

// The engine's settings are in the environment before main() runs, and the engine's start adds
// nothing there: a variable added while the kits' threads read the environment (a home folder's
// name) moves the array under them and can crash them. The values it changes, in place, are
// TMPDIR's, which names the engine's processes' own temporary folder from then on, and
// XDG_CACHE_HOME's, the desktop's cache folder, from then on inside the engine's caches.
TEST(WebKitEngineEnvironment, IsWrittenBeforeMainAndTheStartLeavesItAlone)
{
    for (const char* name : { "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL", "TMPDIR", "XDG_CACHE_HOME" })
        EXPECT_NE(std::getenv(name), nullptr) << name;
    const FirstStart& start = firstStart();
    ASSERT_EQ(start.failure, "");
    EXPECT_EQ(start.environmentAfter, start.environmentBefore);
    auto names = [](const std::set<std::string>& entries) {
        std::set<std::string> named;
        for (const auto& entry : entries)
            named.insert(entry.substr(0, entry.find('=')));
        return named;
    };
    EXPECT_EQ(names(start.entriesAfter), names(start.entriesBefore)) << "a variable was added or taken out";
    std::vector<std::string> changed = changedNames(start.entriesBefore, start.entriesAfter);
    for (const char* name : { "TMPDIR", "XDG_CACHE_HOME" })
        changed.erase(std::remove(changed.begin(), changed.end(), name), changed.end());
    EXPECT_EQ(changed, std::vector<std::string> {});
    EXPECT_EQ(start.entriesAfter.count("TMPDIR=" + WebKitStorage::temporaryFolder()), 1u);
    EXPECT_EQ(start.entriesAfter.count("XDG_CACHE_HOME=" + (pf::test::WebKitTest::programFolder() / "website" / "caches" / "desktop").string()), 1u);
}

// The program keeps its own process locale whatever locale the player's environment names: were
// the start to set it from the environment, every number printf writes or strtod reads would take
// the player's decimal comma, and <cctype> the player's case rules.
TEST(WebKitEngineEnvironment, TheStartKeepsTheProgramsLocale)
{
    const char* named = std::getenv("LC_ALL");
    ASSERT_TRUE(named && std::string_view(named) != "C" && std::string_view(named) != "POSIX") << "the environment names no locale of a player's";
    const FirstStart& start = firstStart();
    ASSERT_EQ(start.failure, "");
    ASSERT_EQ(start.localeBefore, named) << "the environment's locale is installed (LOCPATH) and was the program's";
    EXPECT_EQ(start.localeAfter, "C");
}

const char* kChinesePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>汉字</title>
<style>body{margin:0;background:#fff}#box{position:absolute;left:20px;top:40px;width:280px;height:60px;font-size:40px;color:#000}</style>
</head><body><div id="box">汉字测试</div></body></html>)";

} // namespace

TEST_F(WebKitEngineTest, AChinesePageIsDrawnIntoTheViewWithInkInItsTextBox)
{
    server.put("/zh", "text/html; charset=utf-8", kChinesePage);
    ASSERT_TRUE(loadAndFinish(server.url("/zh"))) << (delegate->errors.empty() ? "" : delegate->errors[0].localizedDescription());
    EXPECT_EQ(view->title(), "汉字");
    ASSERT_TRUE(runUntil([&] { return view->pageImage() && inkIn(*view->pageImage(), { { 20, 40 }, { 280, 60 } }) > 100; }));
    auto shot = Renderer::renderView(*view, 2, Color::white());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelWidth(), 640);
    EXPECT_EQ(shot->pixelHeight(), 960);
    EXPECT_GT(inkIn(*shot, { { 20, 40 }, { 280, 60 } }), 100) << "the text box has ink";
    EXPECT_EQ(inkIn(*shot, { { 20, 200 }, { 280, 200 } }), 0) << "below it the page is blank";
    if (const char* out = std::getenv("PF_WEBVIEW_SNAPSHOT"))
        shot->writePNG(out);
}

TEST_F(WebKitEngineTest, ScriptsAnswerAsTextAndACustomSchemeNavigationIsVetoedWhileThePageStays)
{
    server.put("/p", "text/html", "<html><head><title>P</title></head><body><script>var answer = 42;</script></body></html>");
    delegate->allow = [](const URLRequest& r) { return r.url().scheme() == "http"; };
    ASSERT_TRUE(loadAndFinish(server.url("/p")));
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        { "answer", "42" }, { "'文' + '字'", "文字" }, { "1.5", "1.5" }, { "answer > 1", "true" },
        { "({a: 1})", "" }, { "undefined", "" }, { "null", "" }, { "throw new Error('x')", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pf::test::pageAnswer(*view, c.script), c.result) << c.script;

    delegate->log.clear();
    view->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://browser/close?x=1';");
    ASSERT_TRUE(runUntil([&] { return !delegate->log.empty(); }));
    RunLoop::main().runInMode(kDefaultRunLoopMode, 0.3, false);
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "should lumo://browser/close?x=1 type 5" }));
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.title"), "P") << "the page stays";
    EXPECT_EQ(view->request()->url().absoluteString(), server.url("/p"));
}

TEST_F(WebKitEngineTest, ATappedLinkReachesShouldStartAsALinkClickWithTheGesture)
{
    server.put("/l", "text/html", R"(<html><body style="margin:0"><a href="bxmsg://tapped" style="display:block;width:320px;height:200px">go</a></body></html>)");
    delegate->allow = [](const URLRequest& r) { return r.url().scheme() == "http"; };
    ASSERT_TRUE(loadAndFinish(server.url("/l")));
    view->tapPageAtPoint({ 100, 100 });
    ASSERT_TRUE(runUntil([&] { return delegate->requests.size() >= 2; }));
    EXPECT_EQ(delegate->requests[1].url().absoluteString(), "bxmsg://tapped");
    EXPECT_EQ(delegate->infos[1].type, WebViewNavigationType::LinkClicked);
    EXPECT_TRUE(delegate->infos[1].userGesture);
}

TEST_F(WebKitEngineTest, AFramesCustomSchemeNavigationReachesTheDelegate)
{
    // The frame comes from another origin (localhost against 127.0.0.1).
    std::string frame = "http://localhost:" + std::to_string(server.port()) + "/frame";
    server.put("/frame", "text/html", "<html><body><script>location.href = 'bxmsg://fromframe';</script></body></html>");
    server.put("/outer", "text/html", "<html><body><iframe src=\"" + frame + "\"></iframe></body></html>");
    delegate->allow = [](const URLRequest& r) { return r.url().scheme() == "http"; };
    ASSERT_TRUE(loadAndFinish(server.url("/outer")));
    ASSERT_TRUE(runUntil([&] {
        for (const auto& r : delegate->requests)
            if (r.url().scheme() == "bxmsg")
                return true;
        return false;
    }));
    for (size_t i = 0; i < delegate->requests.size(); ++i)
        if (delegate->requests[i].url().scheme() == "bxmsg") {
            EXPECT_EQ(delegate->requests[i].url().absoluteString(), "bxmsg://fromframe");
            EXPECT_NE(delegate->infos[i].mainFrame, std::optional<bool>(true));
        }
    EXPECT_EQ(view->request()->url().absoluteString(), server.url("/outer"));
}

TEST_F(WebKitEngineTest, AFileURLLoadsOnlyWhenTheDelegateSaysYes)
{
    auto file = std::filesystem::path(::testing::TempDir()) / ("pf-webkit-file-" + std::to_string(::getpid()) + ".html");
    {
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_TRUE(f);
        fputs("<html><head><title>local</title></head></html>", f);
        fclose(f);
    }
    URL url = URL::fileURLWithPath(file.string());
    delegate->allow = [](const URLRequest& r) { return !r.url().isFileURL(); };
    view->loadRequest(URLRequest(url));
    ASSERT_TRUE(runUntil([&] { return !delegate->log.empty(); }));
    RunLoop::main().runInMode(kDefaultRunLoopMode, 0.3, false);
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "should " + url.absoluteString() + " type 5" }));
    EXPECT_NE(view->title(), "local");

    // A page from a server cannot show the file in a frame even when asked.
    delegate->allow = nullptr;
    server.put("/f", "text/html", "<html><body><iframe id=f src=\"" + url.absoluteString() + "\"></iframe></body></html>");
    ASSERT_TRUE(loadAndFinish(server.url("/f")));
    RunLoop::main().runInMode(kDefaultRunLoopMode, 0.3, false);
    EXPECT_NE(pf::test::pageAnswer(*view, 
                  "(function(){try{return document.getElementById('f').contentDocument.title}catch(e){return 'blocked'}})()"),
              "local");
    std::filesystem::remove(file);
}

TEST_F(WebKitEngineTest, AnInterceptedMraidScriptRunsAndTheRestLoadsUnchanged)
{
    auto interceptor = std::make_shared<pf::test::ScriptInterceptor>("mraid.js", "window.mraidReady = 'from native';");
    WebRequestInterceptor::registerInterceptor(interceptor);
    server.put("/ad", "text/html", "<html><head><script src=\"mraid.js\"></script><script src=\"other.js\"></script></head><body></body></html>");
    server.put("/other.js", "text/javascript", "window.otherReady = 'from server';");
    bool loaded = loadAndFinish(server.url("/ad"));
    WebRequestInterceptor::unregisterInterceptor(interceptor);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(pf::test::pageAnswer(*view, "window.mraidReady"), "from native");
    EXPECT_EQ(pf::test::pageAnswer(*view, "window.otherReady"), "from server");
    std::lock_guard lock(interceptor->mutex);
    std::string ad = server.url("/ad");
    EXPECT_NE(std::find(interceptor->seen.begin(), interceptor->seen.end(), server.url("/mraid.js") + " <- " + ad), interceptor->seen.end());
    EXPECT_TRUE(interceptor->offMainThread);
    for (const auto& logged : server.requests())
        EXPECT_NE(logged.target, "/mraid.js") << "never reached the server";
}


TEST_F(WebKitEngineTest, TypedTextReachesTheFocusedFieldAndAClearViewShowsThroughAPageWithoutBackground)
{
    server.put("/t", "text/html", R"(<html><body style="margin:0"><input id="i" style="width:300px;font-size:20px"><div style="height:2000px"></div></body></html>)");
    view->setOpaque(false);
    view->setBackgroundColor(Color::clear());
    ASSERT_TRUE(loadAndFinish(server.url("/t")));
    pf::test::pageAnswer(*view, "document.getElementById('i').focus(); 0");
    view->setMarkedText("zhongwen");
    EXPECT_TRUE(view->hasMarkedText());
    view->insertText("中文");
    view->handleEditingKey(EditingKey::DeleteBackward);
    view->insertText("字!");
    EXPECT_EQ(pf::test::pageAnswer(*view, "document.getElementById('i').value"), "中字!");
    ASSERT_TRUE(runUntil([&] { return view->scrollView()->contentSize().height >= 2000; }));
    ASSERT_TRUE(runUntil([&] { return view->pageImage() != nullptr; }));
    EXPECT_LT(view->pageImage()->pixelAt(300, 600).a, 0.1) << "no page background: the views below show";
}


TEST_F(WebKitEngineTest, ADeadWebProcessFailsTheLoadAndTheNextLoadStartsAnother)
{
    server.put("/a", "text/html", "<html><head><title>A</title></head></html>");
    ASSERT_TRUE(loadAndFinish(server.url("/a")));
    auto processes = pf::test::webProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes)
        kill(pid, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty(); }));
    EXPECT_EQ(delegate->errors[0].domain, kWebViewErrorDomain);
    EXPECT_EQ(delegate->errors[0].code, WebViewErrorCode::WebProcessTerminated);
    delegate->errors.clear();
    ASSERT_TRUE(loadAndFinish(server.url("/a")));
    EXPECT_EQ(view->title(), "A");
}

TEST_F(WebKitEngineTest, AServerThatCannotBeReachedFailsTheLoadWithItsReasonAndTheNextLoadFinishes)
{
    // Each server answers nothing whole: the engine's proxy must not turn that into a page.
    tk::test::TestServer dropping([](tk::test::TestPeer& peer) {
        peer.readRequest();
        peer.close();
    });
    tk::test::TestServer cutting([](tk::test::TestPeer& peer) {
        peer.readRequest();
        peer.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n<html><body>the first part only");
        peer.close();
    });
    tk::test::ClosedLoopbackPort closedPort;
    ASSERT_NE(closedPort.port(), 0);
    std::string closed = "http://127.0.0.1:" + std::to_string(closedPort.port()) + "/landing";
    server.redirect("/moved", closed);
    struct Case {
        const char* name;
        std::string url;
        long code;
        std::string failingURL; // when not the URL loaded
    };
    const Case cases[] = {
        { "a closed port", closed, URLErrorCode::CannotConnectToHost, "" },
        { "a server that drops the connection unanswered", dropping.url("/landing"), URLErrorCode::NetworkConnectionLost, "" },
        { "a reply cut in the middle of its body", cutting.url("/landing"), URLErrorCode::NetworkConnectionLost, "" },
        { "a redirect to a closed port", server.url("/moved"), URLErrorCode::CannotConnectToHost, closed },
    };
    server.put("/good", "text/html", "<html><head><title>Good</title></head><body>good</body></html>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->errors.clear();
        size_t finished = countOf("finish");
        view->loadRequest(URLRequest(*URL::URLWithString(c.url)));
        ASSERT_TRUE(runUntil([&] { return !delegate->errors.empty() || countOf("finish") > finished; }));
        ASSERT_EQ(delegate->errors.size(), 1u) << "the load finished instead of failing";
        const Error& error = delegate->errors[0];
        EXPECT_EQ(error.domain, kURLErrorDomain);
        EXPECT_EQ(error.code, c.code) << error.localizedDescription();
        EXPECT_EQ(error.userInfo[kURLErrorFailingURLStringKey].stringValue(), c.failingURL.empty() ? c.url : c.failingURL);
        EXPECT_FALSE(error.localizedDescription().empty());

        delegate->errors.clear();
        ASSERT_TRUE(loadAndFinish(server.url("/good")));
        EXPECT_EQ(view->title(), "Good");
        EXPECT_EQ(countOf("finish"), finished + 1) << "only the good load finished";
    }
}

// A request's time-out ends with its load: a later navigation of the page (a link, a script, back
// or forward) still loading when the first request's time would have passed goes on.
TEST_F(WebKitEngineTest, ARequestsTimeOutEndsWithItsLoadAndNeverStopsALaterNavigation)
{
    server.put("/first", "text/html", "<html><head><title>First</title></head><body>first</body></html>");
    server.put("/later", "text/html", "<html><head><title>Later</title></head><body>later</body></html>");
    server.delay("/later", 2.0); // still loading when virtual time passes the first request's time-out
    Clock::useVirtualTime();
    std::shared_ptr<void> realTime(nullptr, [](void*) { Clock::useRealTime(); });
    auto runUntilVirtual = [](const std::function<bool()>& condition) {
        return tk::test::runUntil([] { pf::test::runMainLoopOnce(); }, condition, 30);
    };
    URLRequest first(*URL::URLWithString(server.url("/first")));
    first.setTimeoutInterval(5);
    view->loadRequest(first);
    ASSERT_TRUE(runUntilVirtual([&] { return countOf("finish") == 1 || !delegate->errors.empty(); }));
    ASSERT_TRUE(delegate->errors.empty());

    view->evaluateJavaScriptWithoutWaiting("location.href = '/later';");
    ASSERT_TRUE(runUntilVirtual([&] { return countOf("start") == 2; }));
    Clock::advance(6);
    pf::test::runMainLoopOnce();
    ASSERT_TRUE(runUntilVirtual([&] { return countOf("finish") == 2 || !delegate->errors.empty(); }));
    EXPECT_TRUE(delegate->errors.empty()) << "the first request's time-out stopped the later navigation: "
                                         << (delegate->errors.empty() ? "" : delegate->errors[0].localizedDescription());
    EXPECT_EQ(view->title(), "Later");
}

// A clear view (as the kits' ad views are) over a page without a background of its own: each frame
// it composites shows one page, as it is now. The engine, drawing without compositing, keeps what
// it drew before under the page's transparent parts: copied from its window, a page reached by a
// link showed over the one before it, and a moved element left its old place drawn.
TEST_F(WebKitEngineTest, AClearViewsFramesShowOnlyThePageAsItIsNowAfterALinkBackAndAMove)
{
    // Each page's only ink is one block, in a band of its own.
    server.put("/one", "text/html", R"(<html><head><title>One</title></head><body style="margin:0">
<a id="block" href="/two" style="position:absolute;left:0;top:0;width:320px;height:100px;background:#000"></a></body></html>)");
    server.put("/two", "text/html", R"(<html><head><title>Two</title></head><body style="margin:0">
<div style="position:absolute;left:0;top:300px;width:320px;height:100px;background:#000"></div></body></html>)");
    const Rect top { { 0, 0 }, { 320, 100 } }, bottom { { 0, 300 }, { 320, 100 } };
    view->setOpaque(false);
    view->setBackgroundColor(Color::clear());
    ASSERT_TRUE(loadAndFinish(server.url("/one")));
    auto inkOfFrameIn = [&](Rect rect) { return view->pageImage() ? inkIn(*view->pageImage(), rect) : 0; };
    ASSERT_TRUE(runUntil([&] { return inkOfFrameIn(top) > 0; }));

    struct Step {
        const char* name;
        std::function<void()> act;
        Rect now, before;
    };
    const Step steps[] = {
        { "the link followed", [&] { view->tapPageAtPoint({ 160, 50 }); }, bottom, top },
        { "back", [&] { view->goBack(); }, top, bottom },
        { "the block moved", [&] { view->evaluateJavaScriptWithoutWaiting("document.getElementById('block').style.top = '300px';"); }, bottom, top },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(runUntil([&] { return inkOfFrameIn(step.now) > 0; }));
        EXPECT_EQ(inkOfFrameIn(step.before), 0) << "the frame still shows what was there before";
        auto shot = Renderer::renderView(*view, 2, Color::white());
        ASSERT_TRUE(shot);
        EXPECT_GT(inkIn(*shot, step.now), 0);
        EXPECT_EQ(inkIn(*shot, step.before), 0) << "the view composites what was there before";
    }
}

// Each view's choice of media playback is its page's own: a view that lets its page play without
// the player's tap leaves another's page needing one, and the other way round, also when the
// choice changes after the pages were made.
TEST_F(WebKitEngineTest, EachViewsMediaPlaybackChoiceStaysItsPagesOwn)
{
    server.put("/media", "text/html", "<title>media</title>");
    auto other = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
    auto otherDelegate = std::make_shared<RecordingWebDelegate>();
    other->setDelegate(otherDelegate);
    view->setMediaPlaybackRequiresUserAction(true);
    other->setMediaPlaybackRequiresUserAction(false);
    ASSERT_TRUE(loadAndFinish(server.url("/media?first")));
    other->loadRequest(URLRequest(*URL::URLWithString(server.url("/media?second"))));
    ASSERT_TRUE(runUntil([&] { return other->title() == "media" || !otherDelegate->errors.empty(); }));
    EXPECT_EQ(mediaNeedsTapOfPageAt(server.url("/media?first")), std::optional<bool>(true));
    EXPECT_EQ(mediaNeedsTapOfPageAt(server.url("/media?second")), std::optional<bool>(false));
    view->setMediaPlaybackRequiresUserAction(false);
    other->setMediaPlaybackRequiresUserAction(true);
    EXPECT_EQ(mediaNeedsTapOfPageAt(server.url("/media?first")), std::optional<bool>(false));
    EXPECT_EQ(mediaNeedsTapOfPageAt(server.url("/media?second")), std::optional<bool>(true));
}

// With no page open, the watches of the web process and of the pages' storage rest once the
// process has answered and the folders are still; the next page's commit has them go on.
TEST_F(WebKitEngineTest, WithNoPageOpenTheWatchesRestUntilTheNextPageCommits)
{
    WebKitProcessWatch& watch = WebKitProcessWatch::shared();
    WebKitStorage& storage = WebKitStorage::shared();
    server.put("/plain", "text/html", "<title>plain</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/plain")));
    EXPECT_TRUE(watch.isRunning());
    EXPECT_TRUE(storage.isMeasuring());
    view->closePage();
    ASSERT_TRUE(runUntil([&] { return !watch.isRunning() && !storage.isMeasuring(); }))
        << "process watch " << watch.isRunning() << ", storage " << storage.isMeasuring();
    ASSERT_TRUE(loadAndFinish(server.url("/plain")));
    EXPECT_TRUE(watch.isRunning());
    EXPECT_TRUE(storage.isMeasuring());
}

// A site whose page fills the storage past the total bound (Blobs in IndexedDB, which the engine
// does not count) loses its own data; another site's local storage and IndexedDB stay.
TEST_F(WebKitEngineTest, ASiteThatPassesTheStorageBoundLosesItsOwnDataNotTheOthers)
{
    server.put("/plain", "text/html", "<title>plain</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/plain"))); // the engine has started
    auto clearAll = [&] {
        bool cleared = false;
        WebKitStorage::shared().clearWebsiteData([&] { cleared = true; });
        return runUntil([&] { return cleared; });
    };
    ASSERT_TRUE(clearAll());
    std::shared_ptr<void> clearAtEnd(nullptr, [&](void*) { EXPECT_TRUE(clearAll()); });
    // The kept site, 127.0.0.1: a key in local storage and a record in IndexedDB.
    server.put("/keep", "text/html", R"(<title>keep</title><script>
        localStorage.setItem('kept', 'yes');
        var open = indexedDB.open('kept', 1);
        open.onupgradeneeded = function () { open.result.createObjectStore('values'); };
        open.onsuccess = function () {
          var t = open.result.transaction('values', 'readwrite');
          t.objectStore('values').put('yes', 'kept');
          t.oncomplete = function () { document.title = 'stored'; };
        };
        </script>)");
    ASSERT_TRUE(loadAndFinish(server.url("/keep")));
    ASSERT_TRUE(runUntil([&] { return view->title() == "stored"; })) << view->title();
    // The filling site, localhost (the engine tells sites by host): 1 MB Blobs, each different,
    // until its database is closed under it or 300 are in.
    WebPageServer filling;
    filling.put("/fill", "text/html", R"(<title>fill</title><script>
        window.state = { written: 0, error: '' };
        var open = indexedDB.open('filled', 1);
        open.onupgradeneeded = function () { open.result.createObjectStore('values'); };
        open.onerror = function () { state.error = String(open.error && open.error.name); };
        open.onsuccess = function () {
          var db = open.result;
          db.onclose = function () { state.error = 'closed'; };
          (function next() {
            if (state.written >= 300) { state.error = 'done'; return; }
            var copy = new Uint8Array(1 << 20); copy[0] = state.written & 255; copy[1] = Math.random() * 256;
            try {
              var t = db.transaction('values', 'readwrite');
              t.objectStore('values').put(new Blob([copy]), state.written);
              t.oncomplete = function () { ++state.written; next(); };
              t.onabort = function () { state.error = String(t.error ? t.error.name : 'aborted'); };
            } catch (e) { state.error = String(e && e.name || e); }
          })();
        };
        </script>)");
    ASSERT_TRUE(loadAndFinish("http://localhost:" + std::to_string(filling.port()) + "/fill"));
    ASSERT_TRUE(runUntil([&] { return pf::test::pageAnswer(*view, "state.error") != ""; }));
    EXPECT_NE(pf::test::pageAnswer(*view, "state.error"), "done") << pf::test::pageAnswer(*view, "state.written") << " MB went in";
    ASSERT_TRUE(runUntil([&] { return WebKitStorage::shared().measure() <= WebKitStorage::kTotalQuota; }));
    // The kept site's data is all there.
    server.put("/read", "text/html", R"(<title>reading</title><script>
        var stored = localStorage.getItem('kept');
        var open = indexedDB.open('kept', 1);
        open.onupgradeneeded = function () { open.result.createObjectStore('values'); };
        open.onsuccess = function () {
          var get = open.result.transaction('values').objectStore('values').get('kept');
          get.onsuccess = function () { document.title = 'read ' + stored + ' ' + get.result; };
          get.onerror = function () { document.title = 'read ' + stored + ' error'; };
        };
        </script>)");
    ASSERT_TRUE(loadAndFinish(server.url("/read")));
    ASSERT_TRUE(runUntil([&] { return view->title().rfind("read ", 0) == 0; })) << view->title();
    EXPECT_EQ(view->title(), "read yes yes");
}

namespace {

// The cookies of a host in the engine's store (its SQLite table): their number and their bytes in
// a Cookie header.
struct StoredCookies {
    size_t count = 0;
    size_t bytes = 0;
    bool read = false;
};

StoredCookies storedCookiesOf(const std::string& file, const std::string& host)
{
    StoredCookies stored;
    sqlite3* store = nullptr;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_open_v2(file.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK && sqlite3_busy_timeout(store, 1000) == SQLITE_OK
        && sqlite3_prepare_v2(store, "SELECT length(CAST(name AS BLOB)), length(CAST(value AS BLOB)) FROM moz_cookies WHERE host = ?", -1,
                              &select, nullptr)
            == SQLITE_OK) {
        sqlite3_bind_text(select, 1, host.c_str(), -1, SQLITE_TRANSIENT);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(select)) == SQLITE_ROW) {
            ++stored.count;
            stored.bytes += WebKitCookies::headerBytes(size_t(sqlite3_column_int64(select, 0)), size_t(sqlite3_column_int64(select, 1)));
        }
        stored.read = step == SQLITE_DONE;
    }
    sqlite3_finalize(select);
    sqlite3_close(store);
    return stored;
}

} // namespace

// A page that floods its host with large persistent cookies, on many paths and on "/": the store
// comes back within the bounds after each burst, and the next page of that host loads (its
// requests carry no more than the site's bound). A store past the bounds, as the engine's next
// start on the same data folder finds it, is brought within them before the engine opens it, the
// newest cookies kept.
TEST_F(WebKitEngineTest, ACookieFloodStaysWithinTheBoundsAndTheHostsNextPageLoads)
{
    server.put("/flood", "text/html", R"(<title>flood</title><script>
        var value = 'c'.repeat(4000), round = 0;
        (function flood() {
          ++round;
          for (var i = 0; i < 50; ++i)
            document.cookie = 'r' + round + 'k' + i + '=' + value + '; path=/p' + i + '; max-age=31536000';
          document.cookie = 'root' + round + '=' + value + '; path=/; max-age=31536000';
          if (round < 20) setTimeout(flood, 0); else document.title = 'flooded';
        })();
        </script>)");
    ASSERT_TRUE(loadAndFinish(server.url("/flood")));
    ASSERT_TRUE(runUntil([&] { return view->title() == "flooded"; })) << view->title();
    const std::string file = (programFolder() / "website" / "data" / "cookies.sqlite").string();
    // Read while the bounds' watch rests, at most twice a second: the engine's writes to its store
    // fail while another reads it.
    StoredCookies stored;
    bool within = false;
    auto lastRead = std::chrono::steady_clock::now();
    EXPECT_TRUE(pf::test::runMainLoopUntil([&] {
        if (within || WebKitCookies::shared().isBusy() || std::chrono::steady_clock::now() - lastRead < std::chrono::milliseconds(500))
            return within;
        lastRead = std::chrono::steady_clock::now();
        stored = storedCookiesOf(file, "127.0.0.1");
        within = stored.read && stored.count > 0 && stored.count <= WebKitCookies::kSiteCookies && stored.bytes <= WebKitCookies::kSiteBytes;
        return within;
    }, 120)) << stored.count << " cookies, " << stored.bytes << " bytes";
    EXPECT_GT(WebKitCookies::shared().deleted(), 0u);
    server.put("/next", "text/html", "<title>next</title>");
    ASSERT_TRUE(loadAndFinish(server.url("/next")));
    EXPECT_EQ(view->title(), "next");

    // The engine's next start: its store, with 2000 more cookies of 4 KB on "/".
    const std::string copy = (programFolder() / "cookies-past-the-bounds.sqlite").string();
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    std::shared_ptr<void> removeCopy(nullptr, [&](void*) { std::filesystem::remove(copy); });
    {
        sqlite3* store = nullptr;
        ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &store, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        std::string insert = "BEGIN;";
        for (int i = 0; i < 2000; ++i)
            insert += "INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure, isHttpOnly, sameSite) VALUES ('later" + std::to_string(i)
                + "', '" + std::string(4000, 'd') + "', '127.0.0.1', '/', 2000000000, 0, 0, 0);";
        insert += "COMMIT;";
        EXPECT_EQ(sqlite3_exec(store, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(store);
        sqlite3_close(store);
    }
    const auto before = std::filesystem::file_size(copy);
    auto kept = WebKitCookies::boundStore(copy);
    stored = storedCookiesOf(copy, "127.0.0.1");
    EXPECT_TRUE(stored.read);
    EXPECT_LE(stored.bytes, WebKitCookies::kSiteBytes);
    EXPECT_EQ(stored.count, kept.size());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "127.0.0.1\n/\nlater1999") << "the newest stays";
    EXPECT_LT(std::filesystem::file_size(copy), before / 10) << "the room is given back";
}
