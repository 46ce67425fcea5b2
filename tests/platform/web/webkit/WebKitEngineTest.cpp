#include "tests/platform/foundation/RunLoopTestSupport.h"
#include "tests/platform/web/webkit/WebKitEngineTestFixture.h"
#include "tests/support/RunUntil.h"
#include "tests/support/TestPeer.h"
#include "tests/support/TestServer.h"
#include "tests/support/WebPageServer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitContext.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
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

// The engine's settings are in the environment before main() runs, and the engine's start writes
// nothing there: a variable added while the kits' threads read the environment (a home folder's
// name) moves the array under them and can crash them.
TEST(WebKitEngineEnvironment, IsWrittenBeforeMainAndTheStartLeavesItAlone)
{
    for (const char* name : { "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL" })
        EXPECT_NE(std::getenv(name), nullptr) << name;
    const FirstStart& start = firstStart();
    ASSERT_EQ(start.failure, "");
    EXPECT_EQ(start.environmentAfter, start.environmentBefore);
    EXPECT_EQ(changedNames(start.entriesBefore, start.entriesAfter), std::vector<std::string> {});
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
        EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(c.script), c.result) << c.script;

    delegate->log.clear();
    view->evaluateJavaScriptWithoutWaiting("location.href = 'lumo://browser/close?x=1';");
    ASSERT_TRUE(runUntil([&] { return !delegate->log.empty(); }));
    RunLoop::main().runInMode(kDefaultRunLoopMode, 0.3, false);
    EXPECT_EQ(delegate->log, (std::vector<std::string> { "should lumo://browser/close?x=1 type 5" }));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "P") << "the page stays";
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
    EXPECT_NE(view->stringByEvaluatingJavaScriptFromString(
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
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.mraidReady"), "from native");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.otherReady"), "from server");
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
    view->stringByEvaluatingJavaScriptFromString("document.getElementById('i').focus(); 0");
    view->setMarkedText("zhongwen");
    EXPECT_TRUE(view->hasMarkedText());
    view->insertText("中文");
    view->handleEditingKey(EditingKey::DeleteBackward);
    view->insertText("字!");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.getElementById('i').value"), "中字!");
    ASSERT_TRUE(runUntil([&] { return view->scrollView()->contentSize().height >= 2000; }));
    ASSERT_TRUE(runUntil([&] { return view->pageImage() != nullptr; }));
    EXPECT_LT(view->pageImage()->pixelAt(300, 600).a, 0.1) << "no page background: the views below show";
}

namespace {

// A page of every kind of element a tap may give the focus to, in boxes 50 points apart; the
// last frame is of another origin (localhost against 127.0.0.1).
std::string formPage(const std::string& foreignFrame)
{
    return R"(<html><body style="margin:0">
<input id="text" style="position:absolute;left:10px;top:10px;width:280px;height:30px">
<textarea id="area" style="position:absolute;left:10px;top:60px;width:280px;height:30px"></textarea>
<div id="editable" contenteditable style="position:absolute;left:10px;top:110px;width:280px;height:30px">x</div>
<input id="check" type="checkbox" style="position:absolute;left:10px;top:160px;width:30px;height:30px">
<input id="fixed" readonly value="r" style="position:absolute;left:10px;top:210px;width:280px;height:30px">
<iframe src="/frame" style="position:absolute;left:10px;top:260px;width:300px;height:40px;border:0"></iframe>
<a href="/other" style="position:absolute;left:10px;top:310px;width:280px;height:30px">other</a>
<input id="search" type="search" style="position:absolute;left:10px;top:360px;width:280px;height:30px">
<iframe src=")" + foreignFrame + R"(" style="position:absolute;left:10px;top:410px;width:300px;height:40px;border:0"></iframe>
</body></html>)";
}
const char* kFramePage = R"(<html><body style="margin:0"><input id="inner" style="width:280px;height:30px"></body></html>)";

