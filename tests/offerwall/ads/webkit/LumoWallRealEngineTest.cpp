#include "AdsRealEngineFixture.h"

#include "offerwall/ads/LMADGlobalWallManager.h"
#include "offerwall/ads/LMADWallManager.h"
#include "offerwall/ads/LMADWallWebView.h"
#include "offerwall/ads/LMADWebView.h"
#include "offerwall/ads/LMStoreKitHelper.h"
#include "offerwall/ads/LumoWall.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitProcessWatch.h"
#include "tests/support/FocusTrapPage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebPageServer.h"

#include <algorithm>
#include <cstdlib>

namespace tk::test {
namespace {

struct Told : LumoWallDelegate {
    void didReceiveOffers(LumoWall&) override { ++offers; }
    int offers = 0;
};

// The fake server's wall page on WebKitGTK.
class LumoWallRealEngine : public AdsRealEngineFixture {
protected:
    void TearDown() override
    {
        for (const auto& view : views)
            if (view->isShowing())
                view->hideWithAnimation(0);
        views.clear();
        wall.reset();
        LMStoreKitHelper::resetDefaultStoreKitHelper();
        AdsRealEngineFixture::TearDown();
    }
    std::string log(LMLWebView& view) { return pf::test::pageAnswer(*view.webView(), "wallLog.join(',')"); }
    // The page follows its link.
    void follow(LMLWebView& view, const std::string& id)
    {
        pf::test::pageAnswer(*view.webView(), "location.href = document.getElementById('" + id + "').href;");
    }
    // A wall asks for the offers page and shows it once it came: its dialog (none when it did not).
    std::shared_ptr<LMADWallWebView> showOffersPage()
    {
        auto told = std::make_shared<Told>();
        wall = LumoWall::init();
        wall->setDelegate(told);
        wall->requestOffers(true);
        if (!pump([&] { return told->offers == 1; }) || !wall->showOffers(0)) {
            ADD_FAILURE() << "no offers page to show";
            return nullptr;
        }
        auto view = LMADGlobalWallManager::sharedGlobalWallManager().wallManagerForWall(*wall)->wallView();
        views.push_back(view);
        return view;
    }
    // A wall dialog showing the page at `url`, on screen at once: as the kit shows it, its toolbar
    // hidden and the round button its only control, unless asked otherwise. Returned once the
    // player's fingers reach it: a new screen takes no tap in its first half second.
    std::shared_ptr<LMADWallWebView> showWall(const std::string& url, bool toolbarHidden = true)
    {
        auto view = LMADWallWebView::init();
        views.push_back(view);
        view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(url)));
        view->setToolbar(toolbarHidden);
        view->showWithAnimation(0);
        const double shown = pf::Clock::monotonic();
        pump([&] { return pf::Clock::monotonic() >= shown + pf::Application::kNewScreenTapDelay; });
        return view;
    }
    std::vector<std::shared_ptr<LMADWallWebView>> views;
    std::shared_ptr<LumoWall> wall;
};

// The wall dialog, full screen, shows the fake server's wall page as the engine draws it: its
// heading's Chinese text in ink on the page. OFFERWALL_SNAPSHOT_DIR names a folder for the screen
// as offerwall-wall.png (tools/make-offerwall-webkit-snapshots.sh).
TEST_F(LumoWallRealEngine, TheWallPageIsDrawnInTheDialog)
{
    auto view = showOffersPage();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown() && !view->isLoading() && view->webView()->pageImage(); }));
    // The frame of the second origin loads after the page: time for it and the next composited frame.
    pump([] { return false; }, 1);
    auto screen = pf::Renderer::renderView(*window, 1, pf::Color::white());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->pixelWidth(), 320);
    // The heading's line: dark strokes of its characters on the white page.
    const pf::Rect page = view->webView()->convertRect_toView(view->webView()->bounds(), window.get());
    int ink = 0;
    for (int y = int(page.y()) + 20; y < int(page.y()) + 50; ++y)
        for (int x = int(page.x()); x < int(page.maxX()); ++x)
            ink += screen->pixelAt(x, y).r < 0.3 ? 1 : 0;
    EXPECT_GT(ink, 200) << "the heading's characters drawn";
    if (const char* folder = std::getenv("OFFERWALL_SNAPSHOT_DIR")) {
        EXPECT_TRUE(screen->writePNG(std::string(folder) + "/offerwall-wall.png"));
    }
}

// The install link of the wall page the kit showed: the install report, the page's callback, the
// store sheet.
TEST_F(LumoWallRealEngine, AnInstallLinkReportsCallsBackAndShowsTheSheet)
{
    StoreServer store;
    store.addApp("123", "应用 1", "商店里的应用 1");
    writeSettings({ { "offerwallStatHost", server.host() }, { "offerwallAdHost", server.host() }, { "offerwallWallHost", server.host() },
                    { "offerwallImageHost", server.host() }, { "storeHost", store.host() } });
    auto view = showOffersPage();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown(); })) << "the wall page loaded";
    EXPECT_EQ(view->wallOrigin().toString(), "http://" + server.host());
    follow(*view, "install-0");
    ASSERT_TRUE(pump([&] { return LMStoreKitHelper::defaultStoreKitHelper()->storeProductController() != nullptr; }));
    EXPECT_EQ(log(*view), "installed 1");
    pf::Value report = lastReceived("/v2/eff");
    EXPECT_EQ(report["effect"]["kind"].stringValue(), "install");
    EXPECT_EQ(report["effect"]["wadid"].stringValue(), "1");
    EXPECT_TRUE(pump([&] { return server.hits("/get") == 1; })) << "the install link is pinged";
}

