/*
 * Drives the kit's full-screen ad screens (the web-app screen, the in-app browser and the
 * interstitial) inside a launched headless app on a fake web engine, and checks what each step
 * reports and changes. The AdScreens fixture builds the app, key window and root controller and
 * takes the interstitial's delegate manager, so the screens a test presents report their
 * will-present, will-dismiss and did-dismiss calls to one ScreenListener. Time moves only through
 * host->advance, so a test presents, advances past the slide, acts and advances again. It then
 * checks the listener, the status bar, the idle timer and the page events that sdkEvents pulls out
 * of the engine's evaluated scripts. TearDown lets any slide finish and requires the full-screen
 * ad count back at zero, so a test must leave no screen up.
 */
#include "AdTestSupport.h"
#include "BannerTestHome.h"
#include "bannerads/BRXBannerWebViewDelegate.h"
#include "bannerads/BRXBrowserController.h"
#include "bannerads/BRXBrowserWebViewDelegate.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXIntrinsicImageData.h"
#include "bannerads/BRXIntrinsicImages.h"
#include "bannerads/BRXInterstitial.h"
#include "bannerads/BRXNotificationCenter.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXStatistics.h"
#include "bannerads/BRXWebAppViewController.h"
#include "bannerads/BRXWebAppWebViewDelegate.h"
#include "bannerads/BRXWebView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/NullAudioDevice.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ComposeViewControllers.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScreenHeight.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// Records each interstitial delegate call as a short phrase, in the order it arrives, so a test
// can compare the whole sequence with one Events literal. The tests that loop over cases clear it
// at the start of each case because the fixture keeps one listener for the whole test.
struct ScreenListener : BRXInterstitialDelegate {
    void interstitialWillPresentScreen(BRXInterstitial&) override { heard.push_back("will present"); }
    void interstitialWillDismissScreen(BRXInterstitial&) override { heard.push_back("will dismiss"); }
    void interstitialDidDismissScreen(BRXInterstitial&) override { heard.push_back("did dismiss"); }
    void interstitialWillLeaveApplication(BRXInterstitial&) override { heard.push_back("will leave"); }
    Events heard;
};

// Counts the kit screens' presentation and dismissal notices on the default centre.
struct FullScreenNotices {
    // Registers one block per notice name with a null object, so a notice from any sender counts.
    // The blocks capture this, so an instance must stay where it was built while its tokens are
    // registered; the tests build it on the stack inside each loop pass.
    FullScreenNotices()
    {
        auto& center = pf::NotificationCenter::defaultCenter();
        tokens.push_back(center.addObserverForName_object_queue_usingBlock("kAdModalViewControllerWillPresentFullScreen", nullptr, nullptr,
                                                                           [this](const pf::Notification&) { ++presented; }));
        tokens.push_back(center.addObserverForName_object_queue_usingBlock("kAdModalViewControllerDidDismissFullScreen", nullptr, nullptr,
                                                                           [this](const pf::Notification&) { ++dismissed; }));
    }
    // Removes every observer it added, so the counts of one case never rise from another case's
    // screens and no block is left pointing at a destroyed object.
    ~FullScreenNotices()
    {
        for (auto token : tokens)
            pf::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // presented and dismissed are compared in the tests: equal counts mean every screen that
    // announced itself also announced its going.
    int presented = 0;
    int dismissed = 0;
    // Tokens from the default centre, kept only so the destructor can remove exactly these
    // observers.
    std::vector<pf::NotificationCenter::ObserverToken> tokens;
};

// The kit's events sent to pages ("onshow", "expanding", ...) among the scripts the engine ran,
// from the index `from` on.
Events sdkEvents(const pf::FakeWebEngine& engine, size_t from = 0)
{
    // A script counts as a kit event when it starts with this prefix; rfind with position 0 is a
    // starts-with test. The name is the text up to the next quote, so
    // BRXS_ReceiveMessage("onshow", ...) gives "onshow". If no closing quote follows, find returns
    // npos and substr takes the rest of the script.
    static const std::string prefix = "BRXS_ReceiveMessage(\"";
    Events events;
    const auto& scripts = engine.evaluatedScripts();
    // Starting at `from` lets a test record the script count before a step and see only the events
    // that step caused.
    for (size_t i = from; i < scripts.size(); ++i)
        if (scripts[i].rfind(prefix, 0) == 0)
            events.push_back(scripts[i].substr(prefix.size(), scripts[i].find('"', prefix.size()) - prefix.size()));
    return events;
}

// Dereferences the result of URLWithString without a check, so it relies on every text passed here
// parsing as a URL.
pf::URL url(const std::string& text) { return *pf::URL::URLWithString(text); }

// A launched headless app whose key window shows the publisher's screen, on the fake web engine;
// the screens report to an interstitial's delegate manager.
class AdScreens : public ::testing::Test {
protected:
    // The order matters: the host launches the shared application before anything touches it, and
    // the fake engine is installed before any web view is made. The window is made key and visible
    // before root is attached, so root's view is in a window; a presentation from a controller
    // whose view is in no window is refused in a later test. The delegate manager comes from the
    // interstitial so every screen reports to listener, and runPending drains queued work so tests
    // start from a settled app.
    void SetUp() override
    {
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        engine = pf::FakeWebEngine::install();
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<pf::ViewController>();
        window->setRootViewController(root);
        interstitial = BRXInterstitial::init();
        listener = std::make_shared<ScreenListener>();
        interstitial->setDelegate(listener);
        manager = interstitial->privateObject()->delegateManager();
        host->runPending();
    }
    // Advancing one second first lets any slide still running end, so a screen closed just before
    // the test ended has been counted down. Resources go in reverse order of SetUp: the
    // interstitial and controllers first, then the engine is uninstalled, and the host last.
    void TearDown() override
    {
        host->advance(1);
        EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0) << "a screen left up holds back every later banner's refresh";
        interstitial.reset();
        root.reset();
        window.reset();
        pf::WebView::setEngine(nullptr);
        host.reset();
    }
    const Events& heard() const { return listener->heard; }
    // Builds a web-app screen (by default with no web view passed in), ties it to the shared
    // manager and presents it from root; the slide has only begun when this returns, so callers
    // advance about 0.7 s before treating it as up.
    std::shared_ptr<BRXWebAppViewController> presentWebApp(std::shared_ptr<BRXWebView> webView = nullptr)
    {
        auto screen = BRXWebAppViewController::initWithWebView(std::move(webView));
        screen->setDelegateManager(manager);
        screen->presentFromViewController(root);
        return screen;
    }

    BannerTestHome home;
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<pf::Window> window;
    std::shared_ptr<pf::ViewController> root;
    std::shared_ptr<BRXInterstitial> interstitial;
    std::shared_ptr<ScreenListener> listener;
    // Shared by every screen a test presents, which is what lets the listener see nested screens
    // stay silent.
    std::shared_ptr<BRXDelegateManager> manager;
};

