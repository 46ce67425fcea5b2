/*
 * Exercises the headless host's application lifecycle: launching, activation, the background,
 * termination, work deferred until after the first frame, desktop window focus, memory warnings,
 * background tasks, opening and receiving URLs, and recorded sounds. The fixture observes every
 * lifecycle notification and writes a short form of each into the same log the recording delegate
 * writes to. Each test can therefore compare one ordered list that shows where every delegate call
 * falls relative to its notification. Tests drive the app through the host (launch,
 * pressHomeButton, returnToForeground, terminate, advance, runPending) or by calling Application
 * directly. They clear the log between phases, so each expectation covers only the phase just run.
 */
#include "HostTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/host/WindowActivity.h"
#include "platform/media/NullAudioDevice.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/URLInbox.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "tests/support/RunUntil.h"

#include <algorithm>
#include <cstdlib>

using namespace pf;

namespace {

// Appends one entry per delegate callback to a log that the caller owns; only a reference is kept,
// so the log must outlive the delegate. The launch entry records the state seen at that moment
// ("inactive", else "?"), which lets tests check that launching finishes before the app is
// activated.
class RecordingDelegate : public ApplicationDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>& log) : log_(log) { }
    bool application_didFinishLaunchingWithOptions(Application& app, const Value&) override
    {
        log_.push_back(std::string("didFinishLaunching ") + (app.applicationState() == ApplicationState::Inactive ? "inactive" : "?"));
        return true;
    }
    void applicationDidBecomeActive(Application&) override { log_.push_back("didBecomeActive"); }
    void applicationWillResignActive(Application&) override { log_.push_back("willResignActive"); }
    void applicationDidEnterBackground(Application&) override { log_.push_back("didEnterBackground"); }
    void applicationWillEnterForeground(Application&) override { log_.push_back("willEnterForeground"); }
    void applicationWillTerminate(Application&) override { log_.push_back("willTerminate"); }
    void applicationDidReceiveMemoryWarning(Application&) override { log_.push_back("didReceiveMemoryWarning"); }
    bool application_handleOpenURL(Application&, const URL& url) override
    {
        log_.push_back("handleOpenURL " + url.absoluteString());
        return true;
    }

private:
    // Bound to the fixture's log, so delegate entries interleave with the notification entries in
    // call order.
    std::vector<std::string>& log_;
};

class ApplicationTest : public test::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Subscribes to the seven lifecycle notifications with no object filter and no queue; the
        // tokens are kept so TearDown can unsubscribe each one.
        for (const char* name : { kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
                                  kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                                  kApplicationWillEnterForegroundNotification, kApplicationWillTerminateNotification,
                                  kApplicationDidReceiveMemoryWarningNotification }) {
            tokens.push_back(NotificationCenter::defaultCenter().addObserverForName_object_queue_usingBlock(
                name, nullptr, nullptr, [this](const Notification& n) {
                    // "UIApplicationDidBecomeActiveNotification" is logged as "N:DidBecomeActive".
                    std::string shortName = n.name.substr(std::string("UIApplication").size());
                    // The prefix is cut by its length, and the 12-character "Notification" suffix
                    // is cut by counting back from the end.
                    log.push_back("N:" + shortName.substr(0, shortName.size() - std::string("Notification").size()));
                }));
        }
    }
    void TearDown() override
    {
        // The observer blocks capture this, so they are removed before the fixture goes away;
        // otherwise a later notification would write into a destroyed log.
        for (auto token : tokens)
            NotificationCenter::defaultCenter().removeObserver(token);
        HostTest::TearDown();
    }

    std::vector<std::string> log;
    std::vector<NotificationCenter::ObserverToken> tokens;
};

} // namespace