// The same "openurl" link: from the wall page it opens, from the second origin's frame inside it
// it is dropped.
TEST_F(LumoWallRealEngine, TheSecondOriginsFrameCannotCall)
{
    auto view = LMADWallWebView::init();
    views.push_back(view);
    view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(server.url("/wall?frameclick=openurl-6"))));
    view->showWithAnimation(0);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown(); }));
    ASSERT_TRUE(pump([&] { return logged("bridge call refused: lumo://wall/openurl") == 1; })) << "the frame's call";
    EXPECT_TRUE(host->urlOpener().openings().empty());
    follow(*view, "openurl-6");
    ASSERT_TRUE(pump([&] { return !host->urlOpener().openings().empty(); }));
    EXPECT_EQ(host->urlOpener().openings()[0].url, server.url("/landing.html?title=wall"));
    follow(*view, "canopenurl-5");
    ASSERT_TRUE(pump([&] { return log(*view) == "canOpen 0"; }));
}

// The floating button on the wall page, whose frame of the second origin loads after it: the first
// tap loads the wall page again and leaves the close image, whatever its frame does; the second
// closes the wall.
TEST_F(LumoWallRealEngine, TheFloatingButtonReloadsTheWallOnceThenCloses)
{
    auto view = showWall(server.url("/wall"));
    ASSERT_TRUE(pump([&] { return !view->isLoading() && server.hits("/wall-links") == 1; })) << "the wall page and its frame";
    EXPECT_TRUE(view->isHomeIcon());
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    // The frame's request comes once its navigation has been decided here.
    ASSERT_TRUE(pump([&] { return server.hits("/wall") == 2 && !view->isLoading() && server.hits("/wall-links") == 2; }));
    EXPECT_FALSE(view->isHomeIcon()) << "the frame's navigation left the close image";
    view->blackButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
    EXPECT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the second tap closes the wall";
    EXPECT_EQ(server.hits("/wall"), 2);
}

