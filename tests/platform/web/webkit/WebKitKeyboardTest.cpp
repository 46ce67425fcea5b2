#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/platform/web/webkit/WebKitEngineTestFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace pf;
using pf::test::WebKitEngineTest;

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

// Where the field of a case below lies (a tap at its middle is a tap on it).
constexpr const char* kFieldBox = "position:absolute;left:10px;top:10px;width:280px;height:30px";

// A page whose field is made by `fieldHTML` (with BOX standing for kFieldBox) and found by
// `fieldExpression`, and whose own `script` runs after it. A script at the start of the page
// tells the page at the top (itself, or the page whose frame it is), which keeps it as `field`,
// what the field holds and whether it has the focus (followed into open shadow roots), at every
// input and focus change (with the prototypes the page had at its start); `loaded` is set when
// the page has loaded.
std::string fieldPage(std::string fieldHTML, const std::string& fieldExpression, const std::string& script)
{
    for (auto at = fieldHTML.find("BOX"); at != std::string::npos; at = fieldHTML.find("BOX"))
        fieldHTML.replace(at, 3, kFieldBox);
    return R"(<html><body style="margin:0"><script>
function pfField() { return )" + fieldExpression + R"(; }
var pfActiveElement = Object.getOwnPropertyDescriptor(Document.prototype, 'activeElement').get;
function pfTell() {
    var f = pfField(), e = pfActiveElement.call(document);
    while (e && e.shadowRoot && e.shadowRoot.activeElement)
        e = e.shadowRoot.activeElement;
    if (f)
        top.postMessage({ field: { text: f.isContentEditable ? f.textContent : f.value, focused: e === f } }, '*');
}
['input', 'focusin', 'focusout'].forEach(function (type) { addEventListener(type, pfTell, true); });
addEventListener('message', function (event) { if (event.data && event.data.field) window.field = event.data.field; });
addEventListener('load', function () { window.loaded = true; });
</script>
)" + fieldHTML + "<script>" + script + "</script></body></html>";
}

