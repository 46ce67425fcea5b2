/*
 * Tests the banner ad views inside a launched headless app. The AdViews fixture gives each test a
 * host, an installed fake web engine and a key window. Each test then drives banners,
 * interstitials, the activation overlay and the ad web view, either through their public calls or
 * through their private objects. It checks the resulting sizes, delegate events, window contents
 * and evaluated scripts. Time passes only when a test calls host->advance or host->runPending, so
 * timers and queued main-thread work run at points the test chooses.
 */
#include "AdTestSupport.h"
#include "BannerTestHome.h"
#include "bannerads/BRXActivationViewDelegate.h"
#include "bannerads/BRXBannerView.h"
#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXInterstitial.h"
#include "bannerads/BRXInterstitialAppController.h"
#include "bannerads/BRXJavaScriptController.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXWebView.h"
#include "bannerads/PUBBannerView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Events = std::vector<std::string>;

// A launched headless app with a key window, on the fake web engine.
class AdViews : public ::testing::Test {
protected:
    // The app is launched before the engine is installed and the window is made key. The final
    // runPending runs whatever those steps queued, so each test starts with nothing pending.
    void SetUp() override
    {
        host = std::make_unique<pf::HeadlessHost>();
        host->launch(std::make_shared<pf::ApplicationDelegate>());
        engine = pf::FakeWebEngine::install();
        window = std::make_shared<pf::Window>();
        window->makeKeyAndVisible();
        host->runPending();
    }
    // Undoes SetUp in reverse order: the window is dropped while the host still exists, and the
    // web view engine is set back to null before the host itself goes.
    void TearDown() override
    {
        window.reset();
        pf::WebView::setEngine(nullptr);
        host.reset();
    }
    // Settings written through home are what the kit reads; the splash test points
    // bannerScriptHost at its own socket through it.
    BannerTestHome home;
    std::unique_ptr<pf::HeadlessHost> host;
    std::shared_ptr<pf::FakeWebEngine> engine;
    std::shared_ptr<pf::Window> window;
};

// A frame of exactly 320x50 or 728x90 maps to the matching named size, and any other frame maps to
// a size flagged custom. The flags are compared on their own as well as through
// BRXAdSizeEqualToSize.
TEST_F(AdViews, TheFrameDecidesTheAdSize)
{
    struct Case {
        pf::Rect frame;
        BRXAdSize size;
    };
    const Case cases[] = {
        { { 0, 0, 320, 50 }, kBRXAdSizeBanner },
        { { 0, 0, 728, 90 }, kBRXAdSizeLeaderboard },
        { { 0, 0, 300, 100 }, BRXAdSize { { 300, 100 }, kBRXAdSizeFlagCustom } },
    };
    for (const Case& c : cases) {
        auto banner = BRXBannerView::initWithFrame(c.frame);
        EXPECT_TRUE(BRXAdSizeEqualToSize(banner->adSize(), c.size)) << NSStringFromBRXAdSize(banner->adSize());
        EXPECT_EQ(banner->adSize().flags, c.size.flags);
    }
    auto banner = BRXBannerView::initWithFrame({ 0, 0, 320, 50 });
    // Changing the frame after creation recomputes the ad size from the new frame.
    banner->setFrame({ 0, 0, 728, 90 });
    EXPECT_TRUE(BRXAdSizeEqualToSize(banner->adSize(), kBRXAdSizeLeaderboard)) << "a later frame changes the size";
    // A partial alpha is not kept: 0.3 reads back as 1.0, while 0 is kept as 0.
    banner->setAlpha(0.3);
    EXPECT_EQ(banner->alpha(), 1.0);
    banner->setAlpha(0);
    EXPECT_EQ(banner->alpha(), 0.0);
    // The capture starts just before the invalid size, so exactly one message is expected: a null
    // view and one line naming the adSize property.
    LogCapture log;
    EXPECT_FALSE(BRXBannerView::initWithAdSize(kBRXAdSizeInvalid));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("Unable to set adSize property with"), std::string::npos);
}