TEST_F(AdScreens, OnlyTheFirstScreenSpeaksForTheAdAndPutsTheAppBackAsItWas)
{
    struct Case {
        bool statusBarHidden;
        bool idleTimerDisabled;
    };
    // Two starting states, both off and both on, so the check after the screen goes proves the app
    // is put back as it was rather than just reset to off.
    for (Case c : { Case { false, false }, Case { true, true } }) {
        SCOPED_TRACE(c.statusBarHidden);
        auto& app = pf::Application::sharedApplication();
        app.setStatusBarHidden(c.statusBarHidden);
        app.setIdleTimerDisabled(c.idleTimerDisabled);
        listener->heard.clear();
        FullScreenNotices notices;

        // Presenting reports will-present at once and hides the status bar and disables the idle
        // timer at once, even though the slide is still running.
        auto webApp = presentWebApp();
        EXPECT_EQ(heard(), (Events { "will present" }));
        EXPECT_TRUE(app.isStatusBarHidden());
        EXPECT_TRUE(app.isIdleTimerDisabled());
        EXPECT_TRUE(webApp->isFirstBRXViewController());
        EXPECT_FALSE(webApp->view()->isUserInteractionEnabled()) << "no touches while it slides in";
        // 0.7 s is longer than the slide, so viewDidAppear has run and touches are accepted again.
        host->advance(0.7);
        EXPECT_TRUE(webApp->viewDidAppear());
        EXPECT_TRUE(webApp->view()->isUserInteractionEnabled());

        // A browser over it: nested, it reports nothing and leaves the status bar and idle timer.
        auto browser = std::make_shared<BRXBrowserController>();
        browser->setDelegateManager(manager);
        browser->presentFromViewController(webApp);
        host->advance(0.7);
        EXPECT_FALSE(browser->isFirstBRXViewController());
        EXPECT_EQ(webApp->presentedViewController(), browser);
        // Done dismisses only the browser; the web-app screen under it stays presented and nothing
        // more reaches the listener, because the browser is not the first kit screen.
        browser->vars().doneButton->performAction();
        host->advance(0.7);
        EXPECT_EQ(webApp->presentedViewController(), nullptr);
        EXPECT_EQ(heard(), (Events { "will present" }));
        EXPECT_TRUE(app.isStatusBarHidden());
        EXPECT_TRUE(app.isIdleTimerDisabled());
        // Once the presented chain lets go of the browser, the test's reference is the last one,
        // so dropping it must free the browser.
        std::weak_ptr<BRXBrowserController> browserLeft = browser;
        browser.reset();
        EXPECT_TRUE(browserLeft.expired()) << "a dismissed screen does not keep itself";

        // will-dismiss is reported at once and the app's status bar and idle timer are put back to
        // the case's starting values before the slide out, while did-dismiss waits for the slide
        // to end.
        webApp->relinquishScreen();
        EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
        EXPECT_EQ(app.isStatusBarHidden(), c.statusBarHidden);
        EXPECT_EQ(app.isIdleTimerDisabled(), c.idleTimerDisabled);
        host->advance(0.7);
        EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" })) << "did-dismiss once the screen has gone";
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // A second relinquish on a screen already gone must report nothing; the listener keeps its
        // three entries.
        webApp->relinquishScreen();
        host->advance(0.7);
        EXPECT_EQ(heard().size(), 3u) << "a screen is given up once";
        // Two notices each way, one for the web-app screen and one for the browser over it, which
        // shows nested screens still post the default-centre notices even though they do not call
        // the delegate.
        EXPECT_EQ(notices.presented, 2);
        EXPECT_EQ(notices.dismissed, 2);
        std::weak_ptr<BRXWebAppViewController> webAppLeft = webApp;
        webApp.reset();
        EXPECT_TRUE(webAppLeft.expired());
    }
}

// A web-app screen given up while a screen over it (the in-app browser, a composer) slides in or
// out still goes once that slide has ended, reporting once, the app put back only then.
TEST_F(AdScreens, AnAdScreenGoesWhateverTheScreenOverItIsDoing)
{
    struct Case {
        const char* what;
        bool composer;   // a mail composer over the screen, else the in-app browser
        // slidingOut true means Done or a dismiss was issued after the screen over it was fully
        // up, so the 0.15 s advance lands in the middle of its slide out.
        bool slidingOut; // the screen over it was closed 0.15 s before, else it was opened then
        bool closeButton; // the screen's close button, else the page's "close"
    };
    const Case cases[] = {
        { "the page closes it while the browser slides in", false, false, false },
        { "its close button while the browser slides in", false, false, true },
        { "Done, then its close button 0.15 s later", false, true, true },
        { "Done, then the page closes it 0.15 s later", false, true, false },
        { "the page closes it while a composer slides in", true, false, false },
        { "the page closes it while a composer slides out", true, true, false },
    };
    auto& app = pf::Application::sharedApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener->heard.clear();
        FullScreenNotices notices;
        auto webApp = presentWebApp();
        // The web-app screen must be fully in before the screen over it is opened, so only the
        // upper screen is sliding when the web app is given up.
        host->advance(0.7);
        ASSERT_TRUE(webApp->viewDidAppear());

        std::shared_ptr<pf::ViewController> over;
        if (c.composer) {
            over = std::make_shared<pf::MailComposeViewController>();
            webApp->presentViewController_animated_completion(over, true);
        } else {
            auto browser = std::make_shared<BRXBrowserController>();
            browser->setDelegateManager(manager);
            browser->presentFromViewController(webApp);
            over = browser;
        }
        ASSERT_EQ(webApp->presentedViewController(), over);
        if (c.slidingOut) {
            host->advance(0.7);
            if (auto browser = std::dynamic_pointer_cast<BRXBrowserController>(over))
                browser->vars().doneButton->performAction();
            else
                over->dismissViewControllerAnimated_completion(true);
        }
        // 0.15 s is shorter than the slides, which take well under the 0.7 s the tests wait, so
        // the upper screen is still moving when the web app is closed.
        host->advance(0.15);

        // Both ways out are tried: the close button's touch-up action and the page's close, which
        // goes through relinquishScreen.
        if (c.closeButton)
            webApp->closeButton()->sendActionsForControlEvents(pf::ControlEventTouchUpInside);
        else
            webApp->relinquishScreen();
        // The delegate hears will-dismiss at once, but the app's status bar and idle timer stay as
        // the screen set them until the screen has actually gone.
        EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
        EXPECT_TRUE(app.isStatusBarHidden()) << "the screen is still up";
        EXPECT_TRUE(app.isIdleTimerDisabled());

        // Two seconds covers the upper screen's slide and the web app's own slide out, after which
        // the whole chain is off root.
        host->advance(2);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" }));
        EXPECT_FALSE(app.isStatusBarHidden());
        EXPECT_FALSE(app.isIdleTimerDisabled());
        // Equal counts whichever upper screen was used; the composer posts none and the browser
        // posts one of each, so only equality is checked.
        EXPECT_EQ(notices.presented, notices.dismissed);
        // A second relinquish after the screen has gone must not add a second did-dismiss.
        webApp->relinquishScreen();
        host->advance(1);
        EXPECT_EQ(heard().size(), 3u) << "given up once";
        std::weak_ptr<BRXWebAppViewController> webAppLeft = webApp;
        std::weak_ptr<pf::ViewController> overLeft = over;
        webApp.reset();
        over.reset();
        EXPECT_TRUE(webAppLeft.expired());
        // Neither screen may be kept alive by the other or by a pending slide once the test drops
        // its references.
        EXPECT_TRUE(overLeft.expired());
    }
}

