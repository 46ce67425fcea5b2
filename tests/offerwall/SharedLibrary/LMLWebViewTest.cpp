/*
 * Drives LMLWebView through WebViewFixture's fake engine and headless host on a virtual clock.
 * Each test loads pages, sends bridge URLs with call or follows and taps links, advances the host
 * clock, and then checks the delegate's log, the engine's recorded loads, the URL opener, and the
 * frames and icons of toolbar, page and round button. RecordingDelegate logs the delegate
 * callbacks and vetoes listed URLs. LMLWebViewChrome wraps opening, following, tapping and
 * pressing so that each step leaves time on the clock for loads to run. Tests that change the
 * shared device idiom or status-bar orientation set them back to phone and portrait at their end.
 */
#include "WebViewFixture.h"

#include "platform/net/URLConnection.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/URLSchemeRegistry.h"

#include <map>

using namespace tk::test;

namespace {

// Records what the browser tells its delegate, and vetoes the URLs it is given.
class RecordingDelegate : public LMLWebViewDelegate {
public:
    // Logs every load the browser asks about as "should <url>" and allows it unless its absolute
    // string is in vetoed; the navigation type is ignored.
    bool lmWebView_shouldStartLoadWithRequest_navigationType(LMLWebView&, const pf::URLRequest& request, int) override
    {
        std::string url = request.url().absoluteString();
        log.push_back("should " + url);
        return std::find(vetoed.begin(), vetoed.end(), url) == vetoed.end();
    }
    void lmWebViewDidStartLoad(LMLWebView&) override { log.push_back("start"); }
    void lmWebViewDidFinishLoad(LMLWebView&) override { log.push_back("finish"); }
    // Failures are logged by numeric code only, so cases compare plain strings.
    void lmWebView_didFailLoadWithError(LMLWebView&, const pf::Error& error) override { log.push_back("fail " + std::to_string(error.code)); }
    // Entries in call order; tests clear it right before the step they check.
    std::vector<std::string> log;
    // Matched against the request URL's absoluteString, so entries must be written in that form.
    std::vector<std::string> vetoed;
};

class LMLWebViewChrome : public WebViewFixture {
protected:
    // Registers kKit as a kit origin before each test, since the pages below that make bridge
    // calls are kKit pages.
    void SetUp() override
    {
        WebViewFixture::SetUp();
        LMLWebView::addKitOrigin(kKit);
        // A fresh delegate per test; openWatched and some tests attach it, while other views run
        // without one.
        delegate = std::make_shared<RecordingDelegate>();
    }
    // The delegate is set before loadRequest so that the very first load's "should" entry is
    // logged too.
    std::shared_ptr<LMLWebView> openWatched(const std::string& url, pf::Rect frame = { 0, 0, 320, 480 })
    {
        auto browser = LMLWebView::initWithFrame(frame);
        browser->setDelegate(delegate);
        browser->loadRequest(pf::URLRequest(*pf::URL::URLWithString(url)));
        // Half a second on the virtual clock lets the load start and finish.
        host->advance(0.5);
        return browser;
    }
    // The page follows a link by itself (a script's navigation).
    void follow(const std::string& url)
    {
        // call hands the URL to the view as the page's own navigation: bridge URLs are answered,
        // and any other URL goes through the load policy.
        call(*view, url);
        host->advance(0.5);
    }
    // The player taps a link of the page.
    void tapLink(const std::string& url)
    {
        // The fake page's tap target, keyed by the shown URL, makes the tap at (160, 200) a
        // LinkClicked navigation, which is the player's own and is what brings the home image
        // back.
        engine->page(view->request()->url().absoluteString()).tapTarget = pf::FakeWebEngine::Navigation { .url = url, .type = pf::WebViewNavigationType::LinkClicked };
        view->webView()->tapPageAtPoint({ 160, 200 });
        host->advance(0.5);
    }
    void pressRoundButton(double seconds = 0.5)
    {
        // The round button is blackButton; tests that expect it to close pass one second so the
        // hide finishes.
        view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        host->advance(seconds);
    }
    // Names each toolbar item by its kind so whole layouts compare as string vectors: a fixed
    // space with its width cut to an int, "flex", the custom-view title as "title", a system item
    // by its numeric value, image buttons as "image", and any other item by its title.
    static std::vector<std::string> itemNames(const pf::Toolbar& toolbar)
    {
        std::vector<std::string> names;
        for (const auto& item : toolbar.items()) {
            // The first kind that matches names the item, so space kinds are checked before views,
            // system items and images.
            if (item->isFixedSpace())
                names.push_back("fixed " + std::to_string(int(item->width())));
            else if (item->isFlexibleSpace())
                names.push_back("flex");
            else if (item->customView())
                names.push_back("title");
            else if (item->systemItem())
                names.push_back("system " + std::to_string(int(*item->systemItem())));
            else if (item->image())
                names.push_back("image");
            else
                names.push_back(item->title());
        }
        return names;
    }

    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(LMLWebViewChrome, ThePolicyOpensStoreAndAppLinksOutsideRunsCallsAndLoadsTheRest)
{
    // Registered schemes count as openable by another app; mailto stays unregistered and so
    // reaches the delegate.
    pf::URLSchemeRegistry::registerScheme("itms-apps", "org.example.store");
    pf::URLSchemeRegistry::registerScheme("tel", "org.example.phone");
    view = openWatched(std::string(kKit) + "/page.html");
    struct Case {
        std::string url;
        std::vector<std::string> log;  // the delegate's, from the link on
        std::vector<std::string> opened;
        bool recorded;
    };
    // The store and tel links open outside without a delegate query, the bridge URL is answered
    // without one, mailto is asked about and then fails, and the https page loads normally.
    const Case cases[] = {
        // The store link's finish report comes before it opens outside; nothing loads.
        { "itms-apps://store.example/app/id1", { "finish" }, { "itms-apps://store.example/app/id1" }, false },
        { "tel:123", {}, { "tel:123" }, false },
        { "mailto:a@example.org", { "should mailto:a@example.org", "fail -1002" }, {}, true },
        { "lumo://info/protocol?callback=cb", {}, {}, false },
        { "https://127.0.0.1:8002/x.html", { "should https://127.0.0.1:8002/x.html", "start", "finish" }, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        delegate->log.clear();
        host->urlOpener().clear();
        // The recents count before the step; a full list of five no longer grows, so the check
        // below also accepts a list that was full.
        size_t recents = view->recentRequests().size();
        follow(c.url);
        EXPECT_EQ(delegate->log, c.log);
        std::vector<std::string> opened;
        for (const auto& opening : host->urlOpener().openings())
            opened.push_back(opening.url);
        EXPECT_EQ(opened, c.opened);
        // A recorded URL makes the list grow, or, when the list was already at five, is checked by
        // the last entry below.
        EXPECT_EQ(view->recentRequests().size() > recents || recents == 5, c.recorded);
        if (c.recorded)
            EXPECT_EQ(view->recentRequests().back(), c.url);
        else
            EXPECT_NE(view->recentRequests().back(), c.url);
    }
    // A bridge URL is never loaded, whatever the delegate says and whoever could open it.
    pf::URLSchemeRegistry::registerScheme("lumo", "org.example.lumo");
    host->urlOpener().clear();
    delegate->log.clear();
    // A bridge URL from the page's script and one given to loadRequest: both must be answered or
    // dropped, never opened or offered to the delegate.
    follow("lumo://browser/recents?callback=r");
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString("lumo://info/protocol")));
    host->advance(0.5);
    EXPECT_TRUE(host->urlOpener().openings().empty());
    EXPECT_TRUE(delegate->log.empty());
    // Every load the engine has recorded so far is checked, not only the two above.
    for (const auto& load : engine->loads())
        EXPECT_NE(load.rfind("lumo:", 0), 0u) << load;
}

TEST_F(LMLWebViewChrome, TheDelegateMayVetoALoadAndRecentsKeepTheLastFive)
{
    view = openWatched(std::string(kKit) + "/0.html");
    // The vetoed page is asked about and refused, so 0.html stays shown and is not recorded.
    delegate->vetoed = { std::string(kKit) + "/vetoed.html" };
    follow(std::string(kKit) + "/vetoed.html");
    EXPECT_EQ(view->request()->url().absoluteString(), std::string(kKit) + "/0.html");
    // Seven recorded pages, 0 to 6, leave the last five, 2 to 6.
    for (int i = 1; i <= 6; ++i)
        follow(std::string(kKit) + "/" + std::to_string(i) + ".html");
    EXPECT_EQ(view->recentRequests(), (std::vector<std::string> { std::string(kKit) + "/2.html", std::string(kKit) + "/3.html",
                                                                  std::string(kKit) + "/4.html", std::string(kKit) + "/5.html",
                                                                  std::string(kKit) + "/6.html" }));
    // browser/recents answers at once with one reply script.
    EXPECT_EQ(call(*view, "lumo://browser/recents?callback=r").size(), 1u);
}

TEST_F(LMLWebViewChrome, TheHomeButtonReloadsTheHomePageThenClosesUntilTheNextLink)
{
    view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
    // Before any load the round button shows the close image.
    EXPECT_FALSE(view->isHomeIcon()) << "the close image until a load";
    view->showInView_animated(window, false);
    view->setToolbar(true);
    view->layoutSubviews();
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(std::string(kKit) + "/home.html")));
    host->advance(0.5);
    EXPECT_TRUE(view->isHomeIcon());
    tapLink(std::string(kKit) + "/other.html");
    // The player's link tap keeps the home image.
    EXPECT_TRUE(view->isHomeIcon());
    // The press reloads home.html and turns the button to the close image.
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    host->advance(0.5);
    EXPECT_EQ(view->request()->url().absoluteString(), std::string(kKit) + "/home.html");
    EXPECT_FALSE(view->isHomeIcon()) << "the home page's own load keeps the close image";
    tapLink(std::string(kKit) + "/again.html");
    EXPECT_TRUE(view->isHomeIcon()) << "the player's link brings the home image back";
    // browser/home loads the home page without touching the button.
    call(*view, "lumo://browser/home");
    host->advance(0.5);
    EXPECT_EQ(view->request()->url().absoluteString(), std::string(kKit) + "/home.html");
    // So this press still goes home and shows the close image, and only the next press closes.
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    host->advance(0.5);
    EXPECT_FALSE(view->isHomeIcon());
    EXPECT_TRUE(view->isShowing());
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    host->advance(1);
    EXPECT_FALSE(view->isShowing()) << "the close image closes";
}