// A page whose frame, over its top, shows the page at `url`; it keeps what that page tells.
std::string pageFraming(const std::string& url)
{
    return R"(<html><body style="margin:0">
<iframe src=")" + url + R"(" style="position:absolute;left:0;top:0;width:320px;height:100px;border:0"></iframe>
<script>
addEventListener('message', function (event) { if (event.data && event.data.field) window.field = event.data.field; });
addEventListener('load', function () { window.loaded = true; });
</script></body></html>)";
}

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

    std::string script(const std::string& text) { return pf::test::pageAnswer(*view, text); }

    // Lets every report the page's scripts have made reach the view: the page answers every tap
    // sent to it, a round trip to the web process brings the messages its scripts posted before
    // back, and then the main run loop delivers the reports posted meanwhile.
    bool settle()
    {
        if (!runUntil([] { return WebKitEngine::unansweredTaps() == 0; }))
            return false;
        script("0");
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

// A field the player taps takes the keyboard and the typed text wherever it is and whatever its
// page does with its timers and events; a tap on blank space puts the keyboard down, and the hide
// key and Escape put it down and take the focus from the field. Every tap is answered once.
TEST_F(WebKitKeyboardTest, AFieldThePlayerTapsTakesTheKeyboardAndTheTextWhateverThePageDoes)
{
    const Point field { 150, 25 }, blank { 160, 300 };
    const std::string input = R"(<input id="f" style="BOX">)", byId = "document.getElementById('f')";
    struct Case {
        const char* what;
        std::string fieldHTML, fieldExpression, script;
        bool inForeignFrame = false;
    } cases[] = {
        { "an ordinary field", input, byId, "" },
        { "a field in open shadow roots two deep", R"(<div id="outer"></div>)",
          "document.getElementById('outer').shadowRoot.getElementById('host').shadowRoot.getElementById('f')",
          R"(var inner = document.getElementById('outer').attachShadow({ mode: 'open' });
inner.innerHTML = '<div id="host"></div>';
inner.getElementById('host').attachShadow({ mode: 'open' }).innerHTML = '<input id="f" style=")" + std::string(kFieldBox) + R"(">';)" },
        { "editable content", R"(<div id="f" contenteditable style="BOX"></div>)", byId, "" },
        { "a field in a frame of another origin", input, byId, "", true },
        { "a page that cancels every timer but its own every 5 ms", input, byId,
          "var own = setInterval(function () { for (var i = 1; i < 5000; i++) if (i !== own) clearTimeout(i); }, 5);" },
        { "a page that cancels pointerdown and focuses the field itself", input, byId,
          "addEventListener('pointerdown', function (e) { e.preventDefault(); if (e.target.id === 'f') e.target.focus(); });" },
        { "a page that cancels mousedown and focuses the field itself", input, byId,
          "addEventListener('mousedown', function (e) { e.preventDefault(); if (e.target.id === 'f') e.target.focus(); });" },
        { "a page that cancels touchstart, touchend and click", input, byId,
          "['touchstart', 'touchend', 'click'].forEach(function (type) { addEventListener(type, function (e) { e.preventDefault(); }, true); });" },
        { "a page whose listeners on the window stop every event of a tap", input, byId,
          "['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'focusin', 'focusout'].forEach(function (type) {"
          " addEventListener(type, function (e) { e.stopImmediatePropagation(); }, true); });" },
        { "a page that replaces the prototypes of listeners, events, ports and timers", input, byId,
          "EventTarget.prototype.addEventListener = function () { };"
          " Event.prototype.composedPath = function () { return []; };"
          " Object.defineProperty(Document.prototype, 'activeElement', { get: function () { return document.body; } });"
          " MessagePort.prototype.postMessage = function () { }; window.MessageChannel = function () { };"
          " window.setTimeout = function () { return 0; };" },
        { "a field tapped on its label", R"(<label for="f" style="BOX">label</label><input id="f" style="position:absolute;left:10px;top:60px;width:280px;height:30px">)",
          byId, "" },
    };
    std::string foreign = "http://localhost:" + std::to_string(server.port());
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = "/field/" + std::to_string(++number);
        server.put(path, "text/html", fieldPage(c.fieldHTML, c.fieldExpression, c.script));
        if (c.inForeignFrame) {
            server.put(path + "/framed", "text/html", pageFraming(foreign + path));
            path += "/framed";
        }
        size_t strays = WebKitEngine::answersWithoutTap();
        ASSERT_TRUE(loadAndFinish(server.url(path)));
        ASSERT_TRUE(runUntil([&] { return script("window.loaded === true") == "true"; }));

        ASSERT_TRUE(tapUntil(field, true));
        ASSERT_EQ(Keyboard::activeTextInput(), static_cast<TextInput*>(view.get()));
        Keyboard::activeTextInput()->insertText("ads");
        EXPECT_TRUE(runUntil([&] { return script("window.field ? field.text : ''") == "ads"; }));
        EXPECT_TRUE(tapUntil(blank, false)) << "a tap on blank space";

        for (bool hideKey : { true, false }) {
            SCOPED_TRACE(hideKey ? "the hide key" : "Escape");
            ASSERT_TRUE(tapUntil(field, true));
            ASSERT_TRUE(runUntil([&] { return script("window.field && field.focused") == "true"; }));
            if (hideKey)
                tapHideKey();
            else
                Keyboard::dismiss();
            EXPECT_FALSE(keyboard().isVisible());
            EXPECT_TRUE(runUntil([&] { return script("window.field && field.focused") == "false"; })) << "the field kept the focus";
        }
        ASSERT_TRUE(settle());
        EXPECT_FALSE(keyboard().isVisible());
        EXPECT_EQ(WebKitEngine::answersWithoutTap(), strays) << "a tap was answered more than once";
    }
}