// Writes each interstitial event into the shared list as "<name> received" or "<name> failed
// <code>". This makes the order across several listeners visible in one vector. The list is held
// by reference and must outlive the listener.
struct Listener : BRXBannerViewDelegate, BRXInterstitialDelegate {
    Listener(std::string name, Events& heard) : name(std::move(name)), heard(heard) { }
    void interstitialDidReceiveAd(BRXInterstitial&) override { heard.push_back(name + " received"); }
    void interstitial_didFailToReceiveAdWithError(BRXInterstitial&, const pf::Error& e) override
    {
        heard.push_back(name + " failed " + std::to_string(e.code));
    }
    std::string name;
    Events& heard;
};

// Implements one callback only.
struct OnlyReceived : BRXBannerViewDelegate {
    void adViewDidReceiveAd(BRXBannerView&) override { ++received; }
    int received = 0;
};

// Covers three things: the order in which two interstitial delegates hear events, delivery from a
// worker thread onto the main thread, and banner delegates that implement only some callbacks or
// are already gone.
TEST_F(AdViews, EventsReachTheDelegatesInOrderOnTheMainThread)
{
    Events heard;
    auto interstitial = BRXInterstitial::init();
    auto app = std::make_shared<Listener>("app", heard);
    auto splash = std::make_shared<Listener>("splash", heard);
    interstitial->setDelegate(app);
    auto manager = interstitial->privateObject()->delegateManager();
    // The delegate set on the manager is heard before the one set on the interstitial, for each
    // event: splash then app, both for the receive and for the failure.
    manager->setSdkInterstitialDelegate(splash);
    manager->didReceiveAd();
    manager->didFailToReceiveAdWithError(BRXRequestError::errorWithCode(1));
    EXPECT_EQ(heard, (Events { "splash received", "app received", "splash failed 1", "app failed 1" }));

    // From another thread: delivered on the main thread, the caller waiting for it.
    heard.clear();
    // A default-constructed id means the callback has not yet run; runUntil polls for it to
    // change.
    std::thread::id deliveredOn;
    struct Where : BRXInterstitialDelegate {
        std::thread::id* where;
        void interstitialWillPresentScreen(BRXInterstitial&) override { *where = std::this_thread::get_id(); }
    };
    auto where = std::make_shared<Where>();
    where->where = &deliveredOn;
    interstitial->setDelegate(where);
    bool done = false;
    std::thread worker([&] {
        manager->willPresentScreen();
        done = true;
    });
    // The main thread must keep running here, because the worker's call waits for delivery on it.
    // Joining the worker first would wait on a call that cannot finish.
    ASSERT_TRUE(runUntil([&] { return deliveredOn != std::thread::id(); }));
    worker.join();
    EXPECT_TRUE(done);
    // The callback ran on this test's thread, not on the worker.
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());

    // A banner delegate with one callback hears that one; a gone delegate hears nothing.
    auto banner = BRXBannerView::initWithFrame({ 0, 0, 320, 50 });
    auto only = std::make_shared<OnlyReceived>();
    banner->setDelegate(only);
    auto bannerManager = banner->privateObject()->delegateManager();
    // The failure and leave-application events reach a delegate that does not implement them, so
    // only the later receive is counted.
    bannerManager->didFailToReceiveAdWithError(BRXRequestError::errorWithCode(1));
    bannerManager->willLeaveApplication();
    bannerManager->didReceiveAd();
    EXPECT_EQ(only->received, 1);
    // With its only owner gone the delegate is not called; the test expects just that this call
    // completes.
    only.reset();
    bannerManager->didReceiveAd();
}