TEST_F(ApplicationTest, LaunchActivationAndTerminationFollowThePlatformsOrder)
{
    auto delegate = std::make_shared<RecordingDelegate>(log);
    // After host->launch the app is already Active, having passed through Inactive while the
    // delegate finished launching.
    Application& app = host->launch(delegate);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    EXPECT_EQ(log, (std::vector<std::string> { "didFinishLaunching inactive", "N:DidFinishLaunching", "didBecomeActive",
                                               "N:DidBecomeActive" }));
    log.clear();
    // Leaving the foreground from Active resigns first and then enters the background; returning
    // reverses this with willEnterForeground and then didBecomeActive.
    host->pressHomeButton();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    host->returnToForeground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.resignActive(); // a call comes in
    app.becomeActive();
    EXPECT_EQ(log, (std::vector<std::string> { "willResignActive", "N:WillResignActive", "didEnterBackground",
                                               "N:DidEnterBackground", "willEnterForeground", "N:WillEnterForeground",
                                               "didBecomeActive", "N:DidBecomeActive", "willResignActive",
                                               "N:WillResignActive", "didBecomeActive", "N:DidBecomeActive" }));
    log.clear();
    // Terminating from Active resigns before willTerminate.
    host->terminate();
    EXPECT_EQ(log, (std::vector<std::string> { "willResignActive", "N:WillResignActive", "willTerminate", "N:WillTerminate" }));
    log.clear();
    // Once terminated, a second terminate and a becomeActive log nothing.
    host->terminate(); // once only; a terminated app changes state no more
    app.becomeActive();
    EXPECT_TRUE(log.empty());
}

namespace {

// Gives work for after the first frame while launching and on each activation; the first block
// gives one more.
class DeferringDelegate : public RecordingDelegate {
public:
    // Keeps its own reference to the log because the base class's reference is private.
    explicit DeferringDelegate(std::vector<std::string>& log) : RecordingDelegate(log), log_(log) { }
    bool application_didFinishLaunchingWithOptions(Application& app, const Value& options) override
    {
        RecordingDelegate::application_didFinishLaunchingWithOptions(app, options);
        Application* application = &app;
        std::vector<std::string>& log = log_;
        // The blocks capture the log reference and a raw Application pointer, not the delegate.
        // The inner block is queued while the outer one runs, so it lands behind the activation
        // that is already waiting.
        app.performAfterFirstFrame([&log, application] {
            log.push_back("after frame: start");
            application->performAfterFirstFrame([&log] { log.push_back("after frame: given by start"); });
        });
        return true;
    }
    void applicationDidBecomeActive(Application& app) override
    {
        RecordingDelegate::applicationDidBecomeActive(app);
        std::vector<std::string>& log = log_;
        // Queued on every activation, including each return to the foreground. Once the first
        // frame's work has drained, it runs at once inside the activation, which is why it comes
        // before "N:DidBecomeActive" in the later expectation.
        app.performAfterFirstFrame([&log] { log.push_back("after frame: active"); });
    }

private:
    std::vector<std::string>& log_;
};

} // namespace

TEST_F(ApplicationTest, WorkGivenForAfterTheFirstFrameRunsAfterItInOrder)
{
    const std::vector<std::string> launched { "didFinishLaunching inactive", "N:DidFinishLaunching" };
    // The delegate's work, then the activation (whose own work joins the end), then what the
    // first block gave.
    const std::vector<std::string> after { "after frame: start", "didBecomeActive", "N:DidBecomeActive",
                                           "after frame: given by start", "after frame: active" };
    // The full log expected from a launch whose first frame has passed and whose waiting work has
    // all run.
    const auto launchedThenAfter = [&] {
        std::vector<std::string> all = launched;
        all.insert(all.end(), after.begin(), after.end());
        return all;
    };
    {
        SCOPED_TRACE("drawn by the host");
        // Here the first frame is drawn but nothing queued has run yet: the app stays Inactive
        // with only the launch entries. The activation is queued after the delegate's block. So
        // runPending gives "start", then the activation (which queues "active"), then "given by
        // start" (queued earlier), then "active".
        Application& app = host->launchToFirstFrame(std::make_shared<DeferringDelegate>(log));
        EXPECT_TRUE(app.hasDrawnFirstFrame());
        EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
        EXPECT_EQ(log, launched);
        host->runPending();
        EXPECT_EQ(app.applicationState(), ApplicationState::Active);
        EXPECT_EQ(log, launchedThenAfter());
        log.clear();
        // The after-first-frame queue drains once; later frames queue nothing new.
        host->renderFrame(); // later frames change nothing
        host->runPending();
        EXPECT_TRUE(log.empty());
        host->pressHomeButton();
        log.clear();
        host->returnToForeground(); // once the waiting work is done, new work runs at once
        EXPECT_EQ(log, (std::vector<std::string> { "willEnterForeground", "N:WillEnterForeground", "didBecomeActive",
                                                   "after frame: active", "N:DidBecomeActive" }));
    }
    {
        SCOPED_TRACE("the headless launch's layout counts as the first frame");
        log.clear();
        // A plain launch counts its layout as the first frame and runs all the waiting work before
        // returning, so the whole log is already present.
        Application& app = host->launch(std::make_shared<DeferringDelegate>(log));
        EXPECT_EQ(app.applicationState(), ApplicationState::Active);
        EXPECT_EQ(log, launchedThenAfter());
    }
    {
        SCOPED_TRACE("the app ends before its first frame");
        log.clear();
        // Started without the host's launch helper, so no frame is ever drawn.
        Application& app = Application::start(std::make_shared<DeferringDelegate>(log), std::make_shared<RecordingURLOpener>());
        app.launch();
        // Terminating first runs the waiting work and the launch's activation, then resigns and
        // terminates, as the expected list shows.
        app.terminate();
        std::vector<std::string> expected = launchedThenAfter();
        for (const char* last : { "willResignActive", "N:WillResignActive", "willTerminate", "N:WillTerminate" })
            expected.push_back(last);
        EXPECT_EQ(log, expected);
        log.clear();
        // A frame drawn after termination starts no deferred work.
        app.didDrawFrame();
        host->runPending();
        EXPECT_TRUE(log.empty());
    }
}

