/*
 * Tests how the kit's web view delegate handles each navigation an ad page asks for: whether it
 * loads, which call reaches the opener, whether the device vibrates, and what is posted with the
 * web view as sender. AdPage pairs one banner-sized BRXWebView with a fresh BRXWebViewDelegate and
 * a RecordingOpener, but no ad engine. Its ask sets the view's touched flag, calls
 * webView_shouldStartLoadWithRequest_navigationInfo directly, lets a little fake time pass, then
 * collects what changed. The later tests build a BRXObjectPrivate instead, so that the engine's
 * state and how long its ad has been shown feed the click rule. Each test creates a FakeWebScope
 * before any view.
 */
#include "AdTestSupport.h"
#include "BannerTestHome.h"
#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXWebView.h"
#include "bannerads/BRXWebViewDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;
using Type = pf::WebViewNavigationType;

// What one navigation of an ad page did.
struct Outcome {
    // The delegate's return value: true lets the web view go on to load the request.
    bool loads = false;
    Events opened;
    // Taken as the change in the global vibration count across one ask, so vibrations from earlier
    // asks never show here.
    int vibrations = 0;
    Events posted; // on the kit's centre from the web view, after a turn of the run loop
};

struct AdPage {
    // The initializers run in the members' declaration order (view, delegate, opener), and that is
    // also the order written here.
    AdPage() : view(BRXWebView::initWithFrame({ 0, 0, 320, 50 })), delegate(std::make_shared<BRXWebViewDelegate>()), opener(std::make_shared<RecordingOpener>())
    {
        delegate->setOpener(opener);
        view->setDelegate(delegate);
        // The empty name observes every notification whose object is this view. The block captures
        // this, so it fills this AdPage's posted list.
        token = BRXNotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock("", view.get(), nullptr,
            [this](const pf::Notification& n) { posted.push_back(n.name); });
    }
    // Removes the observer, so the block and its captured this are never called after the AdPage
    // has gone.
    ~AdPage() { BRXNotificationCenter::defaultCenter().removeObserver(token); }

    // The touched flag is set before asking because the delegate reads it. The opener's calls and
    // posted are cleared first, so the Outcome holds only this navigation.
    Outcome ask(const std::string& url, Type type, bool gesture, bool touched)
    {
        view->setTouched(touched);
        opener->calls.clear();
        posted.clear();
        int vibrationsBefore = pf::SystemSound::vibrationCount();
        Outcome outcome;
        outcome.loads = delegate->webView_shouldStartLoadWithRequest_navigationInfo(*view, requestFor(url), navigation(type, gesture));
        // Lets 0.02 s of fake time run so that delayed posts and opener calls have arrived before
        // they are copied.
        FakeWebScope::pass(0.02);
        outcome.opened = opener->calls;
        outcome.vibrations = pf::SystemSound::vibrationCount() - vibrationsBefore;
        outcome.posted = posted;
        return outcome;
    }

    std::shared_ptr<BRXWebView> view;
    std::shared_ptr<BRXWebViewDelegate> delegate;
    std::shared_ptr<RecordingOpener> opener;
    Events posted;
    pf::NotificationCenter::ObserverToken token;
};