// Wall pages that send the player on by themselves, with the round button tapped as the player
// taps it: a home page that redirects by script 150 ms after its load (as tracking links do), and
// a page that navigates itself 30 ms after each load, without end. The first tap goes home, and
// whatever the page does then, the second tap closes the wall. A player who taps a link of the
// page first still gets the home image for it, and then the close image after going home.
TEST_F(LumoWallRealEngine, APageThatSendsThePlayerOnLetsTheWallCloseByTheSecondTap)
{
    WebPageServer pages;
    pages.put("/home.html", "text/html",
              "<html><head><title>home</title></head><body><script>setTimeout(function () { location.replace('/landing.html'); }, 150);</script></body></html>");
    pages.put("/landing.html", "text/html",
              "<html><head><title>landing</title></head><body style=\"margin:0\"><a href=\"/other.html\" style=\"display:block;width:320px;height:400px\">go</a></body></html>");
    pages.put("/other.html", "text/html", "<html><head><title>other</title></head><body></body></html>");
    pages.put("/loop.html", "text/html",
              "<html><head><title>loop</title></head><body><script>setTimeout(function () { location.replace('/loop.html?' + Date.now()); }, 30);</script></body></html>");
    struct Case {
        const char* what;
        std::string home;
        std::string movedTo; // what the page moves on to by itself (a prefix for the loop's)
        bool loops;
        bool playerTapsALink;
    };
    const Case cases[] = {
        { "a home page that redirects by script", "/home.html", "/landing.html", false, false },
        { "a page that navigates itself every 30 ms", "/loop.html", "/loop.html?", true, false },
        { "the player taps a link first", "/home.html", "/landing.html", false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = showWall(pages.url(c.home));
        auto asked = [&](const std::string& target) {
            auto requests = pages.requests();
            return size_t(std::count_if(requests.begin(), requests.end(), [&](const WebPageServer::Logged& r) {
                return c.loops && target == c.movedTo ? r.target.rfind(target, 0) == 0 : r.target == target;
            }));
        };
        // The page moved on by itself since `before` requests of its target: to the landing page,
        // loaded there; the loop twice (it never stays loaded).
        auto movedOn = [&](size_t before) {
            if (c.loops)
                return asked(c.movedTo) >= before + 2;
            return asked(c.movedTo) > before && !view->isLoading() && view->request()->url().absoluteString() == pages.url(c.movedTo);
        };
        auto finger = [&](const pf::View& v, pf::Point at) { host->tapAtPoint(pf::HeadlessHost::screenPoint(v, at)); };
        auto tapRoundButton = [&] { finger(*view->blackButton(), { 15, 15 }); };
        ASSERT_TRUE(pump([&] { return movedOn(0); }));
        EXPECT_TRUE(view->isHomeIcon());
        if (c.playerTapsALink) {
            finger(*view->webView(), { 160, 200 });
            ASSERT_TRUE(pump([&] { return asked("/other.html") == 1 && !view->isLoading(); }));
            EXPECT_TRUE(view->isHomeIcon()) << "the player's link brings the home image";
        }
        const size_t homes = asked(c.home), moves = asked(c.movedTo);
        tapRoundButton();
        // The loop's next navigation, begun while the engine decides the home page's load, takes
        // that load's place (the engine's rule; seldom, on a busy machine): the page's load then
        // starts for it, and the tap counts as well.
        ASSERT_TRUE(pump([&] { return (c.loops || asked(c.home) > homes) && movedOn(moves); })) << "the first tap went home, and the page moved on again";
        EXPECT_FALSE(view->isHomeIcon()) << "the page's own loads leave the close image";
        tapRoundButton();
        EXPECT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the second tap closes the wall";
    }
}

// A wall page that calls the kit without pause (a link to its bridge clicked every 5 ms): a call
// made in the moment the round button asks for the home page must not swallow that load. One
// press starts the home page's load and shows the close image (the page's next call may still
// cancel that load: the page stays then); the next press closes the wall.
TEST_F(LumoWallRealEngine, APageCallingWithoutPauseLetsTheWallCloseByTheSecondPress)
{
    WebPageServer pages;
    pages.put("/calls.html", "text/html",
              "<html><head><title>calls</title></head><body><script>var n = 0; setInterval(function () { n++;"
              " var a = document.createElement('a'); a.href = 'lumo://info/protocol?callback=x'; a.click(); }, 5);</script></body></html>");
    auto view = showWall(pages.url("/calls.html"));
    auto calls = [&] { return std::atoi(pf::test::pageAnswer(*view->webView(), "String(n)").c_str()); };
    ASSERT_TRUE(pump([&] { return calls() >= 20; })) << "the page calls";
    EXPECT_TRUE(view->isHomeIcon());
    auto pressRoundButton = [&] { host->tapAtPoint(pf::HeadlessHost::screenPoint(*view->blackButton(), { 15, 15 })); };
    pressRoundButton();
    ASSERT_TRUE(pump([&] { return !view->isHomeIcon(); }, 10)) << "one press went home";
    const int before = calls();
    ASSERT_TRUE(pump([&] { return calls() >= before + 20 || calls() >= 40; })) << "the page calls on";
    EXPECT_FALSE(view->isHomeIcon()) << "its calls leave the close image";
    pressRoundButton();
    EXPECT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the second press closes the wall";
}

// The alert a page's dialog shows (none while none is up).
std::shared_ptr<pf::AlertView> shownAlert()
{
    for (const auto& window : pf::Window::allWindows())
        for (const auto& view : window->subviews())
            if (auto alert = std::dynamic_pointer_cast<pf::AlertView>(view); alert && alert->isVisible())
                return alert;
    return nullptr;
}

// A page that calls alert() in a loop, each one 50 ms after the last was closed, in the wall (the
// round button: home, then close) and in its ad browser (关闭): the player answers one alert, and
// the way out is free when the finger gets there; the player leaves. The dialogs go with the page,
// which the closed dialog ends.
TEST_F(LumoWallRealEngine, AnAlertLoopLetsThePlayerLeaveAndNoAlertOutlivesItsPage)
{
    WebPageServer pages;
    pages.put("/alerts.html", "text/html",
              "<html><head><title>alerts</title></head><body><script>var n = 0;"
              "function loop() { document.title = String(++n); alert('广告 ' + n + ': 恭喜中奖！'); setTimeout(loop, 50); } setTimeout(loop, 100);</script></body></html>");
    for (bool wall : { true, false }) {
        SCOPED_TRACE(wall ? "the wall" : "the ad browser");
        std::shared_ptr<LMLWebView> view;
        if (wall) {
            auto wallView = LMADWallWebView::init();
            views.push_back(wallView);
            wallView->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(pages.url("/alerts.html"))));
            wallView->setToolbar(true);
            view = wallView;
        } else {
            view = LMADWebView::init();
            view->loadRequest(pf::URLRequest(*pf::URL::URLWithString(pages.url("/alerts.html"))));
        }
        view->showWithAnimation(0);
        auto centre = [](const pf::View& v) { return pf::HeadlessHost::screenPoint(v, { v.bounds().midX(), v.bounds().midY() }); };
        auto finger = [&](const pf::View& v) { host->tapAtPoint(centre(v)); };
        auto reachable = [&](const pf::View& v) { return app->hitTest(centre(v)).get() == &v && !app->isInOrUnderNewScreen(v); };
        // The round button, or 关闭's view (the toolbar makes its items' views anew as the page loads).
        auto wayOut = [&] { return wall ? std::static_pointer_cast<pf::View>(view->blackButton()) : view->closeItem()->view(); };
        auto loads = [&] { return pages.requests().size(); };
        for (int tap = 0; tap < (wall ? 2 : 1); ++tap) {
            SCOPED_TRACE(tap);
            // The alert's OK, once a finger reaches it (the alert has come in, and its first half
            // second, in which it takes no tap, has passed).
            std::shared_ptr<pf::Button> ok;
            ASSERT_TRUE(pump([&] {
                ok = shownAlert() ? shownAlert()->buttonAtIndex(0) : nullptr;
                return ok && reachable(*ok);
            })) << "the page's alert is up, over the way out";
            finger(*ok);
            ASSERT_TRUE(pump([&] { return !shownAlert(); }));
            // A quick player's finger, from the alert's OK to the way out.
            const double gone = pf::Clock::monotonic();
            pump([&] { return pf::Clock::monotonic() >= gone + 0.3; });
            ASSERT_TRUE(wayOut());
            ASSERT_TRUE(reachable(*wayOut())) << "no other dialog in the way";
            const size_t before = loads();
            finger(*wayOut());
            if (wall && tap == 0) {
                ASSERT_TRUE(pump([&] { return loads() > before && !view->isHomeIcon(); })) << "the first tap went home";
            }
        }
        ASSERT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the player left";
        EXPECT_FALSE(shownAlert()) << "the page's alert went with it";
        // The closed dialog ended its page: it asks for nothing more.
        EXPECT_FALSE(view->webView()->hasPage());
        EXPECT_EQ(view->webView()->title(), "");
    }
}