// No controller, one whose view is in no window, or another kit's full-screen thing up (a dialog
// of the offer wall holding the screen): the screen is not presented and nothing changes.
TEST_F(AdScreens, APresentationThatCannotHappenChangesNothing)
{
    auto& app = pf::Application::sharedApplication();
    auto outside = std::make_shared<pf::ViewController>(); // its view is in no window
    auto otherKitsDialog = std::make_shared<pf::View>(window->bounds());
    struct Case {
        std::shared_ptr<pf::ViewController> from;
        bool otherKitUp;
        const char* logged;
    };
    // Three refusals: no controller, a controller outside any window, and root while another kit
    // holds the screen; each must log one message containing the given text.
    for (const Case& c : { Case { nullptr, false, "No UIViewController supplied to the ad.  Cannot continue." },
                           Case { outside, false, "cannot present it now" }, Case { root, true, "cannot present it now" } }) {
        SCOPED_TRACE(c.logged + std::string(c.otherKitUp ? " (another kit's screen up)" : ""));
        std::shared_ptr<pf::FullScreenClaim> claim;
        // The claim and the dialog added to the window together make the other kit's screen count
        // as up; the claim is released when `claim` goes out of scope at the end of the pass.
        if (c.otherKitUp) {
            claim = pf::FullScreenClaim::claim("offerwall", otherKitsDialog);
            window->addSubview(otherKitsDialog);
        }
        // Captures the log for this pass only, so exactly one message is expected from the refused
        // presentation.
        LogCapture log;
        auto screen = BRXWebAppViewController::initWithWebView(nullptr);
        screen->setDelegateManager(manager);
        screen->presentFromViewController(c.from);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find(c.logged), std::string::npos);
        EXPECT_TRUE(heard().empty());
        EXPECT_FALSE(root->presentedViewController());
        // A refused presentation must not raise the full-screen count, or TearDown and later
        // banners would see a screen that never showed.
        EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0);
        EXPECT_FALSE(app.isStatusBarHidden());
        EXPECT_FALSE(app.isIdleTimerDisabled());
        std::weak_ptr<BRXWebAppViewController> left = screen;
        screen.reset();
        EXPECT_TRUE(left.expired());
        // Taken out every pass so the next case starts with nothing over the window; removing a
        // view with no superview is a no-op for the first two cases.
        otherKitsDialog->removeFromSuperview();
    }
}

TEST_F(AdScreens, AWebAppScreenStaysOnceAfterAnOutsideAppAndNestedScreensGoWithTheirParent)
{
    auto& app = pf::Application::sharedApplication();
    // A page title is set so the engine has a page to load; the screen must have loaded it before
    // the opener flag is set.
    engine->page("http://ads.test/page").title = "page";
    auto webApp = BRXWebAppViewController::initWithWebView(nullptr);
    webApp->setDelegateManager(manager);
    webApp->load(url("http://ads.test/page"));
    webApp->presentFromViewController(root);
    host->advance(0.7);
    ASSERT_TRUE(webApp->webViewDelegate()->hasLoadedAtLeastOnce());

    // The page opened another app (the opener marks it so).
    webApp->webViewDelegate()->opener()->setDidOpenAnotherApplication(true);
    host->pressHomeButton();
    // The status bar is shown while away so the check after the return proves the screen hides it
    // again rather than finding it still hidden.
    app.setStatusBarHidden(false);
    host->returnToForeground();
    host->advance(0.7);
    EXPECT_EQ(root->presentedViewController(), webApp) << "kept once";
    // The flag is cleared on that first return, so only one return is excused.
    EXPECT_FALSE(webApp->webViewDelegate()->opener()->didOpenAnotherApplication());
    EXPECT_TRUE(app.isStatusBarHidden()) << "hidden again";
    EXPECT_EQ(heard(), (Events { "will present" }));

    // With the flag now clear, this return closes the screen and restores the status bar shown
    // before it.
    host->pressHomeButton();
    host->returnToForeground();
    host->advance(0.7);
    EXPECT_EQ(root->presentedViewController(), nullptr) << "the second return closes it";
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" }));
    EXPECT_FALSE(app.isStatusBarHidden()) << "shown as before the screen";

    // A browser over a web-app screen: both go, the first one speaking for them.
    listener->heard.clear();
    webApp = presentWebApp();
    host->advance(0.7);
    auto browser = std::make_shared<BRXBrowserController>();
    browser->setDelegateManager(manager);
    browser->presentFromViewController(webApp);
    host->advance(0.7);
    std::weak_ptr<BRXWebAppViewController> webAppLeft = webApp;
    std::weak_ptr<BRXBrowserController> browserLeft = browser;
    // After the test drops both references, only the presented chain holds the screens; the return
    // to the app must close both and free both.
    webApp.reset();
    browser.reset();
    host->pressHomeButton();
    host->returnToForeground();
    host->advance(0.7);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Only the web-app screen reports, as the first kit screen, though two screens go.
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" }));
    EXPECT_TRUE(webAppLeft.expired());
    EXPECT_TRUE(browserLeft.expired());
}

// A screen destroyed while it is up tells the count of full-screen ads that it went. Here the
// publisher let go of the controller a web-app screen was presented from, and a browser is over
// that screen: on the return to the app the browser leaves its going to the screen under it,
// which has no presenter to take the browser down, and the browser goes with it, never dismissed.
TEST_F(AdScreens, AScreenDestroyedWhileUpGivesItsCountBack)
{
    auto webApp = presentWebApp();
    host->advance(0.7);
    auto browser = std::make_shared<BRXBrowserController>();
    browser->setDelegateManager(manager);
    browser->presentFromViewController(webApp);
    host->advance(0.7);
    // Two, one per screen up: the web-app screen and the browser over it each add to the count.
    ASSERT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 2);
    std::weak_ptr<BRXBrowserController> browserLeft = browser;
    webApp.reset();
    browser.reset();
    // Replacing the window's root and dropping root leaves the web-app screen with no presenter,
    // which is the situation the test's comment describes.
    window->setRootViewController(std::make_shared<pf::ViewController>());
    root.reset();

    host->pressHomeButton();
    host->returnToForeground();
    host->advance(0.7);
    EXPECT_TRUE(browserLeft.expired());
    // Both counts are given back though neither screen was dismissed, because each screen gives
    // its count back when it is destroyed while up.
    EXPECT_EQ(BRXObjectPrivate::fullScreenAdsShown(), 0);
}

// Flexible spaces are shown as "~" and other items by accessibility label, so a whole toolbar
// compares as one list.
Events toolbarLabels(const BRXBrowserController& browser)
{
    Events labels;
    for (const auto& item : browser.toolbar()->items())
        labels.push_back(item->isFlexibleSpace() ? "~" : item->accessibilityLabel());
    return labels;
}