// A desktop window's focus and minimising before the launch's activation are noted, and the app
// follows them once that activation has run (which the kits, started before it, still see); after
// it, each event moves the app at once.
TEST_F(ApplicationTest, TheDesktopWindowsStateIsFollowedOnceTheLaunchHasActivatedTheApp)
{
    enum Event { Gained, Lost, Minimized, Restored };
    struct Case {
        const char* what;
        std::vector<Event> beforeActivation;
        ApplicationState launched;
    };
    // Each case lists the window events sent after the launch but before its activation, and the
    // state the app lands in once that activation runs. For example, { Lost, Minimized, Restored }
    // ends Active, while { Gained, Lost } ends Inactive.
    const Case cases[] = {
        { "no window manager: no event", {}, ApplicationState::Active },
        { "the first focus", { Gained }, ApplicationState::Active },
        { "the focus lost again", { Gained, Lost }, ApplicationState::Inactive },
        { "the focus back", { Lost, Gained }, ApplicationState::Active },
        { "minimised", { Gained, Minimized }, ApplicationState::Background },
        { "minimised and restored", { Lost, Minimized, Restored }, ApplicationState::Active },
    };
    // After the launch's activation each event counts at once.
    const std::pair<Event, ApplicationState> later[] = {
        { Gained, ApplicationState::Active },    { Lost, ApplicationState::Inactive },       { Gained, ApplicationState::Active },
        { Minimized, ApplicationState::Background }, { Lost, ApplicationState::Background }, { Restored, ApplicationState::Active },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // A fresh app per case. WindowActivity must be told of the launch before any window event
        // so it can hold the events until the activation.
        Application& app = Application::start(std::make_shared<RecordingDelegate>(log), std::make_shared<RecordingURLOpener>());
        WindowActivity activity;
        app.launch();
        activity.launched(app);
        auto send = [&](Event event) {
            switch (event) {
            case Gained:
                activity.focusGained(app);
                break;
            case Lost:
                activity.focusLost(app);
                break;
            case Minimized:
                activity.minimized(app);
                break;
            case Restored:
                activity.restored(app);
                break;
            }
        };
        for (Event event : c.beforeActivation)
            send(event);
        // Held events have not moved the app yet.
        EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
        app.didDrawFrame();
        // Drawing a frame and running pending work performs the launch's activation. The delegate
        // sees didBecomeActive even in cases that then leave the app Inactive or Background.
        host->runPending();
        EXPECT_TRUE(activity.hasLaunchActivated());
        EXPECT_EQ(app.applicationState(), c.launched);
        EXPECT_NE(std::find(log.begin(), log.end(), "didBecomeActive"), log.end()) << "the launch's activation";
        // Worked through: Gained gives Active and Lost gives Inactive. Minimized gives Background,
        // and a Lost while minimised keeps Background. Restored then returns to Active.
        for (const auto& [event, state] : later) {
            send(event);
            EXPECT_EQ(app.applicationState(), state);
        }
        // Ends this case's app before the next case starts another.
        app.terminate();
    }
}