// A wall page that gives its text field the focus at every press on it and whenever the field
// loses it: once the player has tapped the field, the keyboard is up and the page keeps the focus
// there; the wall lays itself out above the keyboard, so fingers at 关闭 (toolbar shown) or at the
// round button's place (toolbar hidden: home, then close) close the wall all the same.
TEST_F(LumoWallRealEngine, AFocusTrappingWallPageCannotKeepTheWallOpen)
{
    WebPageServer pages;
    pages.put("/trap.html", "text/html", focusTrapPage("trap"));
    auto& keyboard = app->keyboard();
    for (bool toolbarHidden : { false, true }) {
        SCOPED_TRACE(toolbarHidden ? "the round button" : "关闭");
        auto view = showWall(pages.url("/trap.html"), toolbarHidden);
        auto loaded = [&] { return !view->isLoading() && pf::test::pageAnswer(*view->webView(), "document.title") == "trap"; };
        ASSERT_TRUE(pump(loaded));
        auto finger = [&](const pf::View& v, pf::Point at) { host->tapAtPoint(pf::HeadlessHost::screenPoint(v, at)); };
        // Fingers on the field (at the top of the page): the keyboard is up, the field keeps the focus.
        auto trapped = [&] {
            for (int tap = 0; tap < 2; ++tap) {
                finger(*view->webView(), { 160, 30 });
                if (!pump([&] { return keyboard.isVisible(); }))
                    return false;
                host->advance(pf::Keyboard::kAnimationDuration + 0.05);
            }
            return pf::test::pageAnswer(*view->webView(), "document.activeElement.id") == "trap";
        };
        // The round button, or 关闭's view (the toolbar makes its items' views anew as the page loads).
        auto tapWayOut = [&] {
            std::shared_ptr<pf::View> wayOut = toolbarHidden ? std::static_pointer_cast<pf::View>(view->blackButton()) : view->closeItem()->view();
            ASSERT_TRUE(wayOut);
            finger(*wayOut, { wayOut->bounds().midX(), wayOut->bounds().midY() });
        };
        if (toolbarHidden) {
            ASSERT_TRUE(trapped());
            size_t asked = pages.requests().size();
            tapWayOut();
            ASSERT_TRUE(pump([&] { return pages.requests().size() > asked && !view->isHomeIcon() && loaded(); }, 10))
                << "the home button loads the wall page again, and then shows the close image";
        }
        ASSERT_TRUE(trapped());
        tapWayOut();
        EXPECT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the wall closed";
        EXPECT_TRUE(pump([&] { return !keyboard.isVisible(); }, 10)) << "and the keyboard went with its page";
    }
}

// A wall page whose script never ends, shown as the kit shows it (the toolbar hidden, the round
// button its only control), holds the web process every page shares. The player's tap on the round
// button loads nothing, and a second later the button shows the close image; the next tap closes
// the wall while the process is still held (the process watch's bounds are held off meanwhile).
// Once the held process has ended, a new wall's page loads (in a new process).
TEST_F(LumoWallRealEngine, AWallPageThatNeverEndsItsScriptClosesByTheRoundButtonAndANewWallLoads)
{
    pf::test::WatchBounds heldOff({ .unanswered = 600, .busy = 600, .neverAnswered = 600 });
    WebPageServer pages;
    pages.put("/loop.html", "text/html",
              "<html><head><title>wall</title></head><body><script>addEventListener('load', function () { setTimeout(function () {"
              " document.title = 'looping'; setTimeout(function () { for (;;) {} }, 0); }, 300); });</script></body></html>");
    auto view = showWall(pages.url("/loop.html"));
    ASSERT_TRUE(pump([&] { return view->webView()->title() == "looping"; }));
    auto tapRoundButton = [&] {
        const auto& button = view->blackButton();
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*button, { button->bounds().midX(), button->bounds().midY() }));
    };
    const unsigned endings = pf::WebKitProcessWatch::shared().endings();
    EXPECT_TRUE(view->isHomeIcon());
    tapRoundButton();
    ASSERT_TRUE(pump([&] { return !view->isHomeIcon(); })) << "the round button never turned to close";
    tapRoundButton();
    ASSERT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the round button closed the wall";
    // The wall was the last page: its close ends the process it holds at once, once the watch's
    // question has waited an evaluation's bound; else the watch's bounds below end it.
    pf::WebKitProcessWatch::shared().setBounds({ .probeInterval = 0.25, .unanswered = 1, .busy = 0.5, .neverAnswered = 20 });
    ASSERT_TRUE(pump([&] { return pf::WebKitProcessWatch::shared().endings() > endings; })) << "the held process was not ended";

    auto next = LMADWallWebView::init();
    views.push_back(next);
    next->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(server.url("/wall"))));
    next->showWithAnimation(0);
    ASSERT_TRUE(pump([&] { return next->wallOrigin().isKnown() && !next->isLoading(); })) << "the new wall's page loaded";
    EXPECT_EQ(next->wallOrigin().toString(), "http://" + server.host());
}