TEST_F(AdScreens, TheBrowserToolbarFollowsThePage)
{
    engine->page("http://landing.test/one").title = "one";
    engine->page("http://landing.test/two").title = "two";
    engine->page("http://landing.test/broken").failure = pf::Error { "test", -1, {} };
    auto adEngine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
    auto browser = std::make_shared<BRXBrowserController>();
    browser->setAdController(adEngine);
    browser->setDelegateManager(manager);
    // The referring URL sets the Referer header; the check below expects only the host "ads.test",
    // not the full creative URL.
    browser->load_referringURL(url("http://landing.test/one"), url("http://ads.test/creative?slot=1"));
    EXPECT_FALSE(browser->webView()) << "the URL waits for the web view";
    browser->presentFromViewController(root);
    ASSERT_TRUE(browser->webView());
    ASSERT_TRUE(browser->webView()->request());
    EXPECT_EQ(browser->webView()->request()->url().absoluteString(), "http://landing.test/one");
    EXPECT_EQ(browser->webView()->request()->valueForHTTPHeaderField("Referer"), std::optional<std::string>("ads.test"));
    // The page in the browser runs without the kit's debug mode.
    EXPECT_FALSE(browser->webView()->showDebug());

    // The two layouts differ only in the middle item: a spinner while loading, Reload once loaded.
    const Events loading { "Back", "~", "Forward", "~", "Spinner", "~", "View in Safari", "~", "Done" };
    const Events loaded { "Back", "~", "Forward", "~", "Reload", "~", "View in Safari", "~", "Done" };
    auto& v = browser->vars();
    struct State {
        Events labels;
        bool back, forward, safari;
    };
    // Each step checks the layout and the enabled state of Back, Forward and the outside-browser
    // button; the spinner must animate exactly when the loading layout is shown.
    auto expectState = [&](const State& s, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(toolbarLabels(*browser), s.labels);
        EXPECT_EQ(v.backButton->isEnabled(), s.back);
        EXPECT_EQ(v.forwardButton->isEnabled(), s.forward);
        EXPECT_EQ(v.safariButton->isEnabled(), s.safari);
        EXPECT_EQ(v.spinner->isAnimating(), s.labels == loading);
    };
    expectState({ loading, false, false, false }, "first load");
    // The first page has loaded: the outside-browser button enables, and Back stays off because
    // there is no history yet.
    host->advance(0.7);
    expectState({ loaded, false, false, true }, "first page");
    browser->load(url("http://landing.test/two"));
    // A second load enables Back at once from the first page's history, while the outside-browser
    // button turns off until the new page ends.
    expectState({ loading, true, false, false }, "second load");
    host->advance(0.3);
    expectState({ loaded, true, false, true }, "second page");
    v.backButton->performAction();
    host->advance(0.3);
    expectState({ loaded, false, true, true }, "back");
    v.forwardButton->performAction();
    host->advance(0.3);
    expectState({ loaded, true, false, true }, "forward");
    // A failing page must leave the loaded layout and keep the browser presented rather than
    // closing it.
    browser->load(url("http://landing.test/broken"));
    host->advance(0.3);
    EXPECT_EQ(toolbarLabels(*browser), loaded) << "a failed page leaves the browser open";
    EXPECT_EQ(root->presentedViewController(), browser);

    // "View in Safari" hands the page to the opener and marks the ad's statistics.
    auto opener = std::make_shared<RecordingOpener>();
    browser->setSafariOpener(opener);
    browser->load(url("http://landing.test/one"));
    host->advance(0.3);
    v.safariButton->performAction();
    EXPECT_EQ(opener->calls, (Events { "app http://landing.test/one" }));
    EXPECT_EQ(opener->delegateManager(), manager);
    // The parameters belong to the ad engine set by setAdController; "pcbo" must be present after
    // the button is pressed.
    auto stats = adEngine->slotStats()->parameters();
    ASSERT_TRUE(stats);
    EXPECT_FALSE(stats->get("pcbo").isNull()) << "broke out to the outside browser";
    // Done reports will-dismiss at once; did-dismiss would need the slide to run, which this test
    // never advances.
    v.doneButton->performAction();
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
}