// The home image turns to the close image only once the home page's load has started. A tap whose
// home page never starts (the delegate refuses it, the engine cannot show it) leaves the home
// image: the next load of another page shows it still, and the next tap goes home again instead of
// closing the dialog. With no home page to go to (an empty request, a page given as HTML) the
// button shows the close image and closes, so that a dialog without its toolbar can always go.
TEST_F(LMLWebViewChrome, TheRoundButtonClosesOnlyAfterTheHomePageStarted)
{
    // A tap's home request is asked about once, and the home image turns to close only once that
    // load starts.
    const std::string other = std::string(kKit) + "/other.html", next = std::string(kKit) + "/next.html";
    struct Case {
        const char* what;
        std::optional<std::string> home; // the request loaded first; none: HTML is
        bool refused;                    // the delegate refuses the home page after its first load
        bool hasHome;                    // a tap asks for the home page; else it closes at once
    };
    // A vetoed page, a URL the engine cannot show, an empty URL string, and an HTML string given
    // with a base URL.
    const Case cases[] = {
        { "the delegate refuses the home page", std::string(kKit) + "/home.html", true, true },
        { "the engine cannot show the home page", std::string("nowhere:home"), false, true },
        { "an empty home request", std::string(), false, false },
        { "no home request", std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
        view->setDelegate(delegate);
        view->showInView_animated(window, false);
        view->setToolbar(true);
        if (c.home) {
            auto home = pf::URL::URLWithString(*c.home);
            ASSERT_TRUE(home);
            view->loadRequest(pf::URLRequest(*home));
        } else {
            // loadHTMLString_baseURL gives no home request to go back to, even with a base URL.
            view->loadHTMLString_baseURL("<p>wall</p>", pf::URL::URLWithString(std::string(kKit) + "/wall.html"));
        }
        host->advance(0.5);
        follow(other);
        // After a load of another page the home image shows only when there is a home request.
        ASSERT_EQ(view->isHomeIcon(), c.hasHome);
        // The veto is set only after home's first load, which went through.
        if (c.refused)
            delegate->vetoed = { *c.home };
        // Exactly one "should <home>" entry since the log was cleared means the press asked for
        // home once.
        auto asksForHome = [&] { return c.home && std::count(delegate->log.begin(), delegate->log.end(), "should " + *c.home) == 1; };

        delegate->log.clear();
        view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        host->advance(1);
        EXPECT_EQ(asksForHome(), c.hasHome);
        if (!c.hasHome) {
            EXPECT_FALSE(view->isShowing()) << "with no home page the round button closes";
            continue;
        }
        // The refused or unshowable home page leaves the view on the other page.
        EXPECT_EQ(view->request()->url().absoluteString(), other) << "the home page did not start";
        EXPECT_TRUE(view->isHomeIcon()) << "the home image stays";
        follow(next);
        EXPECT_TRUE(view->isHomeIcon()) << "another page's load shows the home image";

        delegate->log.clear();
        view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        host->advance(1);
        EXPECT_TRUE(view->isShowing()) << "the tap went home instead of closing";
        EXPECT_TRUE(asksForHome());
        // Hidden, with vetoes cleared, before the next case builds a new view around the same
        // delegate.
        view->hideWithAnimation(0);
        delegate->vetoed.clear();
    }
}

// A home page with frames (the offer wall's): its frames navigate after each of its loads. Only
// the main frame's loads change the button, so after the home button's load it shows the close
// image and the next tap closes, without loading the page again.
TEST_F(LMLWebViewChrome, TheHomePagesFramesLeaveTheCloseImageSoTheSecondTapCloses)
{
    const std::string home = std::string(kKit) + "/framed.html";
    // After each load of home, two subframe navigations follow: one from a foreign origin and one
    // a LinkClicked from a kit page.
    engine->page(home).navigations = {
        { .url = std::string(kForeign) + "/frame.html", .mainFrame = false, .originURL = home },
        { .url = std::string(kKit) + "/inner.html", .type = pf::WebViewNavigationType::LinkClicked, .mainFrame = false,
          .originURL = home },
    };
    view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
    view->showInView_animated(window, false);
    view->setToolbar(true);
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(home)));
    host->advance(0.5);
    // One load of home gives two frame loads.
    ASSERT_EQ(engine->frameLoads().size(), 2u);
    EXPECT_TRUE(view->isHomeIcon());
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    host->advance(0.5);
    // The press's reload of home gives two more.
    ASSERT_EQ(engine->frameLoads().size(), 4u) << "the home page's frames navigated again";
    // Even the subframe's LinkClicked navigation leaves the close image.
    EXPECT_FALSE(view->isHomeIcon()) << "frame navigations leave the close image";
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    host->advance(1);
    EXPECT_FALSE(view->isShowing()) << "the second tap closes";
    // Only two main-frame loads: the first and the press's; the second press closes without
    // loading.
    EXPECT_EQ(engine->loads(), (std::vector<std::string> { home, home }));
}

