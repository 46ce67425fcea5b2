#include "../AdServerWebKitTest.h"
#include "../AdTestSupport.h"
#include "../HeadlessWebKitSupport.h"
#include "../ScriptTestSupport.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXExtras.h"
#include "bannerads/BRXInterstitial.h"
#include "bannerads/BRXJavaScriptController.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebAppWebViewDelegate.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitProcessWatch.h"
#include "tests/platform/web/WebKitTestSupport.h"
#include "tests/support/FocusTrapPage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScreenHeight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using Events = std::vector<std::string>;

// What the banner's and the interstitial's publisher hear, one line each.
struct Heard : BRXBannerViewDelegate, BRXInterstitialDelegate {
    void adViewDidReceiveAd(BRXBannerView&) override { events.push_back("received"); }
    void adView_didFailToReceiveAdWithError(BRXBannerView&, const pf::Error& e) override { events.push_back("failed " + std::to_string(e.code)); }
    void adViewWillPresentScreen(BRXBannerView&) override { events.push_back("will present"); }
    void adViewWillDismissScreen(BRXBannerView&) override { events.push_back("will dismiss"); }
    void adViewDidDismissScreen(BRXBannerView&) override { events.push_back("did dismiss"); }
    void adViewWillLeaveApplication(BRXBannerView&) override { events.push_back("will leave"); }
    void interstitialDidReceiveAd(BRXInterstitial&) override { events.push_back("received"); }
    void interstitial_didFailToReceiveAdWithError(BRXInterstitial&, const pf::Error& e) override { events.push_back("failed " + std::to_string(e.code)); }
    void interstitialWillPresentScreen(BRXInterstitial&) override { events.push_back("will present"); }
    void interstitialWillDismissScreen(BRXInterstitial&) override { events.push_back("will dismiss"); }
    void interstitialDidDismissScreen(BRXInterstitial&) override { events.push_back("did dismiss"); }
    void interstitialWillLeaveApplication(BRXInterstitial&) override { events.push_back("will leave"); }
    Events events;
};

// A launched headless app (virtual time, a 320x480 screen) on WebKitGTK under Xvfb, its key window
// showing the publisher's screen with the game's banner at the top; the kit's script and ads come
// from the fake ad server. With AD_SCREENS_SNAPSHOTS set to a folder, the screens are drawn there
// (docs/images, by tools/make-ad-screens-snapshots.sh).
class ScreensWebKit : public AdServerWebKitTest {
protected:
    tk::test::ScreenHeight phone { 480 };

