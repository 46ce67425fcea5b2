/*
 * Tests WebView against a fake engine that is installed fresh for each test. The tests cover
 * callback order and vetoes, cancelled, failing and timed-out loads, history, the three ways of
 * running scripts, request interception, page dialogs shown as alert views, taps, keyboard focus,
 * frame drawing and loads with no display. The fixture builds a 320x480 view whose delegate
 * records each callback as log strings, navigation infos, requests and errors. Each test scripts
 * pages on the engine by URL, drives the view, then advances the host clock so that due work and
 * page load times pass before it checks the records. WebViewDialogsTest adds a launched app and a
 * key window, which the alert tests need.
 */
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/web/WebViewTestSupport.h"
#include "tests/support/FrameCheck.h"

#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/web/FakeWebEngine.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebRequestInterceptor.h"
#include "platform/web/WebViewDialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace pf;
using pf::test::RecordingWebDelegate;

namespace {

using Log = std::vector<std::string>;
using Nav = FakeWebEngine::Navigation;

// Dereferences the parsed URL, so callers must pass only URLs that parse.
URLRequest requestFor(const std::string& url) { return URLRequest(*URL::URLWithString(url)); }

class WebViewTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A fresh fake each test, so its pages, loads, scripts and dialogs start empty.
        engine = FakeWebEngine::install();
        view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        view->setDelegate(delegate);
    }
    void TearDown() override
    {
        // The view is released first, while the engine it was built with is still set; only then
        // is the engine cleared.
        view.reset();
        WebView::setEngine(nullptr);
        HostTest::TearDown();
    }
    // Runs what is due, then lets the pages' load times pass.
    void settle(double seconds = 0.5) { host->advance(seconds); }

    std::shared_ptr<FakeWebEngine> engine;
    // Built at member initialisation, before SetUp hands it to the view; some tests reset it to
    // check that a gone delegate is not called.
    std::shared_ptr<RecordingWebDelegate> delegate = std::make_shared<RecordingWebDelegate>();
    std::shared_ptr<WebView> view;
};

// ---- Order and veto

TEST_F(WebViewTest, ALoadAsksFirstThenStartsAndFinishesOnceWithItsTitle)
{
    engine->page("http://127.0.0.1/a").title = "A";
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    // The ask and the start both happen inside loadRequest; the finish only comes once the page's
    // load time has passed.
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/a type 5", "start" }));
    EXPECT_TRUE(view->isLoading());
    settle();
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/a type 5", "start", "finish" }));
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->title(), "A");
    ASSERT_TRUE(view->request());
    EXPECT_EQ(view->request()->url().absoluteString(), "http://127.0.0.1/a");
    EXPECT_EQ(engine->loads(), (Log { "http://127.0.0.1/a" }));
    ASSERT_EQ(delegate->infos.size(), 1u);
    // A page load reports its frame as known to be the main frame, unlike the bridge calls.
    EXPECT_EQ(delegate->infos[0].mainFrame, std::optional<bool>(true));
}

TEST_F(WebViewTest, AVetoStopsTheNavigationSilently)
{
    delegate->allow = [](const URLRequest&) { return false; };
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    settle();
    // Only the ask is logged: a vetoed navigation produces no start and no failure.
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/a type 5" }));
    EXPECT_TRUE(engine->loads().empty());
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewTest, HTMLLoadsUnderItsBaseURLWithTheTitleItNames)
{
    // With a base URL given, the delegate is asked about that base URL rather than about the HTML.
    view->loadHTMLString_baseURL("<html><head><title>题目</title></head><body>字</body></html>", URL::URLWithString("http://127.0.0.1/"));
    settle();
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/ type 5", "start", "finish" }));
    EXPECT_EQ(view->title(), "题目");
}

// ---- Custom schemes from frames: the delegate sees which frame and which document