TEST(AdActions, NothingLeavesTheAdWithoutATapInATouchedView)
{
    FakeWebScope scope;
    AdPage page;
    // An action URL whose u parameter is a percent-encoded address. With a tap in a touched view,
    // the opener records "open open".
    const std::string open = "bxmsg://x/open?a=browser&u=http%3A%2F%2Fland.test%2F";
    struct Case {
        std::string url;
        Type type;
        bool gesture, touched;
        bool loads;
        Events opened;
        int vibrations;
    };
    const Case cases[] = {
        // Pages load; nothing opens.
        { "http://ads.test/next", Type::Other, false, false, true, {}, 0 },
        { "https://ads.test/next", Type::LinkClicked, true, true, true, {}, 0 },
        { "about:blank", Type::Other, false, false, true, {}, 0 },
        { "file:///etc/passwd", Type::LinkClicked, true, true, false, {}, 0 },
        // The ways out, with the tap and the touch, then without either.
        { "mailto:a@b.test", Type::LinkClicked, true, true, false, { "mail mailto:a@b.test" }, 0 },
        { "mailto:a@b.test", Type::LinkClicked, true, false, false, {}, 0 },
        { "mailto:a@b.test", Type::LinkClicked, false, true, false, {}, 0 },
        { "sms:123", Type::LinkClicked, true, true, false, { "sms sms:123" }, 0 },
        { "sms:123", Type::Other, false, false, false, {}, 0 },
        { "tel:123", Type::LinkClicked, true, true, false, { "app tel:123" }, 0 },
        { "tel:123", Type::Other, false, true, false, {}, 0 },
        { "itms-apps://app.test/id1", Type::Other, true, true, false, { "app itms-apps://app.test/id1" }, 0 },
        { "itms-apps://app.test/id1", Type::Other, false, true, false, {}, 0 },
        { open, Type::LinkClicked, true, true, false, { "open open" }, 0 },
        { open, Type::Other, false, true, false, {}, 0 },
        { open, Type::Other, true, false, false, {}, 0 },
        { "banrix://launch?url=http%3A%2F%2Fland.test%2F", Type::LinkClicked, true, true, false, { "open open" }, 0 },
        { "banrix://launch?url=http%3A%2F%2Fland.test%2F", Type::Other, false, false, false, {}, 0 },
        { "bxmsg://x/vibrate", Type::LinkClicked, true, true, false, {}, 1 },
        { "bxmsg://x/vibrate", Type::Other, false, true, false, {}, 0 },
        { "bxmsg://x/vibrate", Type::LinkClicked, true, false, false, {}, 0 },
    };
    // One page serves every row, because ask clears its recorded state first.
    for (const Case& c : cases) {
        Outcome outcome = page.ask(c.url, c.type, c.gesture, c.touched);
        // Builds a label such as "tel:123 type 0 touched" so that a failing row can be found. The
        // number is the enum's integer value.
        std::string label = c.url + " type " + std::to_string(int(c.type)) + (c.gesture ? " gesture" : "") + (c.touched ? " touched" : "");
        EXPECT_EQ(outcome.loads, c.loads) << label;
        EXPECT_EQ(outcome.opened, c.opened) << label;
        EXPECT_EQ(outcome.vibrations, c.vibrations) << label;
    }

    // Through the ad's page on the engine: a tap whose handler plants frames navigating to a way
    // out (each removed at once, so their requests never come) banks nothing. The same URL asked
    // for later without a tap, by an image, a fetch or a script's navigation, reaches no opener;
    // a tapped link to it still does.
    using Navigation = pf::FakeWebEngine::Navigation;
    // The way out that the planted frames ask for. The rows below check that asking for it later
    // without a tap opens nothing.
    const std::string banked = "bxmsg://x/open?a=app&u=tel%3A10086";
    const std::string adURL = "http://ads.test/banked";
    struct Later {
        const char* what;
        Navigation::Kind kind;
        bool tapped;
        double seconds;
        Events opened;
    };
    const Later laters[] = {
        { "an image 2 s later", Navigation::Kind::Image, false, 2, {} },
        { "a fetch at once", Navigation::Kind::Fetch, false, 0, {} },
        { "a script's navigation 2 s later", Navigation::Kind::Navigation, false, 2, {} },
        { "a script's navigation at once", Navigation::Kind::Navigation, false, 0, {} },
        { "a tapped link", Navigation::Kind::Navigation, true, 0, { "open open" } },
    };
    // A fresh AdPage each round, so no touch or gesture carries over from an earlier row.
    for (const Later& later : laters) {
        AdPage through;
        auto& ad = scope.engine->page(adURL);
        // page() returns a reference the engine keeps across rounds. Without the clear, every
        // round would add eight more planted navigations.
        ad.tapNavigations.clear();
        // Eight planted navigations, each marked as user-gesture, coming from the ad's URL, and
        // with the frame removed. The tap sends them all.
        for (int n = 0; n < 8; ++n) {
            Navigation planted;
            planted.url = banked;
            planted.userGesture = true;
            planted.originURL = adURL;
            planted.frameRemoved = true;
            ad.tapNavigations.push_back(planted);
        }
        through.view->loadRequest(requestFor(adURL));
        // 0.2 s lets the ad page finish loading before it is touched and tapped.
        FakeWebScope::pass(0.2);
        through.view->setTouched(true);
        through.view->tapPageAtPoint({ 10, 10 });
        // Waits as long as the row says (0 or 2 s) between the tap and the later request.
        FakeWebScope::pass(later.seconds);
        Navigation asked;
        asked.url = banked;
        asked.kind = later.kind;
        asked.userGesture = later.tapped;
        asked.type = later.tapped ? Type::LinkClicked : Type::Other;
        asked.originURL = adURL;
        // Evaluating "later()" on the fake engine makes it issue the navigation asked. Only a
        // tapped row has a gesture and the LinkClicked type.
        scope.engine->setScriptNavigation("later()", asked);
        // Touched again just before, so the row's kind and gesture alone decide the outcome.
        through.view->setTouched(true);
        through.opener->calls.clear();
        through.view->evaluateJavaScriptWithoutWaiting("later()");
        FakeWebScope::pass(0.02);
        EXPECT_EQ(through.opener->calls, later.opened) << later.what;
    }
}