    void SetUp() override
    {
        AdServerWebKitTest::SetUp();
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        window = std::make_shared<pf::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->setBackgroundColor(pf::Color::rgba(0.93, 0.95, 0.98));
        host->runPending();
    }
    void TearDown() override
    {
        host->advance(1);
        interstitial.reset();
        banner.reset();
        window.reset();
        BRXJavaScriptController::clear();
        host.reset();
        AdServerWebKitTest::TearDown();
    }
    bool pump(const std::function<bool()>& condition) { return pumpWithEngine(*host, condition); }
    // A request whose ad is the fake server's /page answer for the query.
    std::shared_ptr<BRXRequest> requestFor(const std::string& pageQuery) const { return requestForAdAt(server.url("/page?" + pageQuery)); }
    // The game's banner at the top of the screen, showing the ad of the query.
    bool showBanner(const std::string& pageQuery)
    {
        banner = BRXBannerView::initWithFrame({ 0, 20, 320, 50 });
        banner->setAdUnitID("a1c7f0e925b3d48");
        banner->setDelegate(heard);
        banner->setRootViewController(root);
        root->view()->addSubview(banner);
        banner->loadRequest(requestFor(pageQuery));
        return pump([&] { return !heard->events.empty(); });
    }
    static std::string title(pf::WebView& view) { return pf::test::pageAnswer(view, "document.title"); }
    // The game's banner showing an ad that links to the landing page, tapped: the kit's in-app
    // browser, slid in, its page loaded with the title (none when it did not come).
    std::shared_ptr<BRXBrowserController> browserOnLanding(const std::string& landing, const std::string& landingTitle)
    {
        std::string ad = "<html><body style=\"margin:0\"><a href=\"" + landing
            + "\" style=\"display:block;width:320px;height:50px;background:#c00\">Tiskaverun Pro</a></body></html>";
        if (!showBanner("body=" + escapedComponent(ad)))
            return nullptr;
        auto adView = banner->privateObject()->webView();
        host->advance(0.3);
        adView->setTouched(true);
        adView->tapPageAtPoint({ 100, 25 });
        std::shared_ptr<BRXBrowserController> browser;
        // The page loaded, and the browser past the half second in which a new screen takes no tap.
        bool shown = pump([&] {
            browser = std::dynamic_pointer_cast<BRXBrowserController>(root->presentedViewController());
            return browser && browser->viewDidAppear() && !browser->webView()->isLoading() && title(*browser->webView()) == landingTitle
                && !host->application().isInOrUnderNewScreen(*browser->webView());
        });
        return shown ? browser : nullptr;
    }
    // An interstitial whose ad is the page, ready, presented over the root: its screen (none when it
    // did not come up).
    std::shared_ptr<BRXWebAppViewController> presentInterstitial(const std::string& page)
    {
        interstitial = BRXInterstitial::init();
        interstitial->setDelegate(heard);
        interstitial->loadRequest(requestFor("body=" + escapedComponent(page)));
        if (!pump([&] { return !heard->events.empty(); }) || heard->events != Events { "received" })
            return nullptr;
        interstitial->presentFromRootViewController(root);
        return std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController());
    }
    static pf::Point centreOf(pf::WebView& view, const std::string& id) { return centreOfElement(view, id); }
    // Whether the page's frame has drawn text (dark pixels near its top left).
    static bool hasInk(const std::shared_ptr<pf::Image>& image)
    {
        if (!image)
            return false;
        for (int y = 0; y < int(60 * image->scale()); ++y)
            for (int x = 0; x < int(120 * image->scale()); ++x) {
                pf::Color c = image->pixelAt(x, y);
                if (c.a > 0.5 && c.r < 0.3 && c.g < 0.3 && c.b < 0.3)
                    return true;
            }
        return false;
    }
    // Writes the screen when snapshots are asked for.
    void snapshot(const std::string& name)
    {
        const char* folder = std::getenv("AD_SCREENS_SNAPSHOTS");
        if (!folder)
            return;
        auto image = pf::Renderer::renderView(*window, 1, pf::Color::white());
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->writePNG((std::filesystem::path(folder) / name).string()));
    }

    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> root = std::make_shared<pf::ViewController>();
    std::shared_ptr<BRXBannerView> banner;
    std::shared_ptr<BRXInterstitial> interstitial;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