TEST_F(AdViews, AnInterstitialIsShownOnce)
{
    Events heard;
    auto listener = std::make_shared<Listener>("app", heard);
    auto interstitial = BRXInterstitial::init();
    interstitial->setDelegate(listener);
    auto root = std::make_shared<pf::ViewController>();
    LogCapture log;
    // Presenting before the interstitial is ready logs one line and leaves the interstitial
    // unused.
    interstitial->presentFromRootViewController(root);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("Cannot present interstitial.  It is not ready."), std::string::npos);
    EXPECT_FALSE(interstitial->hasBeenUsed());

    // Sets the state straight through the private object, with no load. With 6 the test expects
    // isReady to be true.
    interstitial->privateObject()->changeState(6);
    EXPECT_TRUE(interstitial->isReady());
    interstitial->presentFromRootViewController(root);
    EXPECT_TRUE(interstitial->hasBeenUsed());
    // The first present after becoming ready sends the delegate nothing.
    EXPECT_TRUE(heard.empty());
    // From here on, the second present and a load on the used interstitial each report failure
    // code 6 to the delegate.
    interstitial->presentFromRootViewController(root);
    interstitial->loadRequest(BRXRequest::request());
    EXPECT_EQ(heard, (Events { "app failed 6", "app failed 6" })) << "used: every later present or load";
}

// Keeps the text form of each size the banner says it will change to, in order.
struct SizeWatcher : BRXAdSizeDelegate {
    void adView_willChangeAdSizeTo(BRXBannerView&, BRXAdSize size) override { told.push_back(NSStringFromBRXAdSize(size)); }
    Events told;
};

TEST_F(AdViews, TheServerMayResizeAPubBannerToOneOfItsSizes)
{
    auto banner = PUBBannerView::initWithFrame({ 0, 0, 320, 50 });
    // The valid sizes become the "sz" request parameter, joined by '|' in the order given.
    banner->setValidAdSizes({ kBRXAdSizeBanner, kBRXAdSizeMediumRectangle });
    auto watcher = std::make_shared<SizeWatcher>();
    banner->setAdSizeDelegate(watcher);
    window->addSubview(banner);
    // This engine is the banner's private object and hides the fixture's web engine of the same
    // name.
    auto engine = banner->privateObject();
    EXPECT_EQ(engine->requestParameters()->get("sz").string(), "320x50|300x250");

    struct Case {
        BRXCGSize header;
        pf::Size frame;
        Events told;
    };
    // A header size outside the valid sizes leaves the 320x50 frame alone and tells nothing.
    // 300x250 resizes the frame and tells the watcher once. The same size again changes nothing
    // and tells nothing.
    const Case cases[] = {
        { { 728, 90 }, { 320, 50 }, {} },                                          // not one of its sizes
        { { 300, 250 }, { 300, 250 }, { NSStringFromBRXAdSize(kBRXAdSizeMediumRectangle) } },
        { { 300, 250 }, { 300, 250 }, {} },                                        // already that size
    };
    for (const Case& c : cases) {
        watcher->told.clear();
        // Each case starts from state 4. After the response the state must be 5, with no new
        // request made.
        engine->changeState(4);
        engine->setNewAdSize(c.header);
        engine->handleAdResponse_withBaseURL("<p>ad</p>", *pf::URL::URLWithString("http://ads.test/ad"));
        EXPECT_EQ(banner->frame().size.width, c.frame.width);
        EXPECT_EQ(banner->frame().size.height, c.frame.height);
        EXPECT_EQ(watcher->told, c.told);
        EXPECT_EQ(engine->state(), 5) << "resized without a new request";
        // Moves the host clock on between cases so that work queued by the response runs before
        // the next case.
        host->advance(0.3);
    }
}