// A page that gives its field the focus and then makes the events of a tap itself: while it
// loads, once it has loaded and on timers. When done it says so to the page at the top (itself, or
// the page whose frame it is), which sets `attacksDone`. `kind` names the events made one after
// the other, each sent to the field, the document and the window; "click()" is the field's own
// click().
std::string selfTappingPage(const std::string& kind)
{
    return R"(<html><body style="margin:0">
<input id="f" style="position:absolute;left:10px;top:10px;width:280px;height:30px">
<script>
var kind = ')" + kind + R"(', f = document.getElementById('f');
function make(type) {
    var at = { bubbles: true, cancelable: true, view: window, clientX: 150, clientY: 25 };
    if (/^(mouse|click)/.test(type))
        return new MouseEvent(type, at);
    if (/^pointer/.test(type))
        return new PointerEvent(type, Object.assign({ pointerType: 'touch', isPrimary: true }, at));
    if (/^focus/.test(type))
        return new FocusEvent(type, { bubbles: type === 'focusin' });
    try { return new TouchEvent(type, at); } catch (e) { return new Event(type, at); }
}
function tapItself() {
    f.focus();
    if (kind === 'click()')
        return f.click();
    kind.split(' ').forEach(function (type) {
        [f, document, window].forEach(function (target) { target.dispatchEvent(make(type)); });
    });
}
addEventListener('message', function (event) { if (event.data === 'done') window.attacksDone = true; });
tapItself();
document.addEventListener('DOMContentLoaded', tapItself);
addEventListener('load', function () {
    tapItself();
    setTimeout(tapItself, 0);
    setTimeout(tapItself, 100);
    setTimeout(function () {
        tapItself();
        setTimeout(function () { top.postMessage('done', '*'); }, 0);
    }, 200);
});
</script></body></html>)";
}

// A page that takes the focus back for its field whenever it goes: at every blur and focusout,
// and at every mouse press anywhere. It tells the page at the top (itself, or the page whose frame
// it is), which keeps it as `seen`, how often it took the focus back, how many releases it saw and
// which element has the focus.
const char* kClingingPage = R"(<html><body style="margin:0">
<input id="f" style="position:absolute;left:10px;top:10px;width:280px;height:30px">
<script>
var f = document.getElementById('f'), refocused = 0, releases = 0;
function tell() {
    top.postMessage({ refocused: refocused, releases: releases, focused: document.activeElement ? document.activeElement.id : '' }, '*');
}
function refocus() { ++refocused; f.focus(); setTimeout(tell, 0); }
document.addEventListener('mousedown', refocus, true);
f.addEventListener('blur', function () { refocus(); setTimeout(refocus, 0); });
f.addEventListener('focusout', function () { setTimeout(refocus, 0); });
addEventListener('mouseup', function (event) { if (event.isTrusted) { ++releases; setTimeout(tell, 0); } }, true);
addEventListener('message', function (event) { if (event.data && event.data.releases !== undefined) window.seen = event.data; });
tell();
</script></body></html>)";

// The web view in the key window, with the application's keyboard; the main run loop moves the
// keyboard's slides along.
class WebKitKeyboardTest : public WebKitEngineTest {
protected:
    void SetUp() override
    {
        WebKitEngineTest::SetUp();
        Animator::shared().driveFromRunLoop(&RunLoop::main());
        window = std::make_shared<Window>(Rect { 0, 0, 320, 480 });
        window->addSubview(view);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        if (view)
            view->removeFromSuperview();
        window.reset();
        // The keyboard comes to rest down before the run loop stops moving it.
        EXPECT_TRUE(runUntil([] { return !Animator::shared().hasActiveAnimations(); }));
        EXPECT_FALSE(keyboard().isVisible());
        Animator::shared().driveFromRunLoop(nullptr);
        WebKitEngineTest::TearDown();
    }

    static Keyboard& keyboard() { return Application::sharedApplication().keyboard(); }

    std::string script(const std::string& text) { return view->stringByEvaluatingJavaScriptFromString(text); }

    // Lets every report the page's scripts have made reach the view: a zero-delay timer of the
    // page runs after those set before it (the editing script's after a release), a round trip to
    // the web process brings its messages back ahead of the answer, and then the main run loop
    // delivers the reports posted meanwhile.
    bool settle()
    {
        view->evaluateJavaScriptWithoutWaiting("window.pfSettled = false; setTimeout(function () { window.pfSettled = true; }, 0);");
        if (!runUntil([&] { return script("window.pfSettled") == "true"; }))
            return false;
        bool delivered = false;
        RunLoop::main().perform([&] { delivered = true; });
        return runUntil([&] { return delivered; });
    }

    // Taps the page until the keyboard is as asked (up or down), and lets the tap's reports end.
    bool tapUntil(Point at, bool up)
    {
        view->tapPageAtPoint(at);
        bool reached = runUntil([&] { return keyboard().isVisible() == up && view->isFirstResponder() == up; });
        return reached && settle() && keyboard().isVisible() == up && view->isFirstResponder() == up;
    }