TEST_F(WebViewTest, CustomSchemeNavigationsFromFramesCarryFrameAndOrigin)
{
    // Each case pairs what the fake engine reports with what the delegate's info must say. The
    // origin comes from the engine's originURL when it is set, otherwise from the Referer,
    // otherwise it is Unknown with an empty string.
    struct Case {
        const char* name;
        Nav navigation;
        std::optional<bool> mainFrame;
        std::string origin;
        WebNavigationInfo::OriginSource source;
    } cases[] = {
        { "the page's own script", { .url = "lumo://browser/close", .type = WebViewNavigationType::Other, .mainFrame = true, .originURL = "http://127.0.0.1:8080/page" },
          true, "http://127.0.0.1:8080", WebNavigationInfo::OriginSource::Engine },
        { "a foreign iframe inside the page", { .url = "bxmsg://click?x=1", .type = WebViewNavigationType::LinkClicked, .mainFrame = false, .userGesture = true, .originURL = "http://ads.example:81/f" },
          false, "http://ads.example:81", WebNavigationInfo::OriginSource::Engine },
        { "known only by its Referer", { .url = "bxmsg://x", .type = WebViewNavigationType::Other, .mainFrame = false, .referer = "http://other.example/p" },
          false, "http://other.example", WebNavigationInfo::OriginSource::Referer },
        { "nobody tells", { .url = "itms-apps://itunes/app", .type = WebViewNavigationType::Other, .mainFrame = false },
          false, "", WebNavigationInfo::OriginSource::Unknown },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is reused and each case loads the page again, so the records are cleared;
        // infos[0] is then the page load and infos[1] the frame's navigation.
        delegate->infos.clear();
        delegate->log.clear();
        engine->page("http://127.0.0.1:8080/page").navigations = { c.navigation };
        // Only http is allowed, so the page loads and each custom-scheme navigation is vetoed.
        delegate->allow = [](const URLRequest& r) { return r.url().scheme() == "http"; };
        view->loadRequest(requestFor("http://127.0.0.1:8080/page"));
        settle();
        ASSERT_EQ(delegate->infos.size(), 2u);
        const WebNavigationInfo& info = delegate->infos[1];
        // The delegate was asked about the frame's URL as given, unchanged.
        EXPECT_EQ(delegate->requests[delegate->requests.size() - 1].url().absoluteString(), c.navigation.url);
        EXPECT_EQ(info.type, c.navigation.type);
        EXPECT_EQ(info.mainFrame, c.mainFrame);
        EXPECT_EQ(info.userGesture, c.navigation.userGesture);
        EXPECT_EQ(info.origin.toString(), c.origin);
        EXPECT_EQ(info.origin.isKnown(), !c.origin.empty());
        EXPECT_EQ(info.originSource, c.source);
        ASSERT_TRUE(info.pageURL);
        EXPECT_EQ(info.pageURL->absoluteString(), "http://127.0.0.1:8080/page");
        EXPECT_EQ(delegate->log.back(), "should " + c.navigation.url + " type " + std::to_string(int(c.navigation.type)))
            << "vetoed silently: no failure follows";
        EXPECT_EQ(view->request()->url().absoluteString(), "http://127.0.0.1:8080/page") << "the page stays";
    }
}

TEST_F(WebViewTest, AnAllowedUnknownSchemeFailsAsUnsupportedAndAFrameNeverShowsALocalFile)
{
    // A subframe navigation to a local file, made from an http page.
    engine->page("http://127.0.0.1/p").navigations = { Nav { .url = "file:///etc/passwd", .type = WebViewNavigationType::Other, .mainFrame = false } };
    view->loadRequest(requestFor("http://127.0.0.1/p"));
    settle();
    EXPECT_TRUE(engine->frameLoads().empty()) << "a page from elsewhere cannot frame a local file";
    // A top-level custom-scheme load that the default delegate does not veto, so the engine itself
    // must turn it down.
    view->loadRequest(requestFor("lumo://browser/open"));
    settle();
    ASSERT_FALSE(delegate->errors.empty());
    EXPECT_EQ(delegate->errors.back().domain, kURLErrorDomain);
    EXPECT_EQ(delegate->errors.back().code, URLErrorCode::UnsupportedURL);
}

// ---- Stopped and replaced loads

TEST_F(WebViewTest, AStoppedOrReplacedLoadFailsWithCancelled)
{
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    view->loadRequest(requestFor("http://127.0.0.1/b"));
    settle();
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/a type 5", "start", "should http://127.0.0.1/b type 5", "fail -999",
                                    "start", "finish" }));
    delegate->log.clear();
    // Reload is asked with a different navigation type, and a second stopLoading adds no second
    // failure.
    view->reload();
    view->stopLoading();
    view->stopLoading();
    settle();
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/b type 3", "start", "fail -999" }));
    EXPECT_EQ(delegate->errors.back().domain, kURLErrorDomain);
    EXPECT_EQ(delegate->errors.back().code, URLErrorCode::Cancelled);
}

TEST_F(WebViewTest, AFailingPageFailsOnceWithItsError)
{
    engine->page("http://127.0.0.1/down").failure = Error::make(kURLErrorDomain, URLErrorCode::CannotConnectToHost, "refused");
    view->loadRequest(requestFor("http://127.0.0.1/down"));
    settle();
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/down type 5", "start", "fail -1004" }));
    // The error's userInfo names the URL that failed.
    EXPECT_EQ(delegate->errors[0].userInfo[kURLErrorFailingURLStringKey].string(), "http://127.0.0.1/down");
}

TEST_F(WebViewTest, ALoadSlowerThanItsRequestsTimeOutFailsWithTimedOut)
{
    // The page takes 90 s to load, but the request allows only 5 s.
    engine->page("http://127.0.0.1/slow").loadSeconds = 90;
    URLRequest request = requestFor("http://127.0.0.1/slow");
    request.setTimeoutInterval(5);
    view->loadRequest(request);
    // At 4.9 s the load is still running; by 5.1 s it has failed as timed out and stopped.
    settle(4.9);
    EXPECT_TRUE(view->isLoading());
    settle(0.2);
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/slow type 5", "start", "fail -1001" }));
    EXPECT_FALSE(view->isLoading());
}

// ---- History