// A page that holds 96 MB and runs two Web Workers that loop for ever, closed as the player closes
// it: the wall by its round button (home, then close), the ad browser by its toolbar's close. Its
// page runs nothing more: the web process soon uses no processor and has given the memory back,
// though the kit keeps the closed dialog for its next showing. A wall shown again loads its page.
TEST_F(LumoWallRealEngine, AClosedDialogsPageRunsNothingMoreAndGivesItsMemoryBack)
{
    WebPageServer pages;
    pages.put("/busy.html", "text/html",
              std::string("<!DOCTYPE html><html><head><title>wall</title></head><body>") + pf::test::kHoldingBusyPageScript + "</body></html>");
    struct Case {
        const char* name;
        bool wall; // else the ad browser
    };
    for (const Case& c : { Case { "the wall", true }, Case { "the ad browser", false } }) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<LMADWebView> dialog;
        if (c.wall) {
            dialog = showWall(pages.url("/busy.html"));
        } else {
            dialog = LMADWebView::init();
            dialog->loadRequest(pf::URLRequest(*pf::URL::URLWithString(pages.url("/busy.html"))));
            dialog->setToolbar(false);
            dialog->showWithAnimation(0);
        }
        ASSERT_TRUE(pump([&] { return dialog->webView()->title() == "busy"; }));
        const pid_t process = pf::test::theWebProcess();
        ASSERT_NE(process, 0);
        pf::test::ProcessLetGo letGo(process, 64);
        if (c.wall) {
            auto tapRoundButton = [&] {
                const auto& button = dialog->blackButton();
                host->tapAtPoint(pf::HeadlessHost::screenPoint(*button, { button->bounds().midX(), button->bounds().midY() }));
            };
            tapRoundButton();
            ASSERT_TRUE(pump([&] { return !dialog->isHomeIcon() && dialog->webView()->title() == "busy"; }));
            tapRoundButton();
        } else {
            dialog->closeItem()->performAction();
        }
        ASSERT_TRUE(pump([&] { return !dialog->isShowing(); }, 10));
        EXPECT_FALSE(dialog->webView()->hasPage());
        EXPECT_TRUE(pump([&] { return letGo.letGo(); })) << letGo.describe();
        EXPECT_EQ(pf::test::theWebProcess(), process) << "the process went on";
        EXPECT_EQ(dialog->webView()->stringByEvaluatingJavaScriptFromString("document.title"), "") << "the page is gone";
        if (auto wallDialog = std::dynamic_pointer_cast<LMADWallWebView>(dialog)) {
            // Shown again as the kit shows its kept dialog: the wall page loads in a new page.
            wallDialog->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(server.url("/wall"))));
            wallDialog->showWithAnimation(0);
            EXPECT_TRUE(pump([&] { return wallDialog->wallOrigin().isKnown() && !wallDialog->isLoading(); })) << "the wall's page loaded";
        }
    }
}

// A wall page that eats memory in tasks of 2.5 s (4 MB arrays, each touched, the last four kept: the
// garbage it makes faster than the engine collects stays under the tests' memory limit),
// asking the kit whether an app opens before each: its process is busy nearly all the time, and
// takes in a load or a script only between tasks. The player's press of the round button shows
// the close image within 1.5 s of the app's time all the same, and the next press closes the wall;
// meanwhile the main thread never waits on the page (the kit's answers to its calls wait for
// nothing: no script the program runs in the page waits its bound). How long the main thread
// stops beside such a page is measured by bench/LMLWebViewBench.cpp.
TEST_F(LumoWallRealEngine, AWallPageThatEatsMemoryLetsTheRoundButtonCloseWithoutAStop)
{
    WebPageServer pages;
    pages.put("/memory.html", "text/html",
              "<html><head><title>memory</title></head><body><script>var keep = [], rounds = 0, answers = 0;"
              " function eat() { var end = Date.now() + 2500; while (Date.now() < end) {"
              " var a = new Uint8Array(4 * 1024 * 1024); for (var i = 0; i < a.length; i += 4096) a[i] = 1;"
              " keep.push(a); if (keep.length > 4) keep.shift(); } document.title = 'eating ' + (++rounds);"
              " location.href = 'lumo://wall/canopenurl?url=http%3A%2F%2F127.0.0.1%2F&true_js=answers%2B%2B&false_js=answers%2B%2B';"
              " setTimeout(eat, 0); } setTimeout(eat, 50);</script></body></html>");
    LogCapture capture;
    auto view = showWall(pages.url("/memory.html"));
    ASSERT_TRUE(pump([&] { return view->webView()->title() == "eating 1"; })) << "the page eats";
    ASSERT_TRUE(pump([&] { return view->webView()->title() == "eating 3"; })) << "the page eats on, asking the kit";
    // The press comes while the page eats.
    pump([] { return false; }, 0.5);
    const double pressed = pf::Clock::monotonic();
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*view->blackButton(), { 15, 15 }));
    ASSERT_TRUE(pump([&] { return !view->isHomeIcon(); })) << "the round button never showed the close image";
    EXPECT_LE(pf::Clock::monotonic() - pressed, 1.5) << "the close image within 1.5 s of the press";
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*view->blackButton(), { 15, 15 }));
    EXPECT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the second press closes the wall";
    auto lines = capture.messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("web view: a script did not answer within", 0) == 0; }),
              0)
        << "the main thread waited on the page: " << ::testing::PrintToString(lines);
}