// Once the round button has been pressed, only the player's own navigation in the page brings the
// home image back: loads the page starts by itself never do. A home page that sends the player on
// by script after each load, or that navigates itself every 30 ms, leaves the close image after the
// first tap, and the second tap closes. A player who taps links gets "home" first, then "close".
TEST_F(LMLWebViewChrome, OnlyThePlayersLinksBringTheHomeImageBack)
{
    const std::string home = std::string(kKit) + "/home.html", landing = std::string(kKit) + "/landing.html";
    const std::string loopA = std::string(kKit) + "/loop-a.html", loopB = std::string(kKit) + "/loop-b.html";
    using Navigation = pf::FakeWebEngine::Navigation;
    struct Case {
        const char* what;
        std::string home;
        bool playerTapsALink; // before each press of the button
    };
    const Case cases[] = {
        { "a home page that sends the player on by script", home, false },
        { "a page that navigates itself every 30 ms", loopA, false },
        { "the player's link taps", std::string(kKit) + "/quiet.html", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case: home sends the player to landing 0.1 s after loading, and
        // loop-a and loop-b send to each other every 30 ms.
        engine->page(home).loadSeconds = 0.1;
        engine->page(home).navigations = { Navigation { .url = landing } };
        for (const auto& [from, to] : { std::pair { loopA, loopB }, std::pair { loopB, loopA } }) {
            engine->page(from).loadSeconds = 0.03;
            engine->page(from).navigations = { Navigation { .url = to } };
        }
        view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
        view->showInView_animated(window, false);
        view->setToolbar(true);
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(c.home)));
        host->advance(0.5);
        EXPECT_TRUE(view->isHomeIcon());
        if (c.playerTapsALink) {
            tapLink(std::string(kKit) + "/other.html");
            EXPECT_TRUE(view->isHomeIcon());
        }
        // Index of the first load after the press, which must be the case's home page.
        size_t loads = engine->loads().size();
        pressRoundButton();
        EXPECT_EQ(engine->loads()[loads], c.home) << "the first tap goes home";
        if (c.playerTapsALink) {
            EXPECT_FALSE(view->isHomeIcon());
            tapLink(std::string(kKit) + "/again.html");
            EXPECT_TRUE(view->isHomeIcon()) << "the player's link";
            pressRoundButton();
            EXPECT_EQ(view->request()->url().absoluteString(), c.home);
        } else {
            // The script navigation after the press shows up as at least one more load.
            EXPECT_GT(engine->loads().size(), loads + 1) << "the page moved on by itself";
        }
        // Loads the page started by itself after the press have not brought the home image back.
        EXPECT_FALSE(view->isHomeIcon());
        pressRoundButton(1);
        EXPECT_FALSE(view->isShowing()) << "the second tap closes";
    }
}