TEST_F(ScreensWebKit, ATapOnABannerOpensTheBrowserOnItsClickURLUntilDone)
{
    // The click goes to the fake server, an ad server's host: it carries the click's signal record.
    pf::UserDefaults::standardUserDefaults()->setObject_forKey(pf::Value("127.0.0.1"), "as_domains");
    std::string ad = "<html><body style=\"margin:0\"><a href=\"" + server.url("/landing/1.html?ai=AbC123")
        + "\" style=\"display:block;width:320px;height:50px;background:#c00;color:#fff;font:bold 26px sans-serif\">Tiskaverun Pro</a></body></html>";
    ASSERT_TRUE(showBanner("body=" + escapedComponent(ad) + "&h_X-Brxs-Click-Tracking-Urls=" + escapedComponent(server.url("/click"))));
    ASSERT_EQ(heard->events, (Events { "received" }));
    auto adView = banner->privateObject()->webView();
    host->advance(0.3);

    // The landing page is slow to come, as on a busy machine: its request's time-out (60 s) counts
    // real time, however many frames pass meanwhile.
    server.set("landing_delay", "2");
    std::shared_ptr<void> slow(nullptr, [&](void*) { server.set("landing_delay", "0"); });
    adView->setTouched(true); // what a finger's touch on the view does (the touch itself is the host's)
    adView->tapPageAtPoint({ 100, 25 });
    std::shared_ptr<BRXBrowserController> browser;
    ASSERT_TRUE(pump([&] {
        browser = std::dynamic_pointer_cast<BRXBrowserController>(root->presentedViewController());
        return browser && browser->webView() && !browser->webView()->isLoading() && title(*browser->webView()) == "Landing 1";
    }));
    slow.reset();
    EXPECT_EQ(heard->events, (Events { "received", "will present" }));
    auto page = browser->webView();
    pf::URL shown = page->request()->url();
    EXPECT_EQ(shown.path(), "/landing/1.html");
    EXPECT_EQ(shown.query().value_or("").rfind("ai=AbC123&ms=", 0), 0u) << shown.absoluteString();
    pf::Value fields = *BRXMacros::readJsonIntoDictionary(server.lastSignal("/landing/1.html"));
    EXPECT_FALSE(fields.dictionary().contains("error")) << fields.description();
    EXPECT_TRUE(fields.dictionary().contains("2")) << "the server decodes the click's record: " << fields.description();
    EXPECT_TRUE(pump([&] { return server.hits("/click") == 1; })) << "the click ping";
    EXPECT_EQ(adView->request()->url().path(), "/page") << "the banner's page stays";

    // The landing page's link, then back and forward from the toolbar.
    const auto& bar = browser->vars();
    EXPECT_FALSE(bar.backButton->isEnabled());
    if (std::getenv("AD_SCREENS_SNAPSHOTS")) {
        ASSERT_TRUE(pump([&] { return hasInk(page->pageImage()); }));
        host->advance(0.3);
        snapshot("ad-browser.png");
    }
    auto& keyboard = host->application().keyboard();
    page->tapPageAtPoint(centreOf(*page, "next"));
    ASSERT_TRUE(pump([&] { return !page->isLoading() && title(*page) == "Landing 2"; }));
    host->advance(0.1);
    EXPECT_FALSE(keyboard.isVisible()) << "a tap on a link brings no keyboard over the toolbar";
    EXPECT_TRUE(bar.backButton->isEnabled());
    EXPECT_FALSE(bar.forwardButton->isEnabled());
    bar.backButton->performAction();
    ASSERT_TRUE(pump([&] { return !page->isLoading() && title(*page) == "Landing 1"; }));
    host->advance(0.1);
    EXPECT_TRUE(bar.forwardButton->isEnabled());
    bar.forwardButton->performAction();
    ASSERT_TRUE(pump([&] { return !page->isLoading() && title(*page) == "Landing 2"; }));

    // A finger on the page's search field brings the keyboard, which takes what is typed; the
    // toolbar lies above it. A finger on blank space of the page takes it down, and then on Done
    // closes the browser.
    auto finger = [&](pf::View& view, pf::Point at) { host->tapAtPoint(pf::HeadlessHost::screenPoint(view, at)); };
    finger(*page, centreOf(*page, "search"));
    ASSERT_TRUE(pump([&] { return keyboard.isVisible(); }));
    EXPECT_TRUE(host->typeText("ads"));
    EXPECT_EQ(pf::test::pageAnswer(*page, "document.getElementById('search').value"), "ads");
    auto done = bar.doneButton->view();
    ASSERT_TRUE(done);
    pf::Point doneCentre { done->bounds().midX(), done->bounds().midY() };
    EXPECT_FALSE(keyboard.shownFrame().intersects(bar.toolbar->convertRect_toView(bar.toolbar->bounds(), nullptr)));
    finger(*page, { 160, page->bounds().height() - 10 });
    ASSERT_TRUE(pump([&] { return !keyboard.isVisible(); }));
    finger(*done, doneCentre);
    ASSERT_TRUE(pump([&] { return root->presentedViewController() == nullptr; }));
    host->advance(1);
    EXPECT_EQ(heard->events, (Events { "received", "will present", "will dismiss", "did dismiss" }));
    EXPECT_EQ(server.hits("/click"), 1);
    EXPECT_EQ(adView->superview(), banner) << "the banner shows its ad again";
}