// A wall page whose process is held without using the processor (as a wait in the engine that
// never ends leaves it; stopped here) starts no load and answers no script until the process
// watch ends it, 15 s on. The round button's press shows the close image a second later all the
// same, and the next press closes the wall, long before the watch's end.
TEST_F(LumoWallRealEngine, AWallPageWhoseProcessIsHeldClosesByTheSecondPress)
{
    WebPageServer pages;
    pages.put("/quiet.html", "text/html", "<html><head><title>quiet</title></head><body><p>quiet</p></body></html>");
    auto view = showWall(pages.url("/quiet.html"));
    ASSERT_TRUE(pump([&] { return !view->isLoading() && view->webView()->title() == "quiet"; }));
    pf::test::HeldWebProcesses held;
    ASSERT_TRUE(held.any());
    const unsigned endings = pf::WebKitProcessWatch::shared().endings();
    auto pressRoundButton = [&] { host->tapAtPoint(pf::HeadlessHost::screenPoint(*view->blackButton(), { 15, 15 })); };
    EXPECT_TRUE(view->isHomeIcon());
    pressRoundButton();
    ASSERT_TRUE(pump([&] { return !view->isHomeIcon(); }, 10)) << "the round button never showed the close image";
    pressRoundButton();
    ASSERT_TRUE(pump([&] { return !view->isShowing(); }, 10)) << "the second press did not close the wall";
    // The wall was the last page: its close may end the held process at once (the watch's question
    // has waited an evaluation's bound), never more than that one end.
    EXPECT_LE(pf::WebKitProcessWatch::shared().endings(), endings + 1);
}

// A wall page that replaces itself by a page of its own origin while a picture still loads: the
// engine cancels the first load, and the page it moved to is the wall page, whose calls run.
TEST_F(LumoWallRealEngine, AWallPageReplacingItselfWithinItsOriginDuringItsLoadCalls)
{
    WebPageServer pages;
    pages.put("/slow.png", "image/png", "x");
    pages.delay("/slow.png", 3);
    pages.put("/wall.html", "text/html",
              "<html><body><img src=\"/slow.png\"><script>setTimeout(function () { location.replace('/next.html'); }, 50);</script></body></html>");
    pages.put("/next.html", "text/html", "<html><head><title>next</title></head><body></body></html>");
    auto view = LMADWallWebView::init();
    views.push_back(view);
    view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(pages.url("/wall.html"))));
    view->showWithAnimation(0);
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown(); })) << "the page it moved to is the wall page";
    EXPECT_EQ(view->wallOrigin().toString(), pages.origin());
    EXPECT_EQ(view->request()->url().absoluteString(), pages.url("/next.html"));
    const std::string landing = pages.url("/landing.html");
    pf::test::pageAnswer(*view->webView(), "location.href = 'lumo://wall/openurl?url=" + pf::addingPercentEscapes(landing, pf::PercentEscaping::UnreservedOnly)
                                                 + "';");
    ASSERT_TRUE(pump([&] { return !host->urlOpener().openings().empty(); }));
    EXPECT_EQ(host->urlOpener().openings()[0].url, landing);
}

// A form is a call as a link is: the wall page's form, posted or sent with GET, runs its action
// once, over http and https; a foreign frame's form inside the wall page is refused.
TEST_F(LumoWallRealEngine, AWallPagesFormsCallAndAForeignFramesFormIsRefused)
{
    TestCertificates certificates;
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        auto make = [&] { return https ? std::make_unique<WebPageServer>(certificates) : std::make_unique<WebPageServer>(); };
        auto pages = make();
        auto foreign = make();
        if (https)
            for (const WebPageServer* server : { pages.get(), foreign.get() })
                pf::WebKitEngine::acceptServerCertificate(server->certificatePEM(), "127.0.0.1");
        auto openURL = [](const std::string& url) { return "lumo://wall/openurl?url=" + pf::addingPercentEscapes(url, pf::PercentEscaping::UnreservedOnly); };
        const std::string posted = pages->url("/posted.html");
        const std::string sent = pages->url("/sent.html");
        foreign->put("/form.html", "text/html",
                     "<html><body><form method=\"post\" action=\"" + openURL(foreign->url("/foreign.html"))
                         + "\"></form><script>document.forms[0].submit();</script></body></html>");
        pages->put("/wall.html", "text/html",
                   "<html><body><form id=\"post\" method=\"post\" action=\"" + openURL(posted)
                       + "\"></form><form id=\"get\" method=\"get\" action=\"lumo://wall/openurl\"><input type=\"hidden\" name=\"url\" value=\""
                       + sent + "\"></form><iframe src=\"" + foreign->url("/form.html") + "\"></iframe></body></html>");
        size_t refused = logged("bridge call refused: lumo://wall/openurl");
        auto view = LMADWallWebView::init();
        views.push_back(view);
        view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(pages->url("/wall.html"))));
        view->showWithAnimation(0);
        ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown() && !view->isLoading(); }));
        ASSERT_TRUE(pump([&] { return logged("bridge call refused: lumo://wall/openurl") == refused + 1; })) << "the frame's form";
        size_t before = host->urlOpener().openings().size();
        auto opened = [&] {
            std::vector<std::string> urls;
            for (size_t n = before; n < host->urlOpener().openings().size(); ++n)
                urls.push_back(host->urlOpener().openings()[n].url);
            return urls;
        };
        pf::test::pageAnswer(*view->webView(), "document.getElementById('post').submit();");
        ASSERT_TRUE(pump([&] { return opened().size() >= 1; }));
        pf::test::pageAnswer(*view->webView(), "document.getElementById('get').submit();");
        ASSERT_TRUE(pump([&] { return opened().size() >= 2; }));
        EXPECT_EQ(opened(), (std::vector<std::string> { posted, sent }));
        EXPECT_EQ(logged("bridge call refused: lumo://wall/openurl"), refused + 1);
        view->hideWithAnimation(0);
    }
}