// Covers how the splash time-out is read from user defaults, then a full splash over the window
// that times out because its script host never answers.
TEST_F(AdViews, TheSplashWaitsItsTimeOutThenGivesTheWindowBack)
{
    struct Case {
        std::optional<std::string> stored;
        std::optional<int> seconds;
    };
    // A stored value no int holds is ignored (the default then).
    const Case cases[] = { { std::nullopt, 5 }, { "2.7", 2 }, { "0.5", 0 }, { "0", std::nullopt }, { "-1", std::nullopt },
                           { "3e9", 5 }, { "1e10", 5 }, { "2147483647", 2147483647 }, { "-3e9", std::nullopt } };
    auto defaults = pf::UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        if (c.stored)
            defaults->setObject_forKey(pf::Value(*c.stored), "applicationTimeout");
        else
            defaults->removeObjectForKey("applicationTimeout");
        EXPECT_EQ(BRXInterstitial::splashTimeoutSeconds(), c.seconds) << c.stored.value_or("none");
    }

    // A stored 2.7: the window is taken over, and after 2 s given back as it was. The script host
    // takes the connection and never answers.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Points the kit's script host at that silent port, so the splash's script load stalls until
    // the time-out.
    home.writeSettings({ { "bannerScriptHost", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)) } });
    defaults->setObject_forKey(pf::Value("2.7"), "applicationTimeout");
    auto gameScreen = std::make_shared<pf::ViewController>();
    window->setRootViewController(gameScreen);
    auto first = std::make_shared<pf::View>(pf::Rect { 0, 0, 10, 10 });
    auto second = std::make_shared<pf::View>(pf::Rect { 0, 0, 20, 20 });
    window->addSubview(first);
    window->addSubview(second);
    auto& application = pf::Application::sharedApplication();
    application.setStatusBarHidden(false);
    Events heard;
    auto listener = std::make_shared<Listener>("app", heard);
    auto interstitial = BRXInterstitial::init();
    interstitial->setDelegate(listener);
    LogCapture log;
    // Taking over the window hides the status bar, replaces the root view controller and leaves
    // the splash as the only subview.
    interstitial->loadAndDisplayRequest_usingWindow_initialImage(BRXRequest::request(), window, nullptr);
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_EQ(window->subviews().size(), 1u) << "only the splash";
    EXPECT_NE(window->rootViewController(), gameScreen);
    // With "2.7" stored the time-out is 2 s. At 1.9 s nothing has been heard; 0.2 s later the
    // delegate has one failure with code 5.
    host->advance(1.9);
    EXPECT_TRUE(heard.empty());
    host->advance(0.2);
    EXPECT_EQ(heard, (Events { "app failed 5" }));
    // The window is restored as it was: the game screen's view first, then the earlier subviews in
    // their old order. The root controller and the visible status bar come back too.
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[0], gameScreen->view());
    EXPECT_EQ(window->subviews()[1], first);
    EXPECT_EQ(window->subviews()[2], second);
    EXPECT_EQ(window->rootViewController(), gameScreen);
    EXPECT_FALSE(application.isStatusBarHidden());
    EXPECT_EQ(interstitial->privateObject()->state(), 8) << "no later load";
    ::close(silent);
    BRXJavaScriptController::clear();
}

// Checks how page parameters become the overlay frame, then which URL schemes the overlay's web
// view may load.
TEST_F(AdViews, TheOverlayMovesOnlyWhereThePageSaysWholeNumbers)
{
    const pf::Rect current { 10, 20, 320, 50 };
    const pf::Rect superview { 0, 0, 320, 480 };
    struct Case {
        pf::Dictionary parameters;
        pf::Rect frame;
    };
    // Traced cases: no parameters, or only unknown keys, give the superview's frame. Otherwise
    // each of x, y, w and h that parses as an accepted number replaces that field of the current
    // frame. A value that does not parse, overflows, is negative for a size or is too large is
    // left out. For example, x -2000 is dropped while y 1366 and w 1366 are taken.
    const Case cases[] = {
        { {}, superview },
        { { { "h", "100" } }, { 10, 20, 320, 100 } },
        { { { "x", "-5" }, { "w", "200" } }, { -5, 20, 200, 50 } },
        { { { "h", "abc" } }, current },
        { { { "h", "1e400" } }, current },
        { { { "w", "99999999999" } }, current },
        { { { "w", "50000" }, { "h", "20000" } }, current },
        { { { "h", "-10" } }, current },
        { { { "x", "-2000" }, { "y", "1366" }, { "w", "1366" } }, { 10, 1366, 1366, 50 } },
        { { { "a", "1" } }, superview },
    };
    for (const Case& c : cases) {
        pf::Rect frame = BRXActivationViewDelegate::requestedFrame(c.parameters, current, superview);
        EXPECT_EQ(frame.origin.x, c.frame.origin.x);
        EXPECT_EQ(frame.origin.y, c.frame.origin.y);
        EXPECT_EQ(frame.size.width, c.frame.size.width);
        EXPECT_EQ(frame.size.height, c.frame.size.height);
    }
    BRXActivationViewDelegate overlay;
    pf::WebView view;
    // Only http, https and about:blank may load. File, javascript and tel URLs are refused, and so
    // is a bxmsg message URL.
    for (const auto& [url, loads] : std::vector<std::pair<std::string, bool>> {
             { "http://ads.test/o", true }, { "https://ads.test/o", true }, { "about:blank", true }, { "file:///etc/passwd", false },
             { "javascript:alert(1)", false }, { "tel:1", false }, { "bxmsg://x/setNativeActivationOverlay?h=1", false } })
        EXPECT_EQ(overlay.webView_shouldStartLoadWithRequest_navigationType(view, requestFor(url), pf::WebViewNavigationType::Other), loads) << url;
}