TEST_F(WebViewTest, BackAndForwardWalkTheHistory)
{
    EXPECT_FALSE(view->canGoBack());
    // Three loads in turn build a history of three pages.
    for (const char* url : { "http://127.0.0.1/1", "http://127.0.0.1/2", "http://127.0.0.1/3" }) {
        view->loadRequest(requestFor(url));
        settle();
    }
    EXPECT_TRUE(view->canGoBack());
    EXPECT_FALSE(view->canGoForward());
    delegate->log.clear();
    // Going back asks with its own navigation type and loads page 2 in full.
    view->goBack();
    settle();
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/2 type 2", "start", "finish" }));
    EXPECT_TRUE(view->canGoForward());
    view->goBack();
    settle();
    EXPECT_FALSE(view->canGoBack());
    view->goForward();
    settle();
    EXPECT_EQ(view->request()->url().absoluteString(), "http://127.0.0.1/2");
    // A new page drops what lay ahead.
    view->loadRequest(requestFor("http://127.0.0.1/4"));
    settle();
    EXPECT_FALSE(view->canGoForward());
    view->goBack();
    settle();
    // The history was 1, 2, 3 with 2 current; loading 4 dropped 3, leaving 1, 2, 4, so back lands
    // on 2.
    EXPECT_EQ(view->request()->url().absoluteString(), "http://127.0.0.1/2");
}

// ---- Scripts

TEST_F(WebViewTest, EvaluationInsideShouldStartAndDidFinishAnswersAndDefersWhatItCauses)
{
    // Script answers are scripted by their exact text; go() has no answer but starts a navigation
    // to a custom scheme.
    engine->setScriptResult("document.title", "T");
    engine->setScriptNavigation("go()", Nav { .url = "lumo://util/ping", .type = WebViewNavigationType::Other, .mainFrame = true, .originURL = "http://127.0.0.1/a" });
    std::vector<std::string> answers;
    // Evaluating inside shouldStart returns at once: "T" for document.title, and "" for go(),
    // which has no scripted answer.
    delegate->duringShouldStart = [&](WebView& webView, const URLRequest& request) {
        if (request.url().scheme() == "http") {
            answers.push_back(webView.stringByEvaluatingJavaScriptFromString("document.title"));
            answers.push_back(webView.stringByEvaluatingJavaScriptFromString("go()"));
            delegate->log.push_back("evaluated");
        }
    };
    delegate->duringFinish = [&](WebView& webView) { answers.push_back(webView.stringByEvaluatingJavaScriptFromString("document.title")); };
    // Only http is allowed, so the ping that go() started is vetoed.
    delegate->allow = [](const URLRequest& r) { return r.url().scheme() == "http"; };
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    settle();
    // Two answers come from shouldStart and one from the finish callback, in that order.
    EXPECT_EQ(answers, (Log { "T", "", "T" }));
    // The navigation the script started waited until the call that evaluated it was over; the load
    // the answer let go started after that.
    EXPECT_EQ(delegate->log, (Log { "should http://127.0.0.1/a type 5", "evaluated", "should lumo://util/ping type 5", "start", "finish" }));
    EXPECT_EQ(engine->evaluatedScripts(), (Log { "document.title", "go()", "document.title" }));
}

TEST_F(WebViewTest, ScriptsWithoutWaitingRunInOrderAfterWhatIsQueued)
{
    // The script run without waiting is queued, while the blocking call runs at once, ahead of it;
    // runPending then runs the queued ones in the order given.
    view->evaluateJavaScriptWithoutWaiting("a()");
    view->stringByEvaluatingJavaScriptFromString("b()");
    view->evaluateJavaScriptWithoutWaiting("c()");
    EXPECT_EQ(engine->evaluatedScripts(), (Log { "b()" }));
    host->runPending();
    EXPECT_EQ(engine->evaluatedScripts(), (Log { "b()", "a()", "c()" }));
}

// An answer the caller takes later: it comes from the run loop, after the scripts given before,
// never inside the call. A page whose process is held answers nothing meanwhile (a waiting
// evaluation returns "" at once), and once that process has ended the caller hears that no answer
// comes; a view that has gone hears nothing.
TEST_F(WebViewTest, AnAnswerTakenLaterComesInOrderOrNoneWhenThePagesProcessEnds)
{
    using Answers = std::vector<std::optional<std::string>>;
    engine->setScriptResult("n()", "1");
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    settle();
    Answers answers;
    auto take = [&answers](std::optional<std::string> answer) { answers.push_back(std::move(answer)); };
    view->evaluateJavaScriptWithoutWaiting("a()");
    view->evaluateJavaScript("n()", take);
    view->evaluateJavaScript("m()", take);
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    host->runPending();
    EXPECT_EQ(engine->evaluatedScripts(), (Log { "a()", "n()", "m()" }));
    EXPECT_EQ(answers, (Answers { "1", "" }));

    answers.clear();
    // While the process is held, evaluations wait for an answer, and a blocking one returns "" at
    // once.
    engine->holdWebProcess();
    view->evaluateJavaScript("n()", take);
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("n()"), "") << "a held process answers nothing";
    settle(5);
    EXPECT_TRUE(answers.empty());
    // Ending the held process makes the waiting callback receive nullopt on the next run-loop
    // pass.
    engine->endWebProcess();
    host->runPending();
    EXPECT_EQ(answers, (Answers { std::nullopt }));

    // The next load starts a new process.
    view->loadRequest(requestFor("http://127.0.0.1/b"));
    settle();
    answers.clear();
    view->evaluateJavaScript("n()", take);
    // The view goes before the run loop delivers, so the callback is never called.
    view.reset();
    host->runPending();
    EXPECT_TRUE(answers.empty()) << "the view went";
}