// A landing page that gives its text field the focus at every press on it and whenever the field
// loses it: once the player has tapped the field, the keyboard is up and the page keeps the focus
// there; the toolbar lies above the keyboard, so a finger at Done's place closes the browser all the
// same.
TEST_F(ScreensWebKit, AFocusTrappingLandingPageCannotKeepTheBrowserOpen)
{
    auto browser = browserOnLanding(server.url("/page?body=" + escapedComponent(tk::test::focusTrapPage("trap"))), "trap");
    ASSERT_TRUE(browser);
    auto page = browser->webView();
    auto& keyboard = host->application().keyboard();
    auto finger = [&](pf::View& view, pf::Point at) { host->tapAtPoint(pf::HeadlessHost::screenPoint(view, at)); };
    // Two fingers on the field (at the top of the page): the keyboard is up, the field keeps the focus.
    for (int tap = 0; tap < 2; ++tap) {
        finger(*page, { 160, 30 });
        ASSERT_TRUE(pump([&] { return keyboard.isVisible(); }));
        host->advance(pf::Keyboard::kAnimationDuration + 0.05);
        EXPECT_EQ(pf::test::pageAnswer(*page, "document.activeElement.id"), "trap");
    }
    auto done = browser->vars().doneButton->view();
    ASSERT_TRUE(done);
    finger(*done, { done->bounds().midX(), done->bounds().midY() });
    EXPECT_TRUE(pumpWithEngine(*host, [&] { return root->presentedViewController() == nullptr; }, 10)) << "Done closed the browser";
    EXPECT_TRUE(pumpWithEngine(*host, [&] { return !keyboard.isVisible(); }, 10)) << "and the keyboard went with the page";
    host->advance(1);
    EXPECT_EQ(heard->events, (Events { "received", "will present", "will dismiss", "did dismiss" }));
}

// A landing page that reloads itself 10 ms after each load: one press on Done, held as a finger
// holds it (0.1 s, and until the page has started loading again twice), closes the browser.
TEST_F(ScreensWebKit, OneHeldPressOnDoneClosesTheBrowserOverAPageReloadingItself)
{
    const char* page = "<html><head><title>Reloading</title></head><body><p>Just a moment</p>"
                       "<script>setTimeout(function () { location.reload(); }, 10);</script></body></html>";
    auto browser = browserOnLanding(server.url("/page?body=" + escapedComponent(page)), "Reloading");
    ASSERT_TRUE(browser);
    auto webView = browser->webView();
    auto done = browser->vars().doneButton->view();
    ASSERT_TRUE(done);
    const pf::Point finger = pf::HeadlessHost::screenPoint(*done, done->bounds().center());
    host->touchDown(finger);
    const double until = pf::Clock::monotonic() + 0.1;
    int starts = 0;
    bool wasLoading = webView->isLoading();
    EXPECT_TRUE(pump([&] {
        bool loading = webView->isLoading();
        if (loading && !wasLoading)
            ++starts;
        wasLoading = loading;
        return pf::Clock::monotonic() >= until && starts >= 2;
    })) << "the page went on reloading under the finger";
    host->touchUp(finger);
    EXPECT_TRUE(pumpWithEngine(*host, [&] { return root->presentedViewController() == nullptr; }, 10)) << "Done closed the browser";
}