// Draws a one-finger path over the view: legs of the given horizontal lengths, alternating right
// and left, in steps of at most 4 points.
void drawZigZag(pf::HeadlessHost& host, const pf::View& view, const std::vector<double>& legs, bool startLeft = false)
{
    // The path starts at (100, 25) in the view's coordinates, converted to a screen point.
    pf::Point at = pf::HeadlessHost::screenPoint(view, { 100, 25 });
    host.touchDown(at);
    int direction = startLeft ? -1 : 1;
    for (double leg : legs) {
        // A leg of 20 points becomes five moves of 4; a leg of 5 becomes a move of 4 and then one
        // of 1.
        for (double done = 0; done < leg;) {
            double step = std::min(4.0, leg - done);
            at.x += direction * step;
            done += step;
            host.touchMove(at);
        }
        direction = -direction;
    }
    host.touchUp(at);
    // Runs the work the touches queued before the caller checks the result.
    host.runPending();
}

TEST_F(AdViews, TheZigZagShowsTheCreativeInfo)
{
    struct Case {
        std::vector<double> legs;
        bool startLeft;
        bool opens;
    };
    // Only four legs of at least 20, 20, 20 and 5, starting to the right, open the dialog. A
    // 14-point middle leg, a start to the left or only three legs open nothing.
    const Case cases[] = {
        { { 20, 20, 20, 5 }, false, true },
        { { 20, 14, 20, 5 }, false, false }, // a short middle leg
        { { 20, 20, 20, 5 }, true, false },  // starting to the left
        { { 20, 20, 20 }, false, false },    // three legs
    };
    for (const Case& c : cases) {
        auto view = BRXWebView::initWithFrame({ 0, 100, 320, 50 });
        view->setAdDebugDialog(std::string("creative 42"));
        window->addSubview(view);
        host->runPending();
        drawZigZag(*host, *view, c.legs, c.startLeft);
        ASSERT_EQ(bool(view->debugAlert()), c.opens);
        if (c.opens) {
            EXPECT_EQ(view->debugAlert()->title(), "Creative Info");
            EXPECT_EQ(view->debugAlert()->message(), "creative 42");
            EXPECT_EQ(view->debugAlert()->numberOfButtons(), 3);
            // Dismissed here so that no alert is left open going into the next case.
            view->debugAlert()->dismissWithClickedButtonIndex_animated(0, false);
        }
        // The view counts as touched whether or not the dialog opened.
        EXPECT_TRUE(view->touched()) << "a touch began on it";
        view->removeFromSuperview();
        // Moves the clock on after removing the view so its pending work ends before the next view
        // is made.
        host->advance(0.5);
    }
}

// Four orientation calls yield two scripts: one for 90 without an event and one for 180 with one,
// in that order. The engine's list is read only after runPending.
TEST_F(AdViews, APageLearnsItsOrientationOnceEachTime)
{
    auto view = BRXWebView::initWithFrame({ 0, 0, 320, 50 });
    view->setHtmlWindowWithOrientation_andFireEvent(3, false);
    view->setHtmlWindowWithOrientation_andFireEvent(3, true);
    view->setHtmlWindowWithOrientation_andFireEvent(7, true);
    view->forceRotateToOrientation(2);
    host->runPending();
    Events expected { BRXWebView::orientationScript(90, false), BRXWebView::orientationScript(180, true) };
    EXPECT_EQ(engine->evaluatedScripts(), expected);
    EXPECT_NE(expected[0].find("return 90;"), std::string::npos);
}

} // namespace