// Each way out of the kit's screens takes one press held as a finger holds it (0.1 s), whatever
// the page does meanwhile: reloads itself 10 ms after each load, refreshes itself at once (a meta
// refresh of 0 s), or sends the view back and forth between two pages. The browser sets its
// toolbar at each load's start and end: Done keeps its view under the finger. The full-screen
// ad's close button as well.
TEST_F(AdScreens, EveryWayOutTakesOneHeldPressWhateverThePageLoads)
{
    using Navigation = pf::FakeWebEngine::Navigation;
    // Five landing pages; calm has no page setup, so it loads once and stays, giving the case
    // where no loads happen under the finger.
    const std::string reload = "http://landing.test/reload", refresh = "http://landing.test/refresh";
    const std::string ping = "http://landing.test/ping", pong = "http://landing.test/pong", calm = "http://landing.test/calm";
    engine->page(reload).loadSeconds = 0.004;
    // Each load of reload asks for a Reload of itself, so the page keeps loading for as long as
    // the browser lets it.
    engine->page(reload).navigations = { Navigation { .url = reload, .type = pf::WebViewNavigationType::Reload } };
    engine->page(refresh).loadSeconds = 0.003;
    engine->page(refresh).navigations = { Navigation { .url = refresh } };
    engine->page(ping).loadSeconds = 0.003;
    // ping sends the view to pong and pong back to ping, a loop of two navigations each 3 ms long.
    engine->page(ping).navigations = { Navigation { .url = pong } };
    engine->page(pong).loadSeconds = 0.003;
    engine->page(pong).navigations = { Navigation { .url = ping } };
    struct Case {
        const char* what;
        std::string url;
        bool fullScreen; // the full-screen ad's close button, else the browser's Done
        bool loadsMeanwhile;
    };
    const Case cases[] = {
        { "Done, a page reloading itself", reload, false, true },
        { "Done, a meta refresh loop", refresh, false, true },
        { "Done, two pages sending the view to each other", ping, false, true },
        { "Done, a page that stays", calm, false, false },
        { "the full-screen close, a page reloading itself", reload, true, true },
        { "the full-screen close, a meta refresh loop", refresh, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ten presses per case, each on a fresh screen, so a press that only sometimes lands
        // during a toolbar rebuild is likely to show up.
        for (int press = 0; press < 10; ++press) {
            SCOPED_TRACE(press);
            std::shared_ptr<BRXViewController> screen;
            std::shared_ptr<pf::View> wayOut;
            if (c.fullScreen) {
                auto webApp = presentWebApp();
                webApp->load(url(c.url));
                screen = webApp;
            } else {
                auto browser = std::make_shared<BRXBrowserController>();
                browser->setDelegateManager(manager);
                browser->load(url(c.url));
                browser->presentFromViewController(root);
                screen = browser;
            }
            // The screen has slid in and is no longer new.
            host->advance(1);
            ASSERT_EQ(root->presentedViewController(), screen);
            if (auto browser = std::dynamic_pointer_cast<BRXBrowserController>(screen))
                wayOut = browser->vars().doneButton->view();
            else
                wayOut = std::static_pointer_cast<BRXWebAppViewController>(screen)->closeButton();
            ASSERT_TRUE(wayOut);
            // The finger's point is the centre of the button's view turned into screen
            // coordinates, so the touch goes through hit testing like a real tap.
            const pf::Point finger = pf::HeadlessHost::screenPoint(*wayOut, wayOut->bounds().center());
            const size_t loadsBefore = engine->loads().size();
            host->touchDown(finger);
            // Fifty steps of 2 ms hold the press for 100 ms while the engine keeps running the
            // page's loads in small time slices.
            for (int ms = 0; ms < 100; ms += 2)
                host->advance(0.002);
            // Loads counted only during the hold: with pages of 3 or 4 ms, at least ten must have
            // run in 100 ms for the looping pages.
            const size_t loadsDuring = engine->loads().size() - loadsBefore;
            host->touchUp(finger);
            host->advance(1);
            EXPECT_EQ(root->presentedViewController(), nullptr) << "the press closed the screen";
            if (c.loadsMeanwhile)
                EXPECT_GE(loadsDuring, 10u) << "the page went on loading under the finger";
            else
                EXPECT_EQ(loadsDuring, 0u);
            // A screen a failed press left up is closed here, so the next press starts on root
            // with nothing presented and TearDown sees a zero count.
            if (root->presentedViewController()) {
                screen->relinquishScreen();
                host->advance(1);
            }
        }
    }
}

TEST_F(AdScreens, TheBrowserToolbarIsThirtyPointsHighOnlyInPhoneLandscape)
{
    struct Case {
        pf::DeviceOrientation orientation;
        pf::UserInterfaceIdiom idiom;
        double toolbarHeight;
        unsigned webViewResizing;
    };
    const Case cases[] = {
        { pf::DeviceOrientation::Portrait, pf::UserInterfaceIdiom::Phone, 44, 18 },
        { pf::DeviceOrientation::LandscapeLeft, pf::UserInterfaceIdiom::Phone, 30, 50 },
        { pf::DeviceOrientation::LandscapeRight, pf::UserInterfaceIdiom::Pad, 44, 18 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolbarHeight);
        pf::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        // Rotating before presenting makes the browser lay itself out for that orientation from
        // the start.
        host->rotate(c.orientation);
        auto browser = std::make_shared<BRXBrowserController>();
        browser->presentFromViewController(root);
        ASSERT_TRUE(browser->toolbar());
        double height = browser->view()->bounds().height();
        EXPECT_EQ(browser->toolbar()->frame().height(), c.toolbarHeight);
        // The web view is one point taller than the space above the toolbar, so the two overlap by
        // one point: on a 480-point portrait phone the web view is 437 high and the toolbar starts
        // at y 437.
        EXPECT_EQ(browser->webView()->frame().height(), height - c.toolbarHeight + 1);
        EXPECT_EQ(browser->toolbar()->frame().origin.y, browser->webView()->frame().height());
        // The resizing mask is checked as a raw value per case; only phone landscape uses a
        // different mask.
        EXPECT_EQ(browser->webView()->autoresizingMask(), c.webViewResizing);
        host->advance(0.7);
        browser->relinquishScreen();
        host->advance(0.7);
        // Back to portrait and, after the loop, back to the phone idiom, so later tests and cases
        // start from the default device.
        host->rotate(pf::DeviceOrientation::Portrait);
    }
    pf::Device::currentDevice().setUserInterfaceIdiom(pf::UserInterfaceIdiom::Phone);
}

// While a text field of the landing page has the focus, the toolbar lies directly above the
// keyboard and the page above it, so a tap at Done's place closes the browser; when the keyboard
// goes down, both are back where they were. On both screens.
TEST_F(AdScreens, TheBrowserToolbarStaysAboveTheKeyboard)
{
    // The page's top half is a text field: a tap there gives it the focus, a tap below takes it.
    engine->page("http://landing.test/form").textFields = { { 0, 0, 320, 150 } };
    auto& keyboard = pf::Application::sharedApplication().keyboard();
    for (double height : { 480.0, 568.0 }) {
        SCOPED_TRACE(height);
        // The test screen height is overridden only inside this scope; both 480- and 568-point
        // screens are tried.
        tk::test::ScreenHeight screen(height);
        // A separate window and publisher controller are used so the browser fills the overridden
        // screen height.
        auto screenWindow = std::make_shared<pf::Window>();
        auto publisher = std::make_shared<pf::ViewController>();
        screenWindow->setRootViewController(publisher);
        screenWindow->makeKeyAndVisible();
        auto browser = std::make_shared<BRXBrowserController>();
        browser->load(url("http://landing.test/form"));
        browser->presentFromViewController(publisher);
        host->advance(1);
        const auto& bar = browser->vars();
        // Frames as text, on the screen or in the superview.
        auto onScreen = [](const pf::View& view) { return pf::stringFromRect(view.convertRect_toView(view.bounds(), nullptr)); };
        auto frame = [](const pf::View& view) { return pf::stringFromRect(view.frame()); };
        const std::string toolbarBefore = frame(*bar.toolbar), pageBefore = frame(*bar.webView);
        // With a 480-point screen the toolbar starts at 437 and ends at 481, one point past the
        // bottom edge.
        EXPECT_EQ(toolbarBefore, pf::stringFromRect({ 0, height - 43, 320, 44 })) << "the toolbar's last point below the foot, as ever";
        auto finger = [&](const pf::View& view, pf::Point at) { host->tapAtPoint(pf::HeadlessHost::screenPoint(view, at)); };

        // A tap at y 50 falls in the page's text field, which brings the keyboard up.
        finger(*bar.webView, { 160, 50 });
        ASSERT_TRUE(keyboard.isVisible());
        // Waiting the keyboard's animation time plus 0.05 s lets the toolbar and page finish
        // moving before their frames are read.
        host->advance(pf::Keyboard::kAnimationDuration + 0.05);
        const pf::Rect keys = keyboard.shownFrame();
        // On screen, the toolbar's top is 44 points above the keyboard's top and the page fills
        // everything above it.
        EXPECT_EQ(onScreen(*bar.toolbar), pf::stringFromRect({ 0, keys.minY() - 44, 320, 44 })) << "directly above the keyboard";
        EXPECT_EQ(onScreen(*bar.webView), pf::stringFromRect({ 0, 0, 320, keys.minY() - 44 })) << "the page above the toolbar";

        // A tap at y 200, below the field, takes the focus and lowers the keyboard; the frames
        // must return to the ones saved before.
        finger(*bar.webView, { 160, 200 });
        ASSERT_FALSE(keyboard.isVisible());
        host->advance(pf::Keyboard::kAnimationDuration + 0.05);
        EXPECT_EQ(frame(*bar.toolbar), toolbarBefore);
        EXPECT_EQ(frame(*bar.webView), pageBefore);

        finger(*bar.webView, { 160, 50 });
        host->advance(pf::Keyboard::kAnimationDuration + 0.05);
        ASSERT_TRUE(keyboard.isVisible());
        // With the keyboard up again, Done is tapped at the centre of its view in its raised
        // place, proving the button moved with the toolbar.
        auto done = bar.doneButton->view();
        ASSERT_TRUE(done);
        finger(*done, { done->bounds().midX(), done->bounds().midY() });
        host->advance(1);
        EXPECT_EQ(publisher->presentedViewController(), nullptr) << "Done closed the browser over the keyboard";
        EXPECT_FALSE(keyboard.isVisible()) << "the page's field went with it";
        // Hidden so the next pass, and the fixture's window made key again after the loop, are not
        // covered by this window.
        screenWindow->setHidden(true);
    }
    window->makeKeyAndVisible();
}

TEST_F(AdScreens, LandingPagesInTheBrowserMayOnlyCloseIt)
{
    auto browser = std::make_shared<BRXBrowserController>();
    browser->setDelegateManager(manager);
    browser->load(url("http://landing.test/any-site"));
    browser->presentFromViewController(root);
    host->advance(0.7);
    auto webView = browser->webView();
    // The actions below are tried on a touched web view with user-clicked link navigations, so
    // each refusal comes from the page being a landing page rather than from an untouched view.
    webView->setTouched(true);
    auto delegate = browser->vars().webViewDelegate;
    auto opener = std::make_shared<RecordingOpener>();
    delegate->setOpener(opener);
    int announced = 0;
    // Counts the kit's web-action notices; none may be posted for a refused action.
    auto token = BRXNotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
        "didReceiveWebAction", nullptr, nullptr, [&](const pf::Notification&) { ++announced; });
    size_t scriptsBefore = engine->evaluatedScripts().size();
    // Each action must be refused and leave exactly one log message, with no side effect on the
    // opener, the notice count, the page's scripts or the audio device.
    const char* refused[] = {
        "bxmsg://x/open?a=browser&u=http%3A%2F%2Fevil.test%2F",
        "banrix://launch?url=http%3A%2F%2Fevil.test%2F",
        "banrix://log?string=hello",
        "bxmsg://x/open?a=app&u=tel%3A123",
        "bxmsg://x/click?u=http%3A%2F%2Fevil.test%2Fclick",
        "bxmsg://x/httpTrack?u=http%3A%2F%2Fevil.test%2Fping",
        "bxmsg://x/vibrate",
        "bxmsg://x/canOpenURLs?urls=tel%3A1,sms%3A2",
        "bxmsg://x/appEvent?name=reward&info=1",
        "bxmsg://x/customClose?custom_close=1",
        "bxmsg://x/loadAdURL?u=http%3A%2F%2Fevil.test%2F",
    };
    for (const char* action : refused) {
        LogCapture log;
        EXPECT_FALSE(delegate->webView_shouldStartLoadWithRequest_navigationInfo(
            *webView, requestFor(action), navigation(pf::WebViewNavigationType::LinkClicked, true)))
            << action;
        EXPECT_EQ(log.messages().size(), 1u) << action;
    }
    // A tenth of a second lets any deferred work from the refusals run before the side effects are
    // checked.
    host->advance(0.1);
    EXPECT_TRUE(opener->calls.empty());
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(engine->evaluatedScripts().size(), scriptsBefore) << "no answer to the page";
    EXPECT_TRUE(host->audio().played().empty());
    EXPECT_EQ(root->presentedViewController(), browser);

    // The same action from an ad's own page (a web-app screen's) reaches its opener.
    auto adDelegate = std::make_shared<BRXWebAppWebViewDelegate>();
    auto adOpener = std::make_shared<RecordingOpener>();
    adDelegate->setOpener(adOpener);
    adDelegate->webView_shouldStartLoadWithRequest_navigationInfo(*webView, requestFor(refused[0]),
                                                                  navigation(pf::WebViewNavigationType::LinkClicked, true));
    // The ad's own delegate passes the same open action to its opener, recorded as "open open".
    EXPECT_EQ(adOpener->calls, (Events { "open open" }));
    announced = 0;

    // "close" is the one action a landing page has.
    EXPECT_FALSE(delegate->webView_shouldStartLoadWithRequest_navigationInfo(*webView, requestFor("bxmsg://x/close"),
                                                                            navigation(pf::WebViewNavigationType::LinkClicked, true)));
    // close is announced with one web-action notice and dismisses the browser, reporting
    // will-dismiss at once.
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
    BRXNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AdScreens, AnExpandedAdBorrowsItsWebViewAndGivesItBack)
{
    struct Case {
        bool mraid;
        pf::Rect closeFrame;
    };
    // The close button goes at the top right, 50 points square, for the MRAID case, and at the top
    // left, 32 points square, otherwise.
    const Case cases[] = {
        { true, { 270, 0, 50, 50 } },
        { false, { 0, 0, 32, 32 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mraid);
        listener->heard.clear();
        auto banner = std::make_shared<pf::View>(pf::Rect { 0, 430, 320, 50 });
        root->view()->addSubview(banner);
        auto adView = BRXWebView::initWithFrame({ 0, 0, 320, 50 });
        banner->addSubview(adView);
        // An own delegate is kept so the test can check that the ad view gets it back when the
        // screen goes.
        auto own = std::make_shared<BRXWebViewDelegate>();
        adView->setDelegate(own);
        adView->loadHTMLString_baseURL("<p>ad</p>", url("http://ads.test/creative"));
        host->advance(0.2);
        ASSERT_TRUE(adView->didReceiveLoadEvent());
        auto adEngine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
        adEngine->setIsMRAID(c.mraid);

        size_t scripts = engine->evaluatedScripts().size();
        // Presenting with the banner's ad view moves that view into the screen, resizes it to the
        // screen's height and swaps in the screen's delegate.
        auto screen = BRXWebAppViewController::initWithWebView(adView);
        screen->setAdController(adEngine);
        screen->setDelegateManager(manager);
        screen->presentFromViewController(root);
        EXPECT_TRUE(screen->isExpandable());
        EXPECT_EQ(adView->superview(), screen->view());
        EXPECT_EQ(adView->frame().size.height, screen->view()->bounds().height());
        EXPECT_EQ(adView->delegate(), screen->webViewDelegate());
        // A 320 by 50 image view stands in the banner while the ad view is away, so the banner's
        // space keeps showing the ad.
        ASSERT_EQ(banner->subviews().size(), 1u) << "a picture of the ad stands in";
        auto standIn = std::dynamic_pointer_cast<pf::ImageView>(banner->subviews()[0]);
        ASSERT_TRUE(standIn);
        EXPECT_EQ(standIn->frame().size.width, 320);
        EXPECT_EQ(standIn->frame().size.height, 50);
        host->advance(0.7);
        // Only the scripts run since presenting count; an expanded ad hears "expanding" and then
        // "onshow".
        EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "expanding", "onshow" }));

        auto close = screen->closeButton();
        ASSERT_TRUE(close);
        EXPECT_EQ(close->frame().origin.x, c.closeFrame.origin.x);
        EXPECT_EQ(close->frame().origin.y, c.closeFrame.origin.y);
        EXPECT_EQ(close->frame().size.width, c.closeFrame.size.width);
        EXPECT_EQ(close->frame().size.height, c.closeFrame.size.height);
        EXPECT_TRUE(close->imageForState(pf::ControlStateNormal));
        // Custom close removes the button's image but keeps the button, and turning it off brings
        // the image back.
        screen->setUseCustomClose(true);
        EXPECT_FALSE(close->imageForState(pf::ControlStateNormal)) << "the page draws its own";
        screen->setUseCustomClose(false);
        EXPECT_TRUE(close->imageForState(pf::ControlStateNormal));
        screen->setUseCustomClose(true);

        // The invisible button still closes.
        host->tapAtPoint(pf::HeadlessHost::screenPoint(*close, { close->bounds().width() / 2, close->bounds().height() / 2 }));
        EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
        EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "expanding", "onshow", "onhide" }));
        // The ad view is returned to the banner at its old place, size and delegate at once on
        // close, before the slide out ends.
        EXPECT_EQ(adView->superview(), banner);
        EXPECT_EQ(adView->frame().origin.y, 0);
        EXPECT_EQ(adView->frame().size.height, 50);
        EXPECT_EQ(adView->delegate(), own);
        host->advance(0.7);
        // "collapsed" comes only after the slide has ended, after "onhide".
        EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "expanding", "onshow", "onhide", "collapsed" }));
        EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" }));
        screen.reset();
        ASSERT_EQ(banner->subviews().size(), 1u);
        EXPECT_EQ(banner->subviews()[0], adView) << "the picture goes with the screen";
        banner->removeFromSuperview();
    }
}