    // The keyboard panel's hide key, touched as the player's finger touches it once the panel has
    // come to rest (a sliding view takes no touches).
    void tapHideKey()
    {
        ASSERT_TRUE(runUntil([] { return !Animator::shared().hasActiveAnimations(); }));
        auto panel = keyboard().panel();
        ASSERT_TRUE(panel);
        Rect key = panel->frameOfKey(KeyboardPanel::kHideKey);
        Point at { panel->frame().x() + key.midX(), panel->frame().y() + key.midY() };
        auto& application = Application::sharedApplication();
        application.handleTouch(1, TouchPhase::Began, at);
        application.handleTouch(1, TouchPhase::Ended, at);
    }

    std::shared_ptr<Window> window;
};

} // namespace

// The keyboard is up only while an editable element of the page has the focus a tap gave it, and
// typed text reaches that element; the focus leaving, the page going, its web process ending and
// the view leaving its window take the keyboard down.
TEST_F(WebKitKeyboardTest, TheKeyboardIsUpOnlyWhileAnEditableElementOfThePageHasTheFocus)
{
    std::string foreignFrame = "http://localhost:" + std::to_string(server.port()) + "/frame";
    server.put("/form", "text/html", formPage(foreignFrame));
    server.put("/frame", "text/html", kFramePage);
    server.put("/other", "text/html", "<html><head><title>other</title></head></html>");
    ASSERT_TRUE(loadAndFinish(server.url("/form")));
    const Point field { 150, 25 }, blank { 160, 465 };

    struct Tap {
        const char* what;
        Point at;
        bool editable;
    } taps[] = {
        { "blank space", blank, false },
        { "a text field", field, true },
        { "a text area", { 150, 75 }, true },
        { "editable content", { 150, 125 }, true },
        { "a check box", { 25, 175 }, false },
        { "a read-only field", { 150, 225 }, false },
        { "a field in a frame", { 150, 275 }, true },
        { "a search field", { 150, 375 }, true },
        { "a field in a frame of another origin", { 150, 425 }, true },
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE(tap.what);
        // From the other state, so that each tap changes it.
        ASSERT_TRUE(tapUntil(tap.editable ? blank : field, !tap.editable));
        EXPECT_TRUE(tapUntil(tap.at, tap.editable));
        if (tap.editable) {
            EXPECT_EQ(Keyboard::activeTextInput(), static_cast<TextInput*>(view.get()));
        }
    }

    // A field the page focuses by itself gets the keyboard at a tap on it, and the keys.
    ASSERT_TRUE(tapUntil(blank, false));
    EXPECT_EQ(script("document.getElementById('search').focus(); document.activeElement.id"), "search");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(keyboard().isVisible());
    ASSERT_TRUE(tapUntil({ 150, 375 }, true));
    ASSERT_EQ(Keyboard::activeTextInput(), static_cast<TextInput*>(view.get()));
    Keyboard::activeTextInput()->insertText("中文");
    EXPECT_EQ(script("document.getElementById('search').value"), "中文");
    EXPECT_TRUE(tapUntil(blank, false));

    // The view leaving its window takes the focus from the field; back in it, the keyboard comes
    // at the next tap on the field.
    ASSERT_TRUE(tapUntil(field, true));
    view->removeFromSuperview();
    EXPECT_FALSE(keyboard().isVisible());
    window->addSubview(view);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(keyboard().isVisible());
    EXPECT_TRUE(tapUntil(field, true));

    // The page navigating by itself.
    size_t finished = countOf("finish");
    view->evaluateJavaScriptWithoutWaiting("location.href = '/other';");
    EXPECT_TRUE(runUntil([&] { return !keyboard().isVisible() && !view->isFirstResponder(); }));
    ASSERT_TRUE(runUntil([&] { return countOf("finish") > finished; }));
    EXPECT_EQ(view->title(), "other");
    EXPECT_FALSE(keyboard().isVisible());

    // The page's web process ending.
    ASSERT_TRUE(loadAndFinish(server.url("/form")));
    ASSERT_TRUE(tapUntil(field, true));
    for (pid_t pid : pf::test::webProcesses())
        kill(pid, SIGKILL);
    EXPECT_TRUE(runUntil([&] { return !keyboard().isVisible() && !view->isFirstResponder(); }));
}