// A page that holds its web process (a script that never ends, a request whose answer never
// comes) lets no load start and answers no script. The round button's home page then never
// starts: a second after the press the button shows the close image all the same, and the next
// press closes the browser. Nothing the browser does around its page's loads (the pad's title, the
// buttons) waits on the page: the main thread stays free while the page holds its process.
TEST_F(LMLWebViewChrome, OverAHeldProcessTheRoundButtonClosesByTheNextPress)
{
    const std::string home = std::string(kKit) + "/home.html", other = std::string(kKit) + "/other.html";
    // home moves on to other by itself, so the view shows other after the first load.
    engine->page(home).title = "Home";
    engine->page(home).navigations = { pf::FakeWebEngine::Navigation { .url = other } };
    // broken.html fails to load, and the home image still shows after that failed load.
    engine->page(std::string(kKit) + "/broken.html").failure = pf::Error::make(pf::kURLErrorDomain, pf::URLErrorCode::CannotConnectToHost, "refused");
    for (auto idiom : { pf::UserInterfaceIdiom::Phone, pf::UserInterfaceIdiom::Pad }) {
        SCOPED_TRACE(idiom == pf::UserInterfaceIdiom::Pad ? "pad" : "phone");
        pf::Device::currentDevice().setUserInterfaceIdiom(idiom);
        view = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
        view->setDelegate(delegate);
        view->showInView_animated(window, false);
        view->setToolbar(true);
        // Count of script evaluations the browser waited on; it must not change during the held
        // process.
        const size_t waited = engine->waitedEvaluations();
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(home)));
        host->advance(0.5);
        ASSERT_EQ(view->request()->url().absoluteString(), other) << "the home page moved on by itself";
        follow(std::string(kKit) + "/broken.html");
        EXPECT_TRUE(view->isHomeIcon());

        // From here no load starts and no script is answered.
        engine->holdWebProcess();
        delegate->log.clear();
        pressRoundButton();
        EXPECT_TRUE(view->isHomeIcon()) << "the home page may still start";
        // pressRoundButton already advanced 0.5 s, so this lands one frame past kHomeStartWait
        // counted from the press.
        host->advance(LMLWebView::kHomeStartWait - 0.5 + pf::HeadlessHost::kFrameInterval);
        EXPECT_FALSE(view->isHomeIcon()) << "a second after the press: the close image";
        // Home's load never started, so the delegate was not even asked about it.
        EXPECT_TRUE(delegate->log.empty()) << "the home page's load never started";
        pressRoundButton(1);
        EXPECT_FALSE(view->isShowing()) << "the next press closes";
        EXPECT_EQ(engine->waitedEvaluations(), waited) << "the browser waited on its page";
        // Ending the held process later must not bring the closed browser back.
        engine->endWebProcess();
        host->advance(1);
        EXPECT_FALSE(view->isShowing());
    }
    // The device is shared across tests, so the idiom goes back to phone.
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
}