// The ways out of the kit's screens wait on nothing of their pages: with the pages' process held
// without using the processor (it starts no load and answers no script until the process watch
// ends it, 15 s on), Done closes the in-app browser and the kit's close button the full-screen ad
// at the first tap: the tap starts the screen's slide away, which ends on the clock alone, with
// the engine never asked to go on. No screen waits for the held process's end: the process is
// ended, if at all, only by the close itself (the last page a held process serves ends it at once
// as it closes), never by the watch's bounds.
TEST_F(ScreensWebKit, WithThePagesProcessHeldEachScreenClosesAtTheFirstTap)
{
    auto browser = browserOnLanding(server.url("/landing/1.html"), "Landing 1");
    ASSERT_TRUE(browser);
    LogCapture capture;
    const unsigned endings = pf::WebKitProcessWatch::shared().endings();
    // The ends the watch made that no close of a last page made.
    auto endsButClosings = [&] {
        auto lines = capture.messages();
        auto closings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("(it held its last page when that page closed)") != std::string::npos;
        });
        return long(pf::WebKitProcessWatch::shared().endings() - endings) - long(closings);
    };
    // One tap at the centre of the way out, held process and all: the screen starts to go at once
    // and is gone at its slide's end.
    auto closesAtTheTap = [&](pf::View& wayOut) {
        pf::test::HeldWebProcesses held;
        ASSERT_TRUE(held.any());
        host->tapAtPoint(pf::HeadlessHost::screenPoint(wayOut, { wayOut.bounds().midX(), wayOut.bounds().midY() }));
        ASSERT_FALSE(heard->events.empty());
        EXPECT_EQ(heard->events.back(), "will dismiss") << "the tap started the screen's close";
        host->advance(pf::ViewController::kModalTransitionDuration + 2 * pf::HeadlessHost::kFrameInterval);
        EXPECT_EQ(root->presentedViewController(), nullptr) << "the screen went at its slide's end";
        EXPECT_EQ(endsButClosings(), 0) << "the held process was ended by more than the close";
    };
    closesAtTheTap(*browser->vars().doneButton->view());
    host->advance(1);

    const char* page = "<html><head><title>interstitial</title></head><body>Tiskaverun Pro</body></html>";
    auto interstitial = BRXInterstitial::init();
    interstitial->setDelegate(heard);
    interstitial->loadRequest(requestFor("body=" + escapedComponent(page)));
    ASSERT_TRUE(pump([&] { return interstitial->isReady(); }));
    interstitial->presentFromRootViewController(root);
    auto screen = std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(pump([&] { return screen->webView() && !screen->webView()->isLoading() && screen->webView()->title() == "interstitial"; }));
    ASSERT_TRUE(pump([&] { return !host->application().isInOrUnderNewScreen(*screen->closeButton()); })) << "the close button takes taps";
    closesAtTheTap(*screen->closeButton());
}