// A page closed before it answered: the caller hears from the run loop, once, that no answer comes;
// one asked of the closed page hears the same, unless its view has gone meanwhile.
TEST_F(WebViewTest, AnAnswerWaitingWhenThePageClosesIsNoneAndAGoneViewHearsNothing)
{
    using Answers = std::vector<std::optional<std::string>>;
    engine->setScriptResult("n()", "1");
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    settle();
    Answers answers;
    auto take = [&answers](std::optional<std::string> answer) { answers.push_back(std::move(answer)); };
    // Held, so that n() is still unanswered when the page closes.
    engine->holdWebProcess();
    view->evaluateJavaScript("n()", take);
    view->closePage();
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    host->runPending();
    EXPECT_EQ(answers, (Answers { std::nullopt }));
    // Ending the process afterwards must not deliver a second answer for the same call.
    engine->endWebProcess();
    host->runPending();
    EXPECT_EQ(answers.size(), 1u) << "once";

    answers.clear();
    // Asked of the closed page: nullopt, delivered from the run loop.
    view->evaluateJavaScript("n()", take);
    host->runPending();
    EXPECT_EQ(answers, (Answers { std::nullopt })) << "a closed page answers none";
    answers.clear();
    view->evaluateJavaScript("n()", take);
    view.reset();
    host->runPending();
    EXPECT_TRUE(answers.empty()) << "the view went";
}

// ---- Interception

TEST_F(WebViewTest, InterceptorsSeeEveryHttpRequestWithItsRefererAndClaimSome)
{
    auto interceptor = std::make_shared<test::ScriptInterceptor>("mraid.js", "window.mraid = {};");
    WebRequestInterceptor::registerInterceptor(interceptor);
    // Each entry is a request URL and the Referer it carries.
    engine->page("http://127.0.0.1/ad").requests = {
        { "http://127.0.0.1/mraid.js", "http://127.0.0.1/ad" },
        { "http://127.0.0.1/pic.png", "http://127.0.0.1/ad" },
        { "https://127.0.0.1/tunnelled.js", "http://127.0.0.1/ad" },
    };
    view->loadRequest(requestFor("http://127.0.0.1/ad"));
    settle();
    // Unregistered before the assertions, so an ASSERT that returns early cannot leave it
    // registered for later tests.
    WebRequestInterceptor::unregisterInterceptor(interceptor);
    EXPECT_EQ(interceptor->seen, (Log { "http://127.0.0.1/mraid.js <- http://127.0.0.1/ad", "http://127.0.0.1/pic.png <- http://127.0.0.1/ad" }))
        << "https is tunnelled, never seen";
    EXPECT_TRUE(interceptor->offMainThread);
    ASSERT_EQ(engine->requests().size(), 3u);
    EXPECT_TRUE(engine->requests()[0].intercepted);
    EXPECT_EQ(engine->requests()[0].mimeType, "text/javascript");
    EXPECT_EQ(std::string(engine->requests()[0].body.begin(), engine->requests()[0].body.end()), "window.mraid = {};");
    EXPECT_FALSE(engine->requests()[1].intercepted);
    EXPECT_FALSE(engine->requests()[2].intercepted);
}

// ---- Page dialogs

std::shared_ptr<AlertView> shownAlert()
{
    // Depth-first search for the first visible AlertView under a view; a std::function is used so
    // the lambda can call itself.
    std::function<std::shared_ptr<AlertView>(const std::shared_ptr<View>&)> find = [&](const std::shared_ptr<View>& v) -> std::shared_ptr<AlertView> {
        if (auto alert = std::dynamic_pointer_cast<AlertView>(v); alert && alert->isVisible())
            return alert;
        for (const auto& sub : v->subviews())
            if (auto found = find(sub))
                return found;
        return nullptr;
    };
    // Searches every window, returning the first visible alert found.
    for (const auto& window : Window::allWindows())
        if (auto found = find(window))
            return found;
    return nullptr;
}