TEST_F(LMLWebViewChrome, BarsSitAtTheBottomOnPhonesAndAtTheTopOnPadsAndTheButtonShowsOnlyWithoutThem)
{
    struct Case {
        pf::UserInterfaceIdiom idiom;
        pf::InterfaceOrientation orientation;
        pf::Rect frame;
        pf::Rect toolbar;
        pf::Rect page;
    };
    // Phones put a 44-point toolbar at the bottom in portrait and a 33-point one in landscape;
    // pads put a 44-point toolbar at the top. The page takes the rest: 480 - 44 = 436, and 1024 -
    // 44 = 980 starting at y 44.
    const Case cases[] = {
        { pf::UserInterfaceIdiom::Phone, pf::InterfaceOrientation::Portrait, { 0, 0, 320, 480 }, { 0, 436, 320, 44 }, { 0, 0, 320, 436 } },
        { pf::UserInterfaceIdiom::Phone, pf::InterfaceOrientation::LandscapeLeft, { 0, 0, 480, 320 }, { 0, 287, 480, 33 }, { 0, 0, 480, 287 } },
        { pf::UserInterfaceIdiom::Pad, pf::InterfaceOrientation::Portrait, { 0, 0, 768, 1024 }, { 0, 0, 768, 44 }, { 0, 44, 768, 980 } },
        { pf::UserInterfaceIdiom::Pad, pf::InterfaceOrientation::LandscapeRight, { 0, 0, 1024, 768 }, { 0, 0, 1024, 44 }, { 0, 44, 1024, 724 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.idiom)) + " " + std::to_string(int(c.orientation)));
        pf::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        app->setStatusBarOrientation_animated(c.orientation, false);
        view = LMLWebView::initWithFrame(c.frame);
        view->layoutSubviews();
        EXPECT_EQ(view->toolbar()->frame(), c.toolbar);
        EXPECT_EQ(view->webView()->frame(), c.page);
        EXPECT_TRUE(view->blackButton()->isHidden());
        bool pad = c.idiom == pf::UserInterfaceIdiom::Pad;
        // The pad's order puts 关闭 first at the left and the title in the middle; the phone's puts
        // 关闭 last at the right and has no title item.
        EXPECT_EQ(itemNames(*view->toolbar()),
                  pad ? (std::vector<std::string> { "fixed -5", "关闭", "fixed 15", "image", "fixed 24", "image", "flex", "title", "flex",
                                                    "system 13", "fixed 15", "system 9", "fixed 24" })
                      : (std::vector<std::string> { "fixed 5", "image", "flex", "image", "flex", "system 13", "flex", "system 9", "flex",
                                                    "关闭", "fixed -5" }));
        // Default bar style on pads, black on phones.
        EXPECT_EQ(view->toolbar()->barStyle(), pad ? pf::BarStyle::Default : pf::BarStyle::Black);
        // setToolbar's argument hides the toolbar, so the page then fills the whole frame and the
        // round button shows.
        view->setToolbar(true);
        view->layoutSubviews();
        EXPECT_EQ(view->webView()->frame(), c.frame) << "the page fills the dialog";
        EXPECT_FALSE(view->blackButton()->isHidden());
        // 30 by 30, five points in from the left and five above the bottom: for a 480-high frame,
        // y = 480 - 35 = 445.
        EXPECT_EQ(view->blackButton()->frame(), (pf::Rect { 5, c.frame.height() - 35, 30, 30 }));
    }
    app->setStatusBarOrientation_animated(pf::InterfaceOrientation::Portrait, false);
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
}