TEST_F(AdScreens, OnShowComesOnceTheScreenIsUpAndThePageLoadedWhicheverIsLast)
{
    struct Case {
        double loadSeconds;
        double silentUntil; // no "onshow" yet at this time after presenting
        double shownBy;
    };
    const Case cases[] = {
        { 0.1, 0.3, 0.45 }, // the page first: "onshow" once the screen has slid in (0.4 s)
        { 1.0, 0.9, 1.05 }, // the screen first: "onshow" with the page's load
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadSeconds);
        // Each case gets its own page from loadSeconds times ten (0.1 gives app1, 1.0 gives
        // app10), so a page's set load time stays with its case.
        std::string page = "http://ads.test/app" + std::to_string(int(c.loadSeconds * 10));
        engine->page(page).loadSeconds = c.loadSeconds;
        size_t scripts = engine->evaluatedScripts().size();
        auto screen = BRXWebAppViewController::initWithWebView(nullptr);
        screen->setDelegateManager(manager);
        screen->load(url(page));
        screen->presentFromViewController(root);
        // Up to silentUntil neither condition is met for both: in the first case the slide has not
        // ended, in the second the page has not loaded.
        host->advance(c.silentUntil);
        EXPECT_TRUE(sdkEvents(*engine, scripts).empty());
        host->advance(c.shownBy - c.silentUntil);
        EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "onshow" }));
        host->advance(1);
        // One more second must add nothing, so onshow goes out once even though both conditions
        // are now met.
        EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "onshow" })) << "once";
        EXPECT_TRUE(screen->webViewDelegate()->calledOnShow());
        screen->relinquishScreen();
        host->advance(0.7);
        // A screen with a web view it made itself hears onhide but no "collapsed".
        EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "onshow", "onhide" })) << "an own web view does not collapse";
    }
}