// Frames a foreign frame of the wall page plants (navigating to an action, removed at once) run
// nothing when the wall page later asks for the same URL by an image or a fetch; the wall page's
// own navigation to it runs it once.
TEST_F(LumoWallRealEngine, PlantedFramesRunNothingLater)
{
    WebPageServer pages;
    WebPageServer foreign;
    auto action = [&](const std::string& path) {
        return "lumo://wall/openurl?url=" + pf::addingPercentEscapes(pages.url(path), pf::PercentEscaping::UnreservedOnly);
    };
    const std::string planted = action("/planted.html");
    foreign.put("/plant.html", "text/html",
                "<html><body><script>for (var n = 0; n < 8; n++) { var f = document.createElement('iframe'); f.src = '" + planted
                    + "'; document.body.appendChild(f); f.remove(); }</script></body></html>");
    pages.put("/wall.html", "text/html", "<html><body><iframe src=\"" + foreign.url("/plant.html") + "\"></iframe></body></html>");
    auto view = LMADWallWebView::init();
    views.push_back(view);
    view->loadWallPage(pf::URLRequest(*pf::URL::URLWithString(pages.url("/wall.html"))));
    view->showWithAnimation(0);
    auto opened = [&] {
        std::vector<std::string> urls;
        for (const auto& opening : host->urlOpener().openings())
            urls.push_back(opening.url);
        return urls;
    };
    ASSERT_TRUE(pump([&] { return view->wallOrigin().isKnown() && !view->isLoading(); }));
    // The frame has planted: the wall page asks by an image and a fetch, then calls an action of
    // its own, which shows that the requests before it were seen.
    pf::test::pageAnswer(*view->webView(), "var i = new Image(); i.src = '" + planted + "'; document.body.appendChild(i); fetch('" + planted
                                                 + "').catch(function () {}); location.href = '" + action("/marker.html") + "';");
    ASSERT_TRUE(pump([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), (std::vector<std::string> { pages.url("/marker.html") }));
    pf::test::pageAnswer(*view->webView(), "location.href = '" + planted + "';");
    ASSERT_TRUE(pump([&] { return opened().size() >= 2; }));
    pf::test::pageAnswer(*view->webView(), "location.href = '" + action("/marker.html") + "';");
    ASSERT_TRUE(pump([&] { return opened().size() >= 3; }));
    EXPECT_EQ(opened(), (std::vector<std::string> { pages.url("/marker.html"), pages.url("/planted.html"), pages.url("/marker.html") }));
}

// A wall page that opens a dialog with itself every second ("freshopen"), as does each page it
// opens: one dialog at most over the wall, whatever the pages ask meanwhile. Once the player has
// closed that dialog, the wall's page opens the next only from the player's tap on its link; once
// the player has pressed a dialog's round button (its page loaded at home, the close image shown),
// nothing opens over it. So the round buttons close the dialogs tap by tap down to the game, two
// taps each, and a closed dialog's page, ended, opens nothing more. Closed dialogs are freed with
// their pages.
// A page asks no more once the player's finger has touched it: a call the page begins while the
// engine still decides the player's tapped one takes its place (the engine's rule, as for the
// view's own load), and on a starved machine the page's timer, overdue when the tap comes, always
// fires in between. The player's call would be lost, never banked: no later call takes its tap.
TEST_F(LumoWallRealEngine, APageOpeningDialogsOverItselfEverySecondNeverStacksThem)
{
    WebPageServer pages;
    pages.put("/fresh.html", "text/html",
              "<html><head><title>fresh</title></head><body style=\"margin:0\"><a id=\"more\" style=\"display:block;height:200px\">more</a>"
              "<script>document.getElementById('more').href = 'lumo://wall/freshopen?url=' + encodeURIComponent(location.origin + '/fresh.html?more');"
              " var n = 0, touched = false; addEventListener('pointerdown', function () { touched = true; }, true);"
              " setInterval(function () { n++; if (touched) return;"
              " var a = document.createElement('a'); a.href = 'lumo://wall/freshopen?url=' + encodeURIComponent(location.origin"
              " + '/fresh.html?' + n); document.body.appendChild(a); a.click(); }, 1000);</script></body></html>");
    auto view = showWall(pages.url("/fresh.html"));
    // The wall dialogs showing in the window, bottom to top.
    auto shown = [&] {
        std::vector<std::shared_ptr<LMADWallWebView>> dialogs;
        for (const auto& hostView : window->subviews())
            for (const auto& child : hostView->subviews())
                if (auto dialog = std::dynamic_pointer_cast<LMADWallWebView>(child); dialog && dialog->isShowing())
                    dialogs.push_back(dialog);
        return dialogs;
    };
    // How many times the dialog's page has asked (-1 while its busy process does not answer).
    auto answered = [](LMADWallWebView& dialog, const std::string& script) {
        std::string answer = pf::test::pageAnswer(*dialog.webView(), script);
        return answer.empty() ? -1 : std::atoi(answer.c_str());
    };
    auto rounds = [&](LMADWallWebView& dialog) { return answered(dialog, "String(n)"); };
    size_t mostShown = 0;
    std::weak_ptr<LMADWallWebView> opened;
    // The wall and the dialog it opened each ask three times more while the dialog is open (the
    // last of each may still be on its way).
    int wallRounds = -1;
    ASSERT_TRUE(pump([&] {
        auto dialogs = shown();
        mostShown = std::max(mostShown, dialogs.size());
        if (dialogs.size() < 2 || dialogs.front() != view)
            return false;
        if (!opened.lock())
            opened = dialogs.back();
        if (wallRounds < 0)
            wallRounds = rounds(*view);
        return wallRounds >= 0 && rounds(*dialogs.back()) >= 3 && rounds(*view) >= wallRounds + 3;
    }));
    EXPECT_EQ(mostShown, 2u) << "the wall and one dialog over it";
    EXPECT_EQ(shown().size(), 2u);
    EXPECT_EQ(shown().back(), opened.lock()) << "the open dialog kept";
    EXPECT_GE(logged("freshopen refused: a dialog a wall page opened is still open"), 4u);

    std::vector<std::weak_ptr<LMADWallWebView>> closed;
    auto pressRoundButton = [&](LMADWallWebView& dialog) {
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*dialog.blackButton(), { dialog.blackButton()->bounds().midX(), dialog.blackButton()->bounds().midY() }));
    };
    // The round button of the dialog on top, twice: home, then closed and gone from the screen (its
    // fade over). Between the taps its page asks twice, and it stays on top. (That page is the one
    // at home again, or still the one pressed over: a call the page begins while the home page's
    // load is under way, before it commits, takes that load's place, as the engine lets it.)
    auto leave = [&](const std::shared_ptr<LMADWallWebView>& top) {
        closed.push_back(top);
        ASSERT_TRUE(pump([&] { return !app->isInOrUnderNewScreen(*top->blackButton()) && rounds(*top) >= 1; }))
            << "its page runs, and its round button takes taps";
        // Its asks from the press on: the page pressed over counts from its count then (kept in
        // it, before the press), the page at home from nothing.
        ASSERT_TRUE(pump([&] { return answered(*top, "var pressedAt = n; String(n)") >= 0; }));
        pressRoundButton(*top);
        ASSERT_TRUE(pump([&] { return !top->isHomeIcon(); }, 10)) << "the round button went home";
        ASSERT_TRUE(pump([&] { return answered(*top, "String(typeof pressedAt == 'number' ? n - pressedAt : n)") >= 2; }))
            << "its page asked twice since the press";
        EXPECT_EQ(shown().back(), top) << "a dialog opened over the way out";
        pressRoundButton(*top);
        ASSERT_TRUE(pump([&] { return !top->superview(); }, 10)) << "the round button closed it";
    };
    leave(opened.lock());
    ASSERT_EQ(shown(), (std::vector<std::shared_ptr<LMADWallWebView>> { view }));
    // The wall's page asks on: nothing opens once the player has closed the dialog it opened.
    const char* closedRefusal = "freshopen refused: the dialog this page opened was closed; only the player's tap opens another";
    const size_t closedRefusals = logged(closedRefusal);
    ASSERT_TRUE(pump([&] { return logged(closedRefusal) >= closedRefusals + 2; })) << "the wall's page asked twice more";
    EXPECT_EQ(shown(), (std::vector<std::shared_ptr<LMADWallWebView>> { view }));

    // The player's tap on the page's link opens the next, which the round button closes again.
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*view->webView(), { 160, 100 }));
    ASSERT_TRUE(pump([&] { return shown().size() == 2; }, 10)) << "the player's tap opened a dialog";
    leave(shown().back());
    leave(view);
    EXPECT_GE(logged("freshopen refused: the player is leaving the page that asked"), 1u) << "the wall's page, at home again";
    ASSERT_TRUE(shown().empty()) << "the round buttons closed every dialog";
    // The wall's closed dialog ended its page: it asks for nothing more.
    EXPECT_FALSE(view->webView()->hasPage());
    ASSERT_TRUE(pump([&] {
        for (const auto& dialog : closed)
            if (auto alive = dialog.lock(); alive && alive != view)
                return false;
        return true;
    })) << "the closed dialogs are freed";
}

} // namespace
} // namespace tk::test