TEST_F(ApplicationTest, MemoryWarningsReachTheDelegateThenObserversUntilTerminated)
{
    host->launch(std::make_shared<RecordingDelegate>(log));
    log.clear();
    // The first warning, while active, is cleared unchecked; the check is on the one sent in the
    // background.
    host->memoryWarning();
    host->pressHomeButton();
    log.clear();
    host->memoryWarning(); // in the background too
    EXPECT_EQ(log, (std::vector<std::string> { "didReceiveMemoryWarning", "N:DidReceiveMemoryWarning" }));
    host->terminate();
    log.clear();
    // After termination warnings reach neither the delegate nor observers.
    host->memoryWarning();
    EXPECT_TRUE(log.empty());
}

TEST_F(ApplicationTest, StateChangesOutOfOrderAreIgnored)
{
    Application& app = host->launch(std::make_shared<RecordingDelegate>(log));
    log.clear();
    // Each call below is out of order for the current state, and none logs anything.
    app.becomeActive();    // already active
    app.enterForeground(); // not in the background
    app.launch();          // launched already
    EXPECT_TRUE(log.empty());
    host->pressHomeButton();
    log.clear();
    app.resignActive(); // already in the background
    app.enterBackground();
    EXPECT_TRUE(log.empty());
    host->terminate(); // from the background: no resigning first
    EXPECT_EQ(log, (std::vector<std::string> { "willTerminate", "N:WillTerminate" }));
}

// Each task's identifier is one more than the last. While in the foreground the remaining time is
// effectively unbounded (over 1e9). After leaving, tasks still running when kBackgroundTimeAllowed
// passes get their expiration handler once.
TEST_F(ApplicationTest, BackgroundTasksExpireAfterTheAllowedTime)
{
    Application& app = host->launch(std::make_shared<RecordingDelegate>(log));
    int expired = 0;
    BackgroundTaskIdentifier first = 0, second = 0;
    // first is captured by reference, so the handler sees the identifier assigned after begin
    // returns; ending its own task is what brings the running count to zero.
    first = app.beginBackgroundTaskWithExpirationHandler([&] {
        ++expired;
        app.endBackgroundTask(first);
    });
    second = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    EXPECT_NE(first, kBackgroundTaskInvalid);
    EXPECT_EQ(second, first + 1);
    EXPECT_GT(app.backgroundTimeRemaining(), 1e9);
    // Ended before the countdown, so its handler must never run; only the first task can expire.
    app.endBackgroundTask(second);

    host->pressHomeButton();
    host->advance(Application::kBackgroundTimeAllowed - 1);
    EXPECT_EQ(expired, 0);
    // One second short of the limit, about one second remains.
    EXPECT_NEAR(app.backgroundTimeRemaining(), 1, 0.05);
    // Two more seconds cross the deadline by one: the first handler runs, and advancing far beyond
    // adds no second call.
    host->advance(2);
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(app.runningBackgroundTaskCount(), 0u);
    host->advance(Application::kBackgroundTimeAllowed * 2);
    EXPECT_EQ(expired, 1);
}

TEST_F(ApplicationTest, ReturningBeforeTheDeadlineKeepsTasksRunning)
{
    Application& app = host->launch(std::make_shared<RecordingDelegate>(log));
    int expired = 0;
    app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    host->pressHomeButton();
    // Returning to the foreground after 100 seconds stops the countdown, so waiting the full
    // allowance afterwards expires nothing and the task keeps running.
    host->advance(100);
    host->returnToForeground();
    host->advance(Application::kBackgroundTimeAllowed);
    EXPECT_EQ(expired, 0);
    EXPECT_EQ(app.runningBackgroundTaskCount(), 1u);
}