TEST_F(AdScreens, AnInterstitialShowsItsPageFullScreenUntilThePageCloses)
{
    auto adEngine = interstitial->privateObject();
    auto adView = adEngine->webView();
    // The state passed is set directly so the ad response below is accepted; the number is used as
    // the kit's other tests use it.
    adEngine->changeState(4);
    adEngine->handleAdResponse_withBaseURL("<p>interstitial</p>", url("http://ads.test/ads/page"));
    host->advance(0.3);
    ASSERT_TRUE(interstitial->isReady());
    size_t scripts = engine->evaluatedScripts().size();
    interstitial->presentFromRootViewController(root);
    // The interstitial presents a web-app screen from root that shows the ad engine's own web
    // view.
    auto screen = std::dynamic_pointer_cast<BRXWebAppViewController>(root->presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->webView(), adView);
    EXPECT_EQ(adView->superview(), screen->view());
    EXPECT_EQ(heard(), (Events { "will present" }));
    host->advance(0.7);
    EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "expanding", "onshow" }));
    EXPECT_EQ(screen->closeButton()->frame().size.width, 32) << "not an MRAID ad";

    // The page's close arrives as a non-user navigation and still closes the screen, reporting
    // will-dismiss at once.
    screen->webViewDelegate()->webView_shouldStartLoadWithRequest_navigationInfo(*adView, requestFor("bxmsg://x/close"),
                                                                                navigation(pf::WebViewNavigationType::Other, false));
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
    host->advance(0.7);
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The web view had no superview before being shown, and is returned there, to none.
    EXPECT_FALSE(adView->superview()) << "given back to where it was: nowhere";
    std::weak_ptr<BRXWebAppViewController> left = screen;
    screen.reset();
    EXPECT_TRUE(left.expired());
}

// The ad page's own load (announced to the kit like any page navigation when its URL has a path)
// leaves the interstitial ready; a navigation of the ready page, or its "open" action, drops it.
TEST_F(AdScreens, AnInterstitialIsReadyAfterItsPagesOwnLoadAndDroppedWhenThePageMovesOn)
{
    struct Case {
        const char* baseURL;
        const char* thenPageGoesTo;
        bool readyAfter;
    };
    // A log action keeps the interstitial ready whether the base URL has a path or not; a
    // navigation elsewhere or an open action drops it.
    const Case cases[] = {
        { "http://ads.test/", "bxmsg://x/log?string=hi", true },
        { "http://ads.test/ads/page", "bxmsg://x/log?string=hi", true },
        { "http://ads.test/ads/page", "http://ads.test/elsewhere", false },
        { "http://ads.test/ads/page", "bxmsg://x/open?a=browser", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.baseURL) + " then " + c.thenPageGoesTo);
        // A fresh interstitial per case, separate from the fixture's, so its readiness starts from
        // its own load.
        auto ad = BRXInterstitial::init();
        auto adEngine = ad->privateObject();
        adEngine->changeState(4);
        adEngine->handleAdResponse_withBaseURL("<p>interstitial</p>", url(c.baseURL));
        host->advance(0.3);
        ASSERT_TRUE(ad->isReady());
        auto view = adEngine->webView();
        adEngine->webViewDelegate()->webView_shouldStartLoadWithRequest_navigationInfo(*view, requestFor(c.thenPageGoesTo),
                                                                                       navigation(pf::WebViewNavigationType::Other, false));
        EXPECT_EQ(ad->isReady(), c.readyAfter);
    }
}