// An interstitial's ad from an ordinary ad-page URL (a path of more than one character) becomes
// ready, pings its impression once when shown, closes from its page's button and cannot be shown
// again.
TEST_F(ScreensWebKit, AnInterstitialIsShownOnceAndClosedByItsPagesButton)
{
    const char* page = R"(<!DOCTYPE html><html style="height:100%"><head><title>interstitial</title></head>)"
                       R"(<body style="margin:0;height:100%;background:linear-gradient(#36a,#124);color:#fff;font:bold 18px sans-serif;text-align:center">)"
                       R"(<h1 style="margin:0;padding-top:150px;font-size:38px">Tiskaverun Pro</h1><p>All puzzle packs, no ads</p>)"
                       R"(<button id="shut" style="font-size:20px;padding:8px 24px" onclick="location.href='bxmsg://x/close'">close</button></body></html>)";
    auto interstitial = BRXInterstitial::init();
    interstitial->setDelegate(heard);
    interstitial->loadRequest(requestFor("body=" + escapedComponent(page) + "&h_X-Brxs-Tracking-Urls=" + escapedComponent(server.url("/imp"))));
    ASSERT_TRUE(pump([&] { return !heard->events.empty(); }));
    ASSERT_EQ(heard->events, (Events { "received" }));
    ASSERT_TRUE(interstitial->isReady());
    EXPECT_EQ(server.hits("/imp"), 0) << "not yet shown";

    interstitial->presentFromRootViewController(root);
    auto screen = std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(heard->events, (Events { "received", "will present" }));
    ASSERT_TRUE(pump([&] { return server.hits("/imp") == 1; })) << "the impression";
    host->advance(0.7);
    auto view = screen->webView();
    ASSERT_TRUE(view);
    EXPECT_EQ(title(*view), "interstitial");
    ASSERT_TRUE(pump([&] { return view->pageImage() != nullptr; }));
    snapshot("ad-interstitial.png");

    // A finger on the page's close button.
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*view, centreOf(*view, "shut")));
    ASSERT_TRUE(pump([&] { return root->presentedViewController() == nullptr; }));
    host->advance(1);
    EXPECT_EQ(heard->events, (Events { "received", "will present", "will dismiss", "did dismiss" }));
    EXPECT_EQ(server.hits("/imp"), 1);

    interstitial->presentFromRootViewController(root);
    EXPECT_EQ(heard->events, (Events { "received", "will present", "will dismiss", "did dismiss", "failed 6" }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(server.hits("/imp"), 1);
}

// An interstitial whose page opens a landing page in the in-app browser and sends "close" while
// the browser still slides in: the interstitial goes once the slide has ended, taking the browser
// with it, each dismissal reported once.
TEST_F(ScreensWebKit, AnInterstitialClosedWhileItsBrowserSlidesInGoes)
{
    std::string page = R"(<!DOCTYPE html><html><head><title>interstitial</title></head><body style="margin:0">)"
                       R"(<button id="go" style="font-size:30px;width:320px;height:200px" onclick="location.href='bxmsg://x/open?a=browser&u=)"
        + escapedComponent(server.url("/landing/1.html")) + R"('">Tiskaverun Pro</button></body></html>)";
    auto screen = presentInterstitial(page);
    ASSERT_TRUE(screen) << "events: " << heard->events.size();
    host->advance(0.7);
    auto view = screen->webView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return !view->isLoading() && title(*view) == "interstitial"; }));

    // Virtual time stands while the engine answers: the browser's slide waits for the test.
    auto still = [&](const std::function<bool()>& condition) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            host->runPending();
            std::this_thread::yield();
        }
        return true;
    };
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*view, centreOf(*view, "go")));
    std::shared_ptr<BRXBrowserController> browser;
    ASSERT_TRUE(still([&] { return (browser = std::dynamic_pointer_cast<BRXBrowserController>(screen->presentedViewController())) != nullptr; }));
    host->advance(0.1);
    ASSERT_FALSE(browser->viewDidAppear()) << "the browser still slides in";
    pf::test::pageAnswer(*view, "location.href='bxmsg://x/close'");
    ASSERT_TRUE(still([&] { return heard->events.size() == 3; }));
    EXPECT_EQ(heard->events, (Events { "received", "will present", "will dismiss" }));
    EXPECT_EQ(root->presentedViewController(), screen) << "it waits for the slide";

    host->advance(2);
    ASSERT_TRUE(pump([&] { return root->presentedViewController() == nullptr; }));
    host->advance(1);
    EXPECT_EQ(heard->events, (Events { "received", "will present", "will dismiss", "did dismiss" }));
    std::weak_ptr<BRXWebAppViewController> screenLeft = screen;
    std::weak_ptr<BRXBrowserController> browserLeft = browser;
    screen.reset();
    browser.reset();
    view.reset();
    host->advance(0.1);
    EXPECT_TRUE(screenLeft.expired());
    EXPECT_TRUE(browserLeft.expired());
}