// While a text field of the page has the focus, the dialog lays itself out above the keyboard: the
// toolbar (or, hidden, the round button) right over it, the page and the prompt above; so a tap at
// 关闭 or at the round button goes home or closes. When the keyboard goes down, everything is back
// where it was. On both screens, with the toolbar shown and hidden.
TEST_F(LMLWebViewChrome, TheWaysOutStayAboveTheKeyboard)
{
    const std::string home = std::string(kKit) + "/form.html";
    // A text field over the page's top 100 points: a tap at (160, 50) focuses it and raises the
    // keyboard, and a tap at (160, 150) falls outside it.
    engine->page(home).textFields = { { 0, 0, 320, 100 } };
    engine->page(home).loadSeconds = 0.2;
    auto& keyboard = app->keyboard();
    struct Case {
        double height;
        bool toolbarHidden;
    };
    // Two screen heights, each with the toolbar shown and hidden.
    for (const Case c : { Case { 480, false }, Case { 480, true }, Case { 568, false }, Case { 568, true } }) {
        SCOPED_TRACE(std::to_string(int(c.height)) + (c.toolbarHidden ? " without toolbar" : " with toolbar"));
        tk::test::ScreenHeight screen(c.height);
        // Another window is made key for the case; it is hidden at the end of the case, and the
        // fixture's window is made key again after all cases.
        auto front = std::make_shared<pf::Window>();
        front->makeKeyAndVisible();
        view = LMLWebView::init();
        view->setToolbar(c.toolbarHidden);
        view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(home)));
        view->showWithAnimation(0);
        host->advance(0.5);
        view->showPrompt_duration("提示", 60);
        host->advance(0.5);
        // Frames as text, on the screen or in the dialog.
        auto onScreen = [](const pf::View& v) { return v.convertRect_toView(v.bounds(), nullptr); };
        auto frames = [&] {
            return pf::stringFromRect(view->toolbar()->frame()) + " " + pf::stringFromRect(view->webView()->frame()) + " "
                + pf::stringFromRect(view->blackButton()->frame()) + " " + pf::stringFromRect(view->promptView()->frame());
        };
        // Frames before the keyboard first rises, to compare with once it goes down.
        const std::string before = frames();
        auto finger = [&](const pf::View& v, pf::Point at) { host->tapAtPoint(pf::HeadlessHost::screenPoint(v, at)); };
        // The round button, or 关闭's view.
        auto tapWayOut = [&] {
            // The way out is the round button without the toolbar, and 关闭's view with it.
            std::shared_ptr<pf::View> wayOut = c.toolbarHidden ? std::static_pointer_cast<pf::View>(view->blackButton()) : view->closeItem()->view();
            ASSERT_TRUE(wayOut);
            finger(*wayOut, { wayOut->bounds().midX(), wayOut->bounds().midY() });
        };
        auto keyboardUp = [&] {
            finger(*view->webView(), { 160, 50 });
            host->advance(pf::Keyboard::kAnimationDuration + 0.05);
            return keyboard.isVisible();
        };

        ASSERT_TRUE(keyboardUp());
        const pf::Rect keys = keyboard.shownFrame();
        const pf::Rect bar = c.toolbarHidden ? onScreen(*view->blackButton()) : onScreen(*view->toolbar());
        // The round button keeps its five-point gap above the keyboard, as it does above the
        // dialog's bottom; the toolbar sits right on the keyboard.
        EXPECT_EQ(bar.maxY(), keys.minY() - (c.toolbarHidden ? 5 : 0)) << "right over the keyboard";
        // Without the toolbar the page reaches the keyboard and the button lies over it; with the
        // toolbar the page ends where the toolbar begins.
        EXPECT_EQ(onScreen(*view->webView()).maxY(), c.toolbarHidden ? keys.minY() : bar.minY());
        EXPECT_LE(onScreen(*view->promptView()).maxY(), keys.minY());

        finger(*view->webView(), { 160, 150 });
        host->advance(pf::Keyboard::kAnimationDuration + 0.05);
        ASSERT_FALSE(keyboard.isVisible());
        EXPECT_EQ(frames(), before);

        // Only the round button goes home first; it still shows the home image because the page
        // was reached by loadRequest and no press has happened yet.
        if (c.toolbarHidden) {
            ASSERT_TRUE(keyboardUp());
            EXPECT_TRUE(view->isHomeIcon());
            tapWayOut();
            host->advance(0.5);
            EXPECT_EQ(engine->loads().back(), home) << "the home page again";
            EXPECT_FALSE(view->isHomeIcon());
        }
        ASSERT_TRUE(keyboardUp());
        tapWayOut();
        host->advance(1);
        EXPECT_FALSE(view->isShowing()) << "closed over the keyboard";
        EXPECT_FALSE(keyboard.isVisible());
        // Released before the front window hides, so the next case starts with no view.
        view.reset();
        front->setHidden(true);
    }
    window->makeKeyAndVisible();
}