// The view in a key window of a launched app, where its page's dialogs can show.
class WebViewDialogsTest : public WebViewTest {
protected:
    void SetUp() override
    {
        WebViewTest::SetUp();
        // Launches the app and shows the key window first; the alert tests then find their alerts
        // under the app's windows.
        host->launch(std::make_shared<ApplicationDelegate>());
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
        window->addSubview(view);
    }
    void TearDown() override
    {
        // Dismisses each alert left visible, in a loop because dismissing one may bring out
        // another, so that none carries into the next test.
        while (auto alert = shownAlert())
            alert->dismissWithClickedButtonIndex_animated(alert->cancelButtonIndex(), false);
        view.reset();
        window.reset();
        WebViewTest::TearDown();
    }
    // The player's tap on the alert's button, as soon as the alert takes taps (a new screen takes
    // none in its first half second).
    void tapButton(const AlertView& alert, int index)
    {
        auto button = alert.buttonAtIndex(index);
        ASSERT_TRUE(button);
        // Steps the clock by 0.05 s until the button leaves the new-screen period, during which
        // taps are ignored.
        while (host->application().isInOrUnderNewScreen(*button))
            host->advance(0.05);
        // Taps the button's centre, converted from the button's own coordinates to screen
        // coordinates.
        host->tapAtPoint(HeadlessHost::screenPoint(*button, { button->bounds().midX(), button->bounds().midY() }));
    }
    // The engine's dialogs as "<message> <answered: accepted yes or no, else waiting>".
    Log answers() const
    {
        Log out;
        for (const auto& record : engine->dialogs())
            out.push_back(record.dialog.message + (record.answered ? record.accepted ? " yes" : " no" : " waiting"));
        return out;
    }
    std::vector<std::string> buttonTitles(const AlertView& alert) const
    {
        std::vector<std::string> titles;
        for (int i = 0; i < alert.numberOfButtons(); ++i)
            titles.push_back(alert.buttonTitleAtIndex(i));
        return titles;
    }

    std::shared_ptr<Window> window;
};

TEST_F(WebViewDialogsTest, PageDialogsBecomeAlertViewsUnlessRefused)
{
    engine->page("http://127.0.0.1/d").dialogs = { WebPageDialog { WebPageDialog::Kind::Confirm, "确定？", "" } };
    view->loadRequest(requestFor("http://127.0.0.1/d"));
    settle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "确定？");
    // The alert's title is the page's host, not a title given by the page.
    EXPECT_EQ(alert->title(), "127.0.0.1");
    // On a confirm, button 1 accepts, so the answer is recorded as "yes".
    tapButton(*alert, 1);
    settle();
    EXPECT_EQ(answers(), (Log { "确定？ yes" }));

    // With dialogs refused, the reloaded page's confirm is answered "no" and no alert appears.
    view->setAllowsPageDialogs(false);
    view->reload();
    settle();
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(answers(), (Log { "确定？ yes", "确定？ no" }));
}