// A landing page that grows 160 MB a second in the browser: the shared web process is ended soon
// after it passes its limit (512 MB in tests), by the engine (the process watch's memory bound is
// set past the page's cap here, so that only one of them ends it and logs); the browser keeps its
// toolbar, Done closes it, and the next ad's page loads in a new process.
TEST_F(ScreensWebKit, ALandingPageThatReachesTheMemoryLimitIsEndedAndDoneClosesTheBrowser)
{
    pf::test::WatchBounds bounds({ .memory = 4 });
    const std::string landing = R"(<!DOCTYPE html><html><head><title>growing</title></head><body><script>var keep = [];)"
                                R"(setInterval(function () { if (keep.length >= 64) return; var a = new Uint8Array(16 * 1048576);)"
                                R"( for (var i = 0; i < a.length; i += 4096) a[i] = 1; keep.push(a); document.title = 'held ' + keep.length * 16; }, 100);)"
                                R"(</script></body></html>)";
    std::string ad = "<html><body style=\"margin:0\"><a href=\"" + server.url("/page?body=" + escapedComponent(landing))
        + "\" style=\"display:block;width:320px;height:50px;background:#c00\">Tiskaverun Pro</a></body></html>";
    ASSERT_TRUE(showBanner("body=" + escapedComponent(ad)));
    auto adView = banner->privateObject()->webView();
    host->advance(0.3);
    LogCapture capture;
    adView->setTouched(true);
    adView->tapPageAtPoint({ 100, 25 });
    std::shared_ptr<BRXBrowserController> browser;
    ASSERT_TRUE(pump([&] {
        browser = std::dynamic_pointer_cast<BRXBrowserController>(root->presentedViewController());
        return browser && browser->viewDidAppear() && browser->webView();
    }));
    // The browser hears its page's end (a failed load) once the engine has ended the process.
    bool failed = false;
    auto token = BRXNotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        "webViewDidFailLoad", browser->webView().get(), nullptr, [&](const pf::Notification&) { failed = true; });
    std::shared_ptr<void> observing(nullptr, [&](void*) { BRXNotificationCenter::defaultCenter().removeObserver(token); });
    // Generous: on a starved machine the page takes minutes to grow to the limit.
    ASSERT_TRUE(pumpWithEngine(*host, [&] { return failed; }, 180)) << "the page's load never failed: " << browser->webView()->title();
    auto lines = capture.messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.rfind("web view: the web process reached its memory limit (", 0) == 0
                      || line.rfind("web view: the web process holds ", 0) == 0;
              }),
              1);
    EXPECT_NE(browser->webView()->title(), "held 1024");

    auto done = browser->vars().doneButton->view();
    ASSERT_TRUE(done);
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*done, { done->bounds().midX(), done->bounds().midY() }));
    ASSERT_TRUE(pump([&] { return root->presentedViewController() == nullptr; })) << "Done closed the browser";
    host->advance(1);
    // (The banner, whose page ended too, may meanwhile have asked for its next ad.)
    EXPECT_EQ(std::count(heard->events.begin(), heard->events.end(), "did dismiss"), 1);

    banner->removeFromSuperview();
    heard->events.clear();
    ASSERT_TRUE(showBanner("body=" + escapedComponent("<html><head><title>next</title></head><body>next</body></html>")));
    EXPECT_EQ(heard->events, (Events { "received" }));
    EXPECT_TRUE(pump([&] { return title(*banner->privateObject()->webView()) == "next"; }));
}

// An interstitial whose page holds 96 MB and runs two Web Workers that loop for ever, closed by its
// close button: the page runs nothing more, and the web process soon uses no processor and has given
// the memory back.
TEST_F(ScreensWebKit, AClosedInterstitialsPageRunsNothingMoreAndGivesItsMemoryBack)
{
    const std::string page = std::string("<!DOCTYPE html><html><head><title>interstitial</title></head><body>") + pf::test::kHoldingBusyPageScript
        + "</body></html>";
    // Only the page's view is held here, as anything may hold it: the screen's close ends the page.
    std::shared_ptr<BRXWebView> view;
    {
        auto screen = presentInterstitial(page);
        ASSERT_TRUE(screen);
        view = screen->webView();
    }
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return title(*view) == "busy"; }));
    const pid_t process = pf::test::theWebProcess();
    ASSERT_NE(process, 0);
    pf::test::ProcessLetGo letGo(process, 64);

    host->advance(0.7);
    auto close = std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController())->closeButton();
    ASSERT_TRUE(close);
    host->tapAtPoint(pf::HeadlessHost::screenPoint(*close, { close->bounds().midX(), close->bounds().midY() }));
    ASSERT_TRUE(pump([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_TRUE(pump([&] { return letGo.letGo(); })) << letGo.describe();
    EXPECT_EQ(pf::test::theWebProcess(), process) << "the process went on";
}

} // namespace