TEST_F(LMLWebViewChrome, TheToolbarCommandReadsItsValueAsABoolean)
{
    view = open(std::string(kKit) + "/page.html");
    // True for values starting with y, Y, t or T, or for numbers not equal to zero after optional
    // spaces and a sign ("  -007", "+9"); false for zeros, an empty value, only spaces, or text
    // such as "x1".
    const std::pair<const char*, bool> cases[] = {
        { "YES", true }, { "yes", true }, { "true", true }, { "T", true }, { "1", true }, { "%20%20-007", true }, { "+9", true },
        { "NO", false }, { "0", false }, { "000", false }, { "", false }, { "x1", false }, { "%20", false },
    };
    for (const auto& [value, hidden] : cases) {
        SCOPED_TRACE(value);
        // The toolbar is first set to the opposite state, so each case must change it.
        view->setToolbar(!hidden);
        call(*view, std::string("lumo://browser/toolbar?hide=") + value);
        EXPECT_EQ(view->toolbar()->isHidden(), hidden);
    }
    view->setToolbar(true);
    call(*view, "lumo://browser/toolbar");
    EXPECT_FALSE(view->toolbar()->isHidden()) << "a missing value is NO";
}

TEST_F(LMLWebViewChrome, TheToolbarFollowsTheLoadAndThePadTitleFollowsThePage)
{
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Pad);
    engine->page(std::string(kKit) + "/slow.html").loadSeconds = 2;
    engine->page(std::string(kKit) + "/slow.html").title = "Wall";
    view = LMLWebView::initWithFrame({ 0, 0, 768, 1024 });
    view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(std::string(kKit) + "/slow.html")));
    // While loading, stop replaces refresh, the operation item is disabled and the loading bar is
    // on screen.
    host->advance(0.1);
    auto has = [&](const std::shared_ptr<pf::BarButtonItem>& item) {
        const auto& items = view->toolbar()->items();
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    EXPECT_TRUE(has(view->stopRefreshItem()));
    EXPECT_FALSE(has(view->refreshItem()));
    EXPECT_FALSE(view->operationItem()->isEnabled());
    EXPECT_TRUE(view->loadingBar()->superview());
    // After the two-second load, refresh is back, the operation item is enabled, back is disabled
    // on the first page and the pad's title label shows the page's title.
    host->advance(2.5);
    EXPECT_TRUE(has(view->refreshItem()));
    EXPECT_FALSE(has(view->stopRefreshItem()));
    EXPECT_TRUE(view->operationItem()->isEnabled());
    EXPECT_FALSE(view->goBackItem()->isEnabled());
    EXPECT_FALSE(view->loadingBar()->superview());
    EXPECT_EQ(std::dynamic_pointer_cast<pf::Label>(view->titleItem()->customView())->text(), "Wall");
    follow(std::string(kKit) + "/next.html");
    // A second page makes going back possible.
    EXPECT_TRUE(view->goBackItem()->isEnabled());
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);

    // Hidden before it is first built, the loading bar stays hidden.
    auto other = LMLWebView::initWithFrame({ 0, 0, 320, 480 });
    // setLoadingbar(true) hides the bar, and it hides it even before the bar first exists.
    other->setLoadingbar(true);
    other->loadRequest(pf::URLRequest(*pf::URL::URLWithString(std::string(kKit) + "/slow.html")));
    host->advance(0.5);
    ASSERT_TRUE(other->loadingBar());
    EXPECT_TRUE(other->loadingBar()->isHidden());
}