// A page's dialogs go with it: the one shown and the one waiting behind it close, answered "no",
// when the view loads another page, the page's main frame starts a load, or the view leaves its
// window (as it does before it goes); a page whose view is in no window gets its dialogs refused
// at once.
TEST_F(WebViewDialogsTest, APagesDialogsGoWithItsPage)
{
    const std::string url = "http://127.0.0.1/d", other = "http://127.0.0.1/other";
    struct Case {
        const char* what;
        std::function<void()> ends; // none: the view is in no window from the start
    };
    const Case cases[] = {
        { "the view loads another page", [&] { view->loadRequest(requestFor(other)); } },
        { "the page's main frame starts a load", [&] { view->evaluateJavaScriptWithoutWaiting("go()"); } },
        { "the view leaves its window", [&] { view->removeFromSuperview(); } },
        { "the view is in no window", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh engine and view per case, because each case ends the page's dialogs in a
        // different way.
        engine = FakeWebEngine::install();
        engine->page(url).dialogs = { WebPageDialog { WebPageDialog::Kind::Confirm, "first", "" }, WebPageDialog { WebPageDialog::Kind::Alert, "second", "" } };
        // go() navigates the main frame to the other page, as one of the ways the page ends.
        engine->setScriptNavigation("go()", Nav { .url = other });
        view = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
        // The fourth case never adds the view to a window, so its dialogs must be refused at once.
        if (c.ends)
            window->addSubview(view);
        view->loadRequest(requestFor(url));
        settle();
        if (c.ends) {
            ASSERT_TRUE(shownAlert());
            // The second dialog waits behind the first, which is the one shown.
            EXPECT_EQ(answers(), (Log { "first waiting", "second waiting" }));
            c.ends();
            settle();
        }
        EXPECT_FALSE(shownAlert());
        EXPECT_EQ(answers(), (Log { "first no", "second no" }));
    }
}

// Once the view has asked for a load of its own, the page it leaves is refused the dialogs it asks
// for until that load starts (a page waiting on a dialog would start no load); a page that stays,
// its load refused, may ask again.
TEST_F(WebViewDialogsTest, APageBeingLeftIsRefusedItsDialogs)
{
    const std::string url = "http://127.0.0.1/d", other = "http://127.0.0.1/other";
    const WebPageDialog late { WebPageDialog::Kind::Alert, "late", "" };
    view->loadRequest(requestFor(url));
    settle();
    // The leaving page asks for its dialog only while the view's own load to the other page is
    // being decided.
    delegate->duringShouldStart = [&](WebView&, const URLRequest& request) {
        if (request.url().absoluteString() == other)
            engine->askDialog(late); // the leaving page asks while the view's load is decided
    };
    view->loadRequest(requestFor(other));
    // After the pause the late dialog has been refused and no alert is shown.
    settle(WebViewDialogs::kPause);
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(answers(), (Log { "late no" }));
    EXPECT_EQ(engine->loads().back(), other) << "the view's load went on";

    // A load the delegate refuses leaves the page shown: its dialogs show again.
    delegate->duringShouldStart = nullptr;
    // The page now shown is the other one; refusing the load of url keeps it shown, so its next
    // dialog appears.
    delegate->allow = [&](const URLRequest& request) { return request.url().absoluteString() != url; };
    view->loadRequest(requestFor(url));
    settle();
    engine->askDialog(late);
    settle();
    EXPECT_TRUE(shownAlert());
    EXPECT_EQ(answers(), (Log { "late no", "late waiting" }));
}

// A page that raises dialogs one after another: after each one, the next waits a moment, in which
// the player can reach the screen's way out; from the second on, the alert offers to stop the
// page's dialogs, and once stopped the page's later ones are refused at once, until it loads anew.
TEST_F(WebViewDialogsTest, APageRaisingDialogsOneAfterAnotherMayBeStopped)
{
    const std::string url = "http://127.0.0.1/loop";
    // Four alerts that the page raises one after another.
    for (const char* message : { "1", "2", "3", "4" })
        engine->page(url).dialogs.push_back(WebPageDialog { WebPageDialog::Kind::Alert, message, "" });
    view->loadRequest(requestFor(url));
    settle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "1");
    EXPECT_EQ(buttonTitles(*alert), (Log { "OK" })) << "the first dialog offers nothing more";
    tapButton(*alert, 0);
    settle();
    // The second dialog waits for a pause before it shows.
    EXPECT_FALSE(shownAlert()) << "the next waits";
    EXPECT_EQ(answers(), (Log { "1 yes", "2 waiting", "3 waiting", "4 waiting" }));
    settle(WebViewDialogs::kPause);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "2");
    EXPECT_EQ(buttonTitles(*alert), (Log { "OK", WebViewDialogs::kStopTitle }));
    // Button 1 is the stop button here; pressing it answers "2" with "no" and refuses the rest.
    tapButton(*alert, 1);
    settle(2 * WebViewDialogs::kPause);
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(answers(), (Log { "1 yes", "2 no", "3 no", "4 no" })) << "stopped: the rest refused";

    // A confirm offers it beside its own two buttons; a new document starts counting anew.
    engine->page(url).dialogs = { WebPageDialog { WebPageDialog::Kind::Confirm, "5", "" }, WebPageDialog { WebPageDialog::Kind::Confirm, "6", "" } };
    // The reload brings a new document, so its first confirm again offers only Cancel and OK.
    view->reload();
    settle();
    alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(buttonTitles(*alert), (Log { "Cancel", "OK" }));
    tapButton(*alert, 1);
    // Advances past the pause, after which the second confirm shows.
    settle(0.5 + WebViewDialogs::kPause);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(buttonTitles(*alert), (Log { "Cancel", "OK", WebViewDialogs::kStopTitle }));
    // On a confirm, OK is index 1 and the stop button comes third, at index 2.
    tapButton(*alert, 1);
    settle();
    EXPECT_EQ(answers(), (Log { "1 yes", "2 no", "3 no", "4 no", "5 yes", "6 yes" }));
}

// ---- The view itself

TEST_F(WebViewTest, ATapFollowsTheLinkAsAUserGestureUnlessInteractionIsOff)
{
    // A tap anywhere on the page follows this link as a user gesture.
    engine->page("http://127.0.0.1/l").tapTarget = Nav { .url = "bxmsg://click", .type = WebViewNavigationType::LinkClicked, .mainFrame = true, .userGesture = true, .originURL = "http://127.0.0.1/l" };
    // Once loaded, the scroll view's content height must match this height.
    engine->page("http://127.0.0.1/l").contentHeight = 1000;
    view->loadRequest(requestFor("http://127.0.0.1/l"));
    settle();
    EXPECT_EQ(view->scrollView()->contentSize().height, 1000) << "the scroll view spans the page";
    EXPECT_EQ(view->scrollView()->superview().get(), view.get());
    delegate->allow = [](const URLRequest&) { return false; };
    // With interaction off, the tap reaches nothing and no new navigation is asked.
    view->setUserInteractionEnabled(false);
    view->tapPageAtPoint({ 10, 10 });
    EXPECT_EQ(delegate->infos.size(), 1u);
    view->setUserInteractionEnabled(true);
    view->tapPageAtPoint({ 10, 10 });
    settle();
    ASSERT_EQ(delegate->infos.size(), 2u);
    EXPECT_EQ(delegate->infos[1].type, WebViewNavigationType::LinkClicked);
    EXPECT_TRUE(delegate->infos[1].userGesture);
}