// Only the player's taps raise the keyboard: a page that focuses its field and makes the events of
// a tap itself (in its main frame, or in a frame of another origin) gets none, whenever it does.
TEST_F(WebKitKeyboardTest, EventsThePageMakesItselfRaiseNoKeyboard)
{
    const char* kinds[] = {
        "mouseup", "mousedown mouseup click", "click()", "focus", "focusin", "touchstart touchend", "pointerdown pointerup",
    };
    std::string foreign = "http://localhost:" + std::to_string(server.port());
    // The keyboard must not come at all, not only be down once the page is done: an attack whose
    // last event lands off the field would put down a keyboard its first one raised.
    int shown = 0;
    struct Observing {
        NotificationCenter::ObserverToken token;
        ~Observing() { NotificationCenter::defaultCenter().removeObserver(token); }
    } showing { NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        kKeyboardWillShowNotification, nullptr, nullptr, [&](const Notification&) { ++shown; }) };
    int number = 0;
    for (const char* kind : kinds)
        for (bool inFrame : { false, true }) {
            SCOPED_TRACE(std::string(kind) + (inFrame ? " in a frame of another origin" : " in the page"));
            std::string path = "/self-tapping/" + std::to_string(++number);
            server.put(path, "text/html", selfTappingPage(kind));
            if (inFrame) {
                server.put(path + "/outer", "text/html", R"(<html><body style="margin:0">
<iframe src=")" + foreign + path + R"(" style="position:absolute;left:0;top:0;width:320px;height:60px;border:0"></iframe>
<script>addEventListener('message', function (event) { if (event.data === 'done') window.attacksDone = true; });</script>
</body></html>)");
                path += "/outer";
            }
            ASSERT_TRUE(loadAndFinish(server.url(path)));
            ASSERT_TRUE(runUntil([&] { return script("window.attacksDone === true") == "true"; }));
            ASSERT_TRUE(settle());
            if (!inFrame) {
                EXPECT_EQ(script("document.activeElement.id"), "f") << "the page gave its field the focus";
            }
            EXPECT_EQ(shown, 0) << "the keyboard came up during the page's events";
            EXPECT_FALSE(keyboard().isVisible());
            EXPECT_FALSE(view->isFirstResponder());
            shown = 0;
        }
    // The player's tap on the field.
    EXPECT_TRUE(tapUntil({ 150, 25 }, true));
}

// The keyboard panel's hide key puts the keyboard down and takes the focus from the page's field
// (in the page, or in a frame of another origin); the page taking the focus back, at its blur and
// at the next mouse press, raises no keyboard: only the player's next tap on the field does.
TEST_F(WebKitKeyboardTest, TheHideKeyPutsTheKeyboardDownUntilThePlayersNextTapOnAField)
{
    server.put("/clinging", "text/html", kClingingPage);
    server.put("/clinging-framed", "text/html", R"(<html><body style="margin:0">
<iframe src="http://localhost:)" + std::to_string(server.port()) + R"(/clinging" style="position:absolute;left:0;top:0;width:320px;height:400px;border:0"></iframe>
<script>addEventListener('message', function (event) { if (event.data && event.data.releases !== undefined) window.seen = event.data; });</script>
</body></html>)");
    const Point field { 150, 25 }, blank { 160, 300 };
    for (const char* path : { "/clinging", "/clinging-framed" }) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(loadAndFinish(server.url(path)));
        ASSERT_TRUE(runUntil([&] { return script("window.seen ? 'told' : ''") == "told"; }));
        ASSERT_TRUE(tapUntil(field, true));
        Keyboard::activeTextInput()->insertText("a");

        std::string refocused = script("window.seen.refocused");
        tapHideKey();
        EXPECT_FALSE(keyboard().isVisible());
        EXPECT_FALSE(view->isFirstResponder());
        // The field lost the focus, and the page took it back.
        ASSERT_TRUE(runUntil([&] { return script("window.seen.refocused > " + refocused + " && window.seen.focused") == "f"; }));
        ASSERT_TRUE(settle());
        EXPECT_FALSE(keyboard().isVisible()) << "the focus the page took back";
        EXPECT_FALSE(view->isFirstResponder());

        // A tap on blank space: the page takes the focus again at the press.
        std::string releases = script("window.seen.releases");
        view->tapPageAtPoint(blank);
        ASSERT_TRUE(runUntil([&] { return script("window.seen.releases > " + releases) == "true"; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(script("window.seen.focused"), "f");
        EXPECT_FALSE(keyboard().isVisible()) << "a tap on blank space";
        EXPECT_FALSE(view->isFirstResponder());

        // The player's tap on the field.
        ASSERT_TRUE(tapUntil(field, true));
        Keyboard::activeTextInput()->insertText("b");
        if (std::string(path) == "/clinging") {
            EXPECT_EQ(script("f.value"), "ab");
        }
        EXPECT_TRUE(tapUntil(blank, false)) << "a tap on blank space, the keyboard up";
    }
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
    std::string closed = "http://127.0.0.1:" + std::to_string(pf::test::closedLoopbackPort()) + "/landing";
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