TEST_F(LMLWebViewChrome, TheOperationMenuCopiesTheLinkOrOpensItInTheDesktopsBrowser)
{
    view = open(std::string(kKit) + "/page.html");
    view->operationItem()->performAction();
    host->advance(0.5);
    auto sheet = view->operationActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Copy link, open in Safari, and cancel.
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "拷贝链接");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Safari打开此网页");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "取消");
    // Button 0 copies the shown URL, button 1 opens it outside, and the cancel button at index 2
    // opens nothing.
    view->actionSheet_clickedButtonAtIndex(*sheet, 0);
    EXPECT_EQ(pf::Pasteboard::generalPasteboard()->string(), std::string(kKit) + "/page.html");
    view->actionSheet_clickedButtonAtIndex(*sheet, 1);
    ASSERT_EQ(host->urlOpener().openings().size(), 1u);
    EXPECT_EQ(host->urlOpener().openings()[0].url, std::string(kKit) + "/page.html");
    view->actionSheet_clickedButtonAtIndex(*sheet, 2);
    EXPECT_EQ(host->urlOpener().openings().size(), 1u);
    // Dismissed so that no sheet stays visible after the test.
    sheet->dismissWithClickedButtonIndex_animated(2, false);
    host->advance(0.5);
}

TEST_F(LMLWebViewChrome, BrowserCommandsMoveThroughTheHistoryReloadAndClose)
{
    view = openWatched(std::string(kKit) + "/a.html");
    view->showInView_animated(window, false);
    follow(std::string(kKit) + "/b.html");
    auto shown = [&] { return view->request()->url().lastPathComponent(); };
    call(*view, "lumo://browser/back");
    host->advance(0.5);
    EXPECT_EQ(shown(), "a.html");
    call(*view, "lumo://browser/forward");
    host->advance(0.5);
    EXPECT_EQ(shown(), "b.html");
    size_t loads = engine->loads().size();
    call(*view, "lumo://browser/refresh");
    host->advance(0.5);
    // Refresh reloads the shown page exactly once.
    EXPECT_EQ(engine->loads().size(), loads + 1);
    EXPECT_EQ(engine->loads().back(), std::string(kKit) + "/b.html");
    EXPECT_TRUE(view->isShowing());
    call(*view, "lumo://browser/close");
    host->advance(1);
    EXPECT_FALSE(view->isShowing());
}

TEST_F(LMLWebViewChrome, APromptShowsForItsDurationOnTheVirtualClock)
{
    view = open(std::string(kKit) + "/page.html");
    // Content arrives percent-encoded as UTF-8 and is decoded for the label; the duration is in
    // seconds.
    call(*view, "lumo://browser/prompt?content=%E4%BD%A0%E5%A5%BD&duration=2.5");
    ASSERT_TRUE(view->promptView());
    EXPECT_TRUE(view->promptView()->superview());
    auto label = std::dynamic_pointer_cast<pf::Label>(view->promptView()->subviews().front());
    EXPECT_EQ(label->text(), "你好");
    // Still shown at 2.4 s and gone at 2.8 s, on either side of 2.5.
    host->advance(2.4);
    EXPECT_TRUE(view->promptView()->superview());
    host->advance(0.4);
    EXPECT_FALSE(view->promptView()->superview());

    // The bubble holds one line: a long prompt is as high as a short one and no wider than 0.8
    // of the dialog.
    std::string longPrompt;
    for (int n = 0; n < 40; ++n)
        longPrompt += "安装后";
    std::map<std::string, pf::Rect> frames;
    for (const std::string& text : { std::string("你好"), longPrompt }) {
        view->showPrompt_duration(text, 1);
        frames[text] = view->promptView()->frame();
        host->advance(1.5);
    }
    EXPECT_EQ(frames[longPrompt].height(), frames["你好"].height());
    // One line is the height of a 15-point system font line plus 8.
    EXPECT_EQ(frames[longPrompt].height(), pf::TextLayout::sizeWithFont(longPrompt, pf::Font::systemFontOfSize(15)).height + 8) << "one line";
    // The width is at most 0.8 of the dialog's width plus 12.
    EXPECT_LE(frames[longPrompt].width(), 0.8 * view->frame().width() + 12);
}

} // namespace