TEST_F(WebViewTest, AFingerOnTheScreenTapsThePageAndLeavesTheFirstResponderAlone)
{
    host->launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    window->addSubview(view);
    window->makeKeyAndVisible();
    engine->page("http://127.0.0.1/l").tapTarget = Nav { .url = "bxmsg://click", .type = WebViewNavigationType::LinkClicked, .mainFrame = true, .userGesture = true };
    view->loadRequest(requestFor("http://127.0.0.1/l"));
    settle();
    // The window places the view at the screen origin, so screen point 100,100 is on the page.
    host->tapAtPoint({ 100, 100 });
    settle();
    ASSERT_EQ(delegate->infos.size(), 2u);
    EXPECT_TRUE(delegate->infos[1].userGesture);
    EXPECT_FALSE(view->isFirstResponder()) << "the page has no text field";
    EXPECT_FALSE(host->application().keyboard().isVisible());

    // The scroll view may outlive its web view.
    auto scroll = view->scrollView();
    view->removeFromSuperview();
    view.reset();
    scroll->setContentOffset({ 0, 10 });
}

// The keyboard is up only while a text field of the page has the focus a tap gave it; typed keys
// reach that field. Each way the focus goes takes the keyboard with it: the view, on a screen
// presented over the home screen as the ad kits' screens are, is first responder no more.
TEST_F(WebViewTest, TheKeyboardIsUpOnlyWhileATextFieldOfThePageHasTheFocus)
{
    host->launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    auto home = std::make_shared<ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    const std::string form = "http://127.0.0.1/form";
    engine->page(form).textFields = { Rect { 10, 10, 300, 30 } };
    // The field point lies inside the text field's rect (x 10 to 310, y 10 to 40); the blank point
    // lies outside it.
    const Point field { 100, 25 }, blank { 160, 300 };
    auto& keyboard = host->application().keyboard();

    struct Case {
        const char* way;
        std::function<void(ViewController& screen)> takeTheFocus;
    } cases[] = {
        { "a tap on blank space", [&](ViewController&) { host->tapAtPoint(blank); } },
        { "another page loading", [&](ViewController&) { view->loadRequest(requestFor("http://127.0.0.1/other")); } },
        { "going back", [&](ViewController&) { view->goBack(); } },
        { "the view leaving its window", [&](ViewController&) { view->removeFromSuperview(); } },
        { "the screen closing", [&](ViewController& screen) { screen.dismissViewControllerAnimated_completion(true); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // A new screen and view per case, because some cases remove the view or close the screen.
        auto screen = std::make_shared<ViewController>();
        view = std::make_shared<WebView>(screen->view()->bounds());
        view->setDelegate(delegate);
        screen->view()->addSubview(view);
        home->presentViewController_animated_completion(screen, false);
        // A first page is loaded before the form, so that going back has somewhere to go.
        view->loadRequest(requestFor("http://127.0.0.1/before"));
        settle();
        view->loadRequest(requestFor(form));
        settle();

        // A tap on blank space comes first: the keyboard stays down and typing goes nowhere.
        host->tapAtPoint(blank);
        settle();
        EXPECT_FALSE(keyboard.isVisible()) << "a tap on blank space";
        EXPECT_FALSE(host->typeText("lost")) << "nothing takes keys";
        host->tapAtPoint(field);
        settle();
        EXPECT_TRUE(view->isFirstResponder());
        EXPECT_TRUE(keyboard.isVisible());
        // typedText accumulates across cases, so only its growth by one is checked.
        size_t typed = engine->typedText().size();
        EXPECT_TRUE(host->typeText("中文"));
        ASSERT_EQ(engine->typedText().size(), typed + 1);
        EXPECT_EQ(engine->typedText().back(), "中文");

        c.takeTheFocus(*screen);
        settle();
        EXPECT_FALSE(view->isFirstResponder());
        EXPECT_FALSE(keyboard.isVisible());
        EXPECT_FALSE(host->typeText("lost"));
        // Closes the screen if the case did not, so that the next case can present its own.
        if (home->presentedViewController())
            home->dismissViewControllerAnimated_completion(false);
        settle();
    }
    // Across all cases, none of the text typed while nothing had the focus reached the page.
    EXPECT_EQ(std::count(engine->typedText().begin(), engine->typedText().end(), "lost"), 0);
}

// Only the player's taps raise the keyboard: a field the page focuses by itself, and takes back
// whenever it goes, gets the keys only at the player's tap on it. The keyboard panel's hide key
// takes the focus from it and puts the keyboard down until the next such tap.
TEST_F(WebViewTest, OnlyThePlayersTapOnAFieldRaisesTheKeyboardAndTheHideKeyPutsItDown)
{
    host->launch(std::make_shared<ApplicationDelegate>());
    auto window = std::make_shared<Window>();
    window->addSubview(view);
    window->makeKeyAndVisible();
    const std::string clinging = "http://127.0.0.1/clinging";
    FakeWebEngine::Page& page = engine->page(clinging);
    page.textFields = { Rect { 10, 10, 300, 30 } };
    // The page focuses field 0 by itself and takes the focus back whenever it loses it.
    page.focusedField = 0;
    page.refocuses = true;
    const Point field { 100, 25 }, blank { 160, 300 };
    auto& keyboard = host->application().keyboard();
    view->loadRequest(requestFor(clinging));
    settle();
    EXPECT_FALSE(keyboard.isVisible()) << "the page's own focus";
    host->tapAtPoint(blank);
    settle();
    EXPECT_FALSE(keyboard.isVisible()) << "a tap on blank space, the page taking the focus back";
    host->tapAtPoint(field);
    settle();
    ASSERT_TRUE(keyboard.isVisible());
    EXPECT_TRUE(host->typeText("a"));

    auto panel = keyboard.panel();
    // The key's frame is relative to the panel, so the panel's origin is added to reach a screen
    // point.
    Rect key = panel->frameOfKey(KeyboardPanel::kHideKey);
    host->tapAtPoint({ panel->frame().x() + key.midX(), panel->frame().y() + key.midY() });
    settle();
    EXPECT_FALSE(keyboard.isVisible());
    EXPECT_FALSE(view->isFirstResponder());
    // Only the hide key took the page field's focus, exactly once.
    EXPECT_EQ(engine->focusTakenCount(), 1) << "the page's field lost the focus";
    EXPECT_FALSE(host->typeText("lost"));
    host->tapAtPoint(blank);
    settle();
    EXPECT_FALSE(keyboard.isVisible()) << "a tap on blank space, the page taking the focus back";
    host->tapAtPoint(field);
    settle();
    EXPECT_TRUE(keyboard.isVisible());
    EXPECT_TRUE(host->typeText("b"));
    // Only the text typed after a tap on the field reached the page.
    EXPECT_EQ(engine->typedText(), (std::vector<std::string> { "a", "b" }));
}

TEST_F(WebViewTest, AGoneDelegateIsNotCalledAndTheViewIsFreedMidLoad)
{
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    // The delegate is released while the load is still running; the finish must not reach it.
    delegate.reset();
    settle();
    // The weak pointer checks that nothing else keeps the view alive once it is reset mid-load.
    std::weak_ptr<WebView> weak = view;
    view->loadRequest(requestFor("http://127.0.0.1/b"));
    view.reset();
    settle();
    EXPECT_TRUE(weak.expired());
}

// Each new picture of the page brings one frame of the screen, which shows it; between pictures
// the screen draws nothing.
TEST_F(WebViewTest, EachNewPictureOfThePageBringsOneFrameThatShowsIt)
{
    auto& page = engine->page("http://127.0.0.1/a");
    // Three pictures, 0.5 s apart; the first comes with the load.
    page.pictures = { Color::red(), Color::green(), Color::blue() };
    page.pictureInterval = 0.5;
    auto window = std::make_shared<Window>();
    window->addSubview(view);
    window->makeKeyAndVisible();
    host->setDrawsFrames(true);
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    settle(0.3); // loaded at 0.1 s, with the first picture
    const double scale = Screen::mainScreen().scale();
    // Each 0.5 s brings exactly one frame, showing the next picture; red came with the load, so
    // the loop starts at green.
    for (const Color& colour : { Color::green(), Color::blue() }) {
        EXPECT_EQ(tk::test::framesOver(*host, 0.5), 1u);
        EXPECT_EQ(tk::test::staleInLastFrame(*host), "");
        // View point 100,100 is scaled to device pixels before it is read.
        EXPECT_EQ(host->lastFrame()->pixelAt(int(100 * scale), int(100 * scale)), colour);
    }
    // After the last picture, a whole second passes with no frame.
    EXPECT_EQ(tk::test::framesOver(*host, 1), 0u);
}

// ---- Without a display

TEST_F(WebViewTest, WithoutADisplayLoadsFailAtOnceWithAClearError)
{
    // The fake reports no display, so the load fails without a page.
    engine->setDisplayAvailable(false);
    view->loadRequest(requestFor("http://127.0.0.1/a"));
    // The failure comes from the run loop, not from inside loadRequest.
    host->runPending();
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].domain, kWebViewErrorDomain);
    EXPECT_EQ(delegate->errors[0].code, WebViewErrorCode::NoDisplay);

    // The real engine, with no display named: GTK is never started.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Switches to the real engine; TearDown's setEngine(nullptr) clears it again.
    WebView::setEngine(WebKitEngine::shared());
    auto real = std::make_shared<WebView>(Rect { 0, 0, 320, 480 });
    auto realDelegate = std::make_shared<RecordingWebDelegate>();
    real->setDelegate(realDelegate);
    real->loadRequest(requestFor("http://127.0.0.1/a"));
    EXPECT_TRUE(realDelegate->log.empty()) << "never inside the call that loads";
    host->runPending();
    ASSERT_EQ(realDelegate->errors.size(), 1u);
    EXPECT_EQ(realDelegate->errors[0].code, WebViewErrorCode::NoDisplay);
    // The description must say that there is no display.
    EXPECT_NE(realDelegate->errors[0].localizedDescription().find("no display"), std::string::npos);
    // Evaluating on a view with no display returns "" rather than blocking.
    EXPECT_EQ(real->stringByEvaluatingJavaScriptFromString("1+1"), "");
}

} // namespace