// A page with a frame of its own origin over its top, where a tap's press and its release go to
// different documents: with `hideAtPress` the frame hides itself at the press, so the release goes
// to the page, which shows the frame again; otherwise the frame is hidden until the page shows it at
// the press, so the release goes to the frame, which hides itself again. Each document notes in
// the page's `seen` the presses ("v") and releases ("^") it gets.
std::string splitTapPage(bool hideAtPress)
{
    return R"(<html><body style="margin:0">
<iframe id="frame" src="/split/frame" style="display:)" + std::string(hideAtPress ? "block" : "none")
        + R"(;position:absolute;left:0;top:0;width:320px;height:100px;border:0"></iframe>
<script>
var hideAtPress = )" + (hideAtPress ? "true" : "false") + R"(, frame = document.getElementById('frame'), seen = { page: '', frame: '' };
function saw(where, event) { if (event.isTrusted) seen[where] += event.type === 'pointerdown' ? 'v' : '^'; }
addEventListener('pointerdown', function (event) { saw('page', event); if (!hideAtPress) frame.style.display = 'block'; });
addEventListener('pointerup', function (event) { saw('page', event); if (hideAtPress) frame.style.display = 'block'; });
addEventListener('load', function () { window.loaded = true; });
</script></body></html>)";
}
const char* kSplitTapFrame = R"(<html><body style="margin:0"><input id="f" style="width:280px;height:30px">
<script>
addEventListener('pointerdown', function (event) { parent.saw('frame', event); if (parent.hideAtPress) frameElement.style.display = 'none'; });
addEventListener('pointerup', function (event) { parent.saw('frame', event); if (!parent.hideAtPress) frameElement.style.display = 'none'; });
</script></body></html>)";

// Each tap is answered once, also when its press and its release go to different frames and the
// taps come within a millisecond, where the engine stamps their releases alike.
TEST_F(WebKitKeyboardTest, TapsWhosePressAndReleaseGoToDifferentFramesAreEachAnsweredOnce)
{
    server.put("/split/frame", "text/html", kSplitTapFrame);
    for (bool hideAtPress : { true, false }) {
        SCOPED_TRACE(hideAtPress ? "the frame hides at the press: releases in the page" : "the page shows the frame at the press: releases in it");
        server.put("/split", "text/html", splitTapPage(hideAtPress));
        ASSERT_TRUE(loadAndFinish(server.url("/split")));
        ASSERT_TRUE(runUntil([&] { return script("window.loaded === true") == "true"; }));
        size_t strays = WebKitEngine::answersWithoutTap();
        for (int tap = 0; tap < 4; ++tap)
            view->tapPageAtPoint({ 150, 25 });
        EXPECT_TRUE(settle()) << WebKitEngine::unansweredTaps() << " taps unanswered";
        EXPECT_EQ(WebKitEngine::answersWithoutTap(), strays) << "a tap was answered more than once";
        EXPECT_EQ(script("seen.page + ' ' + seen.frame"), hideAtPress ? "^^^^ vvvv" : "vvvv ^^^^");
        EXPECT_FALSE(keyboard().isVisible());
    }
}

// Taps a page leaves unanswered (those in a frame where no script may run) raise nothing in the
// next page: they are forgotten when its load starts.
TEST_F(WebKitKeyboardTest, TapsAPageLeftUnansweredAreForgottenWhenTheNextPageLoads)
{
    server.put("/inner", "text/html", fieldPage(R"(<input id="f" style="BOX">)", "document.getElementById('f')", ""));
    server.put("/sandboxed", "text/html", R"(<html><body style="margin:0">
<iframe sandbox src="/inner" style="position:absolute;left:0;top:0;width:320px;height:480px;border:0"></iframe></body></html>)");
    ASSERT_TRUE(loadAndFinish(server.url("/sandboxed")));
    for (int tap = 0; tap < 3; ++tap)
        view->tapPageAtPoint({ 150, 25 });

    server.put("/next", "text/html", fieldPage(R"(<input id="f" style="BOX">)", "document.getElementById('f')", ""));
    ASSERT_TRUE(loadAndFinish(server.url("/next")));
    EXPECT_EQ(WebKitEngine::unansweredTaps(), 0u);
    EXPECT_TRUE(tapUntil({ 150, 25 }, true));
    EXPECT_TRUE(tapUntil({ 160, 300 }, false));
}