// Every navigation is announced with "didReceiveWebAction", except a bare host that the page loads
// itself (type Other). A LinkClicked to the same host is announced. Script messages from an ad
// page (loadAdURL, loadSdkConstants, touch) do nothing beyond the announcement.
TEST(AdActions, EachNavigationIsAnnouncedAndUnknownNamesCountOnlyFromTheScriptPage)
{
    BannerTestHome home;
    FakeWebScope scope;
    AdPage page;
    LogCapture log;
    struct Case {
        std::string url;
        Type type;
        Events posted;
    };
    const Case cases[] = {
        // An ad page's script messages are dropped: only the announcement is posted.
        { "bxmsg://x/loadAdURL?request_id=1&url=http%3A%2F%2Fforged.test%2F", Type::Other, { "didReceiveWebAction" } },
        { "bxmsg://x/loadSdkConstants?as_domains=forged.test", Type::Other, { "didReceiveWebAction" } },
        { "bxmsg://x/touch?tx=1&ty=2&td=3", Type::Other, { "didReceiveWebAction" } },
        // A page of its own path is announced; a bare host loaded by the page itself is not.
        { "http://ads.test/landing", Type::Other, { "didReceiveWebAction" } },
        { "http://ads.test/", Type::Other, {} },
        { "http://ads.test/", Type::LinkClicked, { "didReceiveWebAction" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.ask(c.url, c.type, false, false).posted, c.posted) << c.url;
    // loadSdkConstants from the ad page must not have written as_domains into the standard user
    // defaults.
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->objectForKey("as_domains").isNull(), true) << "an ad page set no constant";
    // The dropped loadAdURL must still appear in the log as an unknown action.
    bool logged = false;
    for (const auto& line : log.messages())
        logged = logged || line.find("unknown action loadAdURL") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Runs through an ad engine, with the opener linked back to it, so the delegate can read the
// engine's MRAID flag and state.
TEST(AdActions, LinksInsideThePageAndMraidLinks)
{
    FakeWebScope scope;
    auto engine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
    auto opener = std::make_shared<RecordingOpener>();
    auto delegate = engine->webViewDelegate();
    delegate->setOpener(opener);
    opener->setAdController(engine);
    auto view = engine->webView();
    scope.engine->page("http://ads.test/ad").title = "ad";
    view->loadRequest(requestFor("http://ads.test/ad"));
    FakeWebScope::pass(0.2);

    EXPECT_FALSE(delegate->webView_shouldStartLoadWithRequest_navigationInfo(*view, requestFor("http://ads.test/ad#more"), navigation(Type::LinkClicked, true)))
        << "a jump inside the page does not load";
    engine->setIsMRAID(true);
    // State 6 is the state the engine reaches once its page has loaded (see the transition table
    // in the engine tests). The pass below lets that change settle.
    engine->changeState(6);
    FakeWebScope::pass(0.2);
    view->setTouched(true);
    EXPECT_FALSE(delegate->webView_shouldStartLoadWithRequest_navigationInfo(*view, requestFor("http://land.test/"), navigation(Type::LinkClicked, true)));
    // The record gives the kind of call, the URL and a trailing 1.
    EXPECT_EQ(opener->calls, (Events { "browser http://land.test/ 1" })) << "an MRAID ad's link opens the browser, any orientation";
    opener->calls.clear();
    EXPECT_FALSE(delegate->webView_shouldStartLoadWithRequest_navigationInfo(*view, requestFor("http://land.test/"), navigation(Type::LinkClicked, false)));
    EXPECT_TRUE(opener->calls.empty()) << "not without the tap";
}

// isClick is true only in state 6, after 0.2 s of showing (0.1 s is too soon), for LinkClicked,
// Other or FormSubmitted navigations, and only in a touched view. Reload, BackForward, states 5
// and 7, or no touch each give false.
TEST(AdActions, TheClickRule)
{
    FakeWebScope scope;
    auto engine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
    engine->setAdType_andReloadRequest(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner), false);
    auto delegate = engine->webViewDelegate();
    struct Case {
        int state;
        double secondsShown;
        Type type;
        bool touched;
        bool click;
    };
    const Case cases[] = {
        { 6, 0.2, Type::LinkClicked, true, true },
        { 6, 0.2, Type::Other, true, true },
        { 6, 0.2, Type::FormSubmitted, true, true },
        { 6, 0.1, Type::LinkClicked, true, false },
        { 6, 0.2, Type::Reload, true, false },
        { 6, 0.2, Type::BackForward, true, false },
        { 6, 0.2, Type::LinkClicked, false, false },
        { 5, 0.2, Type::LinkClicked, true, false },
        { 7, 0.2, Type::LinkClicked, true, false },
    };
    for (const Case& c : cases) {
        // Going to state 0 and back to 6 starts the shown time again. As the end of this test
        // checks, it also clears the touch, so touched is set only after this.
        engine->changeState(0);
        engine->changeState(6);
        FakeWebScope::pass(c.secondsShown);
        // The state change comes after the wait, so rows 5 and 7 test the state with the shown
        // time already elapsed.
        engine->changeState(c.state);
        engine->webView()->setTouched(c.touched);
        EXPECT_EQ(delegate->isClick(c.type), c.click) << c.state << " " << c.secondsShown << " " << int(c.type) << " " << c.touched;
    }
    engine->changeState(0);
    engine->webView()->setTouched(true);
    engine->changeState(6);
    EXPECT_FALSE(engine->webView()->touched()) << "showing an ad forgets earlier touches";
}

// Each row restarts the ad, waits, then touches the view. A click with a gesture opens the browser
// and keeps the page (loads false). Before 0.2 s there is no click, so an http link loads as a
// plain navigation, and tel opens nothing.
TEST(AdActions, AClickOpensTheBrowserOnlyWithTheTapAndThePageStays)
{
    FakeWebScope scope;
    auto engine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
    engine->setAdType_andReloadRequest(BRXAdType::bannerAdTypeForSize(kBRXAdSizeBanner), false);
    auto opener = std::make_shared<RecordingOpener>();
    engine->webViewDelegate()->setOpener(opener);
    opener->setAdController(engine);
    auto& delegate = *engine->webViewDelegate();
    auto& view = *engine->webView();
    struct Case {
        double secondsShown;
        std::string url;
        Type type;
        bool gesture;
        bool loads;
        Events opened;
    };
    const Case cases[] = {
        { 0.2, "http://land.test/", Type::LinkClicked, true, false, { "browser http://land.test/ 1" } },
        { 0.2, "http://land.test/", Type::Other, false, false, {} },
        { 0.1, "http://land.test/", Type::LinkClicked, true, true, {} }, // no click yet: the grammar decides
        { 0.2, "http://land.test/", Type::Reload, true, true, {} },
        { 0.2, "tel:123", Type::LinkClicked, true, false, { "app tel:123" } },
        { 0.2, "tel:123", Type::Other, false, false, {} },
        { 0.1, "tel:123", Type::LinkClicked, true, false, {} }, // too early: not a click, so no way out
        { 0.2, "bxmsg://x/open?a=browser&u=http%3A%2F%2Fl.test%2F", Type::LinkClicked, true, false, { "open open" } },
    };
    for (const Case& c : cases) {
        engine->changeState(0);
        engine->changeState(6);
        FakeWebScope::pass(c.secondsShown);
        view.setTouched(true);
        opener->calls.clear();
        EXPECT_EQ(delegate.webView_shouldStartLoadWithRequest_navigationInfo(view, requestFor(c.url), navigation(c.type, c.gesture)), c.loads)
            << c.url << " " << c.secondsShown;
        EXPECT_EQ(opener->calls, c.opened) << c.url << " " << c.secondsShown << " " << c.gesture;
    }
}

// Log text from a page is escaped and bounded. A newline becomes \n and the escape byte becomes
// \x1b. consoleText keeps 1,000 characters: 3,000 plain characters give 1,000, and 1,200 control
// bytes give 1,000 four-character escapes, 4,000 in all.
TEST(AdActions, PageRequestsAreBoundedAndEscaped)
{
    FakeWebScope scope;
    AdPage page;
    LogCapture log;
    page.ask("bxmsg://x/log?string=" + std::string("a%0Ab%1Bc"), Type::Other, false, false);
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back(), "a\\nb\\x1bc");
    EXPECT_EQ(BRXWebViewDelegate::consoleText(std::string(3000, 'x')).size(), 1000u);
    EXPECT_EQ(BRXWebViewDelegate::consoleText(std::string(1200, '\x01')).size(), 4000u) << "1,000 characters, each escaped";

    std::string urls;
    for (int i = 0; i < 80; ++i)
        urls += (i ? "%2C" : "") + std::string("app") + std::to_string(i) + "%3A%2F%2F";
    page.ask("bxmsg://x/canOpenURLs?urls=" + urls, Type::Other, false, false);
    ASSERT_FALSE(scope.engine->evaluatedScripts().empty());
    const std::string& answer = scope.engine->evaluatedScripts().back();
    // rfind with position 0 matches only at the start, so this checks that the evaluated answer
    // begins with the openableURLs message.
    EXPECT_EQ(answer.rfind("BRXS_ReceiveMessage(\"openableURLs\"", 0), 0u) << answer;
    EXPECT_NE(answer.find("app49://"), std::string::npos);
    EXPECT_EQ(answer.find("app50://"), std::string::npos) << "at most 50 URLs are asked about";

    // Malformed action URLs change nothing and load nothing.
    for (const char* url : { "bxmsg://", "bxmsg:///", "bxmsg://x/?=&&=", "bxmsg://x/touch?tx=zz&ty=&td=9999999999999", "banrix://", "bxmsg://x/click",
             "bxmsg://x/canOpenURLs", "bxmsg://x/appEvent?info=1" })
        EXPECT_FALSE(page.ask(url, Type::LinkClicked, true, true).loads) << url;
}

// The view is made with page dialogs off. A confirm dialog the page raises is seen once by the
// engine and not accepted.
TEST(AdActions, PagesMayPutNoDialogOverTheApp)
{
    FakeWebScope scope;
    auto view = BRXWebView::initWithFrame({ 0, 0, 320, 50 });
    EXPECT_FALSE(view->allowsPageDialogs());
    scope.engine->page("http://ads.test/ad").dialogs.push_back(pf::WebPageDialog { pf::WebPageDialog::Kind::Confirm, "Win a prize?", "" });
    view->loadRequest(requestFor("http://ads.test/ad"));
    FakeWebScope::pass(0.5);
    ASSERT_EQ(scope.engine->dialogs().size(), 1u);
    EXPECT_FALSE(scope.engine->dialogs()[0].accepted);
}

} // namespace