TEST_F(ApplicationTest, OpeningURLsFollowsTheSchemeRegistry)
{
    Application& app = host->launch(std::make_shared<RecordingDelegate>(log));
    // The registry maps a scheme to an application identifier; the second scheme is registered
    // under this app's own identifier.
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("parlo", "com.example.parlo"));
    ASSERT_TRUE(URLSchemeRegistry::registerScheme("tiskaverun", "com.pelodrin.tiskaverun")); // this app's own
    struct Case {
        const char* url;
        bool opens;
        const char* app; // where the host was asked to open it; null when it was not
    };
    const Case cases[] = {
        { "http://127.0.0.1/page", true, "" },
        { "HTTPS://127.0.0.1/page", true, "" },
        { "parlo://share?x=1", true, "com.example.parlo" },
        { "PARLO://share", true, "com.example.parlo" },
        { "itms-apps://store/app", false, nullptr },
        { "mailto:someone@example.com", false, nullptr },
        { "tiskaverun://back", true, nullptr }, // delivered to this app, not to the host
    };
    for (const Case& c : cases) {
        // Each case starts with no recorded openings, so at most the one just made is seen.
        host->urlOpener().clear();
        auto url = URL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(app.canOpenURL(*url), c.opens) << c.url;
        EXPECT_EQ(app.openURL(*url), c.opens) << c.url;
        if (c.app) {
            ASSERT_EQ(host->urlOpener().openings().size(), 1u) << c.url;
            EXPECT_EQ(host->urlOpener().openings()[0].app, c.app) << c.url;
        } else {
            EXPECT_TRUE(host->urlOpener().openings().empty()) << c.url;
        }
    }
    log.clear();
    // The URL for this app reaches the delegate only once pending work runs, not during openURL.
    host->runPending();
    EXPECT_EQ(log, (std::vector<std::string> { "handleOpenURL tiskaverun://back" }));
}

TEST_F(ApplicationTest, URLsOpenedByOthersReachTheDelegate)
{
    Value options = Value::makeDictionary({ { kApplicationLaunchOptionsURLKey, "tiskaverun://launch" },
                                            { kApplicationLaunchOptionsSourceApplicationKey, "com.example.parlo" } });
    Application& app = host->launch(std::make_shared<RecordingDelegate>(log), options);
    // The launch-option URL is handled at index 2: after didFinishLaunching and its notification,
    // but before didBecomeActive.
    EXPECT_EQ(log[2], "handleOpenURL tiskaverun://launch") << "after launching, before becoming active";
    log.clear();
    // Delivered once the app is running, the URL reaches the delegate synchronously.
    EXPECT_TRUE(app.deliverOpenURL(*URL::URLWithString("tiskaverun://later"), "com.example.parlo"));
    EXPECT_EQ(log, (std::vector<std::string> { "handleOpenURL tiskaverun://later" }));
}

// Another app leaves URLs in the inbox before the launch and while the app is launching: the first
// waiting one comes as the launch options, the rest once the app is up, each once.
TEST_F(ApplicationTest, URLsLeftBeforeAndDuringTheLaunchArriveOnceEach)
{
    class LeavingDelegate : public RecordingDelegate {
    public:
        using RecordingDelegate::RecordingDelegate;
        bool application_didFinishLaunchingWithOptions(Application& app, const Value& options) override
        {
            // Leaves a second URL while launching, after the launch options have already been
            // read.
            URLInbox::append(self(), "com.example.parlo", *URL::URLWithString("tiskaverun://during"));
            return RecordingDelegate::application_didFinishLaunchingWithOptions(app, options);
        }
        // The main bundle's identifier, which keys this app's inbox.
        static std::string self() { return Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }
    };
    // Left before the launch, so it arrives as the launch-option URL.
    ASSERT_TRUE(URLInbox::append(LeavingDelegate::self(), "com.example.parlo", *URL::URLWithString("tiskaverun://before")));
    host->launch(std::make_shared<LeavingDelegate>(log));
    auto delivered = [this](const std::string& url) { return std::count(log.begin(), log.end(), "handleOpenURL " + url); };
    // Runs pending work until the URL left during the launch has been handled.
    tk::test::runUntil([this] { host->runPending(); }, [&] { return delivered("tiskaverun://during") > 0; });
    EXPECT_EQ(delivered("tiskaverun://before"), 1);
    EXPECT_EQ(delivered("tiskaverun://during"), 1) << "a URL left while the app launches waits for the next one";
    // Every waiting URL was taken from the inbox and handled exactly once.
    EXPECT_TRUE(URLInbox::take(LeavingDelegate::self()).empty());
}

TEST_F(ApplicationTest, TheHeadlessHostRecordsSoundsInsteadOfPlayingThem)
{
    // Falls back to the working directory when the source directory is not set.
    const char* source = std::getenv("TK_SOURCE_DIR");
    SystemSoundID id = 0;
    ASSERT_EQ(SystemSound::createSystemSoundID(URL::fileURLWithPath(std::string(source ? source : ".") + "/resources/coin.wav"), &id), 0);
    SystemSound::playSystemSound(id);
    SystemSound::disposeSystemSoundID(id);
    // The headless host records each played sound by the file's last path component instead of
    // producing audio.
    EXPECT_EQ(host->audio().played(), (std::vector<std::string> { "coin.wav" }));
}