TEST_F(AdScreens, AScreenClosedWhileItSlidesInGoesOnceItIsIn)
{
    engine->page("http://ads.test/quick").loadSeconds = 0.05;
    auto screen = BRXWebAppViewController::initWithWebView(nullptr);
    screen->setDelegateManager(manager);
    screen->load(url("http://ads.test/quick"));
    screen->presentFromViewController(root);
    // After 0.2 s the page has loaded (0.05 s) but the slide has not ended, so no onshow has gone
    // out yet.
    host->advance(0.2);
    size_t scripts = engine->evaluatedScripts().size();
    screen->relinquishScreen(); // the page's "close" before the screen is in
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss" }));
    host->advance(1.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(heard(), (Events { "will present", "will dismiss", "did dismiss" }));
    // Only onhide reaches the page: the screen was closed before the conditions for onshow were
    // met.
    EXPECT_EQ(sdkEvents(*engine, scripts), (Events { "onhide" })) << "no onshow for a screen already closed";
    EXPECT_FALSE(pf::Application::sharedApplication().isStatusBarHidden());
}

TEST_F(AdScreens, SupportedOrientationsDecideWhereTheScreenTurns)
{
    // Only exact lowercase names map to 1, 2 and 3; an empty or capitalised name gives 0.
    const std::pair<std::string, int> names[] = { { "any", 1 }, { "portrait", 2 }, { "landscape", 3 }, { "", 0 }, { "Landscape", 0 } };
    for (const auto& [name, value] : names)
        EXPECT_EQ(BRXViewController::orientationFromString(name), value) << name;

    struct Case {
        int value;
        unsigned mask;
        pf::InterfaceOrientation afterTurningLeft;
    };
    const Case cases[] = {
        { 1, pf::kInterfaceOrientationMaskAll, pf::InterfaceOrientation::LandscapeRight },
        { 2, pf::kInterfaceOrientationMaskPortrait, pf::InterfaceOrientation::Portrait },
        { 3, pf::kInterfaceOrientationMaskLandscape, pf::InterfaceOrientation::LandscapeRight },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto adEngine = BRXObjectPrivate::initWithFrame({ 0, 0, 320, 50 });
        adEngine->setIsMRAID(true);
        auto screen = BRXWebAppViewController::initWithWebView(nullptr);
        // A new screen starts with 1, the value "any" maps to.
        EXPECT_EQ(screen->supportedOrientations(), 1);
        screen->setSupportedOrientations(c.value);
        // Setting 0 is ignored, so the value from the line before stays.
        screen->setSupportedOrientations(0);
        EXPECT_EQ(screen->supportedOrientations(), c.value) << "0 keeps the value";
        EXPECT_EQ(screen->supportedInterfaceOrientations(), c.mask);
        // Portrait is refused only for landscape (3), and landscape left only for portrait (2).
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(pf::InterfaceOrientation::Portrait), c.value != 3);
        EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(pf::InterfaceOrientation::LandscapeLeft), c.value != 2);

        screen->setAdController(adEngine);
        screen->loadHTML_baseURL(std::string("<p>app</p>"), url("http://ads.test/app"));
        screen->presentFromViewController(root);
        host->advance(0.7);
        size_t scripts = engine->evaluatedScripts().size();
        // Turning the device to landscape left gives the screen landscape right unless it is
        // portrait only, in which case it stays portrait.
        host->rotate(pf::DeviceOrientation::LandscapeLeft);
        EXPECT_EQ(screen->interfaceOrientation(), c.afterTurningLeft);
        if (c.afterTurningLeft != pf::InterfaceOrientation::Portrait) {
            host->advance(0.1);
            // Only for a screen that turned: the close button fades out during the turn and back
            // in after, then sits 50 points from the web view's right edge.
            EXPECT_EQ(screen->closeButton()->alpha(), 0.0) << "the MRAID close button fades while turning";
            host->advance(0.5);
            EXPECT_EQ(screen->closeButton()->alpha(), 1.0);
            EXPECT_EQ(screen->closeButton()->frame().origin.x, screen->webView()->frame().width() - 50);
            // Exactly one script is run for the turn, and it contains "return 90;".
            EXPECT_EQ(engine->evaluatedScripts().size(), scripts + 1) << "the page hears the turn";
            EXPECT_NE(engine->evaluatedScripts().back().find("return 90;"), std::string::npos);
        }
        screen->relinquishScreen();
        host->advance(0.7);
        host->rotate(pf::DeviceOrientation::Portrait);
    }
}

// Device facts with a density of the test's choosing.
struct DensitySpecs : BRXDeviceSpecsProtocol {
    // Fixed device facts; only the density varies, read through the density field.
    std::string osVersion() const override { return "6.1"; }
    std::string deviceIdentifier() override { return ""; }
    std::string deviceModel() const override { return "x86_64"; }
    std::string deviceSubmodel() override { return "x86_64"; }
    std::string locale() override { return "en"; }
    int audioRoute() const override { return 1; }
    bool isOrientationLandscape() const override { return false; }
    double screenDensity() const override { return density; }
    std::pair<double, double> screenSize() const override { return { 320, 480 }; }
    double density = 1;
};

TEST(AdScreensImages, TheButtonsAreOurPNGsAtTheScreensDensity)
{
    DensitySpecs specs;
    BRXIntrinsicImages images;
    // Set again after each density change below, so the images are made for the new density.
    images.setDeviceSpecs(&specs);
    struct Case {
        double density;
        int backPixels, closePixels;
    };
    // Density 3 uses the same pixel sizes as density 2 but reports a scale of 3, so at 3 the
    // buttons are the double-density pictures.
    for (Case c : { Case { 1, 27, 25 }, Case { 2, 54, 50 }, Case { 3, 54, 50 } }) {
        SCOPED_TRACE(c.density);
        specs.density = c.density;
        images.setDeviceSpecs(&specs);
        for (const auto& image : { images.browserBackButton(), images.browserForwardButton() }) {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixelWidth(), c.backPixels);
            EXPECT_EQ(image->pixelHeight(), c.backPixels);
            EXPECT_EQ(image->scale(), c.density);
        }
        auto close = images.closeButton();
        ASSERT_TRUE(close);
        EXPECT_EQ(close->pixelWidth(), c.closePixels);
        // A second call returns the same image object, so the close image is made once per setting
        // of the device specs.
        EXPECT_EQ(images.closeButton(), close) << "made once";
    }
    // A density of 0 gives no close image; the density is put back to 1 for the decoding checks
    // that follow.
    specs.density = 0;
    images.setDeviceSpecs(&specs);
    EXPECT_FALSE(images.closeButton()) << "no density, no image";
    specs.density = 1;
    // Text that is not Base64, and Base64 that does not decode to a PNG, both give no image.
    EXPECT_FALSE(images.createImageFromEncoding("not base64!"));
    EXPECT_FALSE(images.createImageFromEncoding("aGVsbG8=")) << "Base64, but no PNG";
    // The built-in close image's encoded text must start as the test expects, checked on its first
    // four characters only.
    std::string_view text = BRXIntrinsicImageData::base64Text(BRXIntrinsicImage::Close);
    EXPECT_EQ(text.substr(0, 4), "iVBO") << "a PNG's signature";
}

} // namespace
