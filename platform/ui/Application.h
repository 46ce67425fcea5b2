#pragma once

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class ApplicationDelegate;
class ApplicationHost;
class GestureRecognizer;
class View;
class Keyboard;
class Timer;
class URLInbox;
class URLOpener;
class Window;

enum class ApplicationState { Active, Inactive, Background };

// The game runs in portrait; the status bar (and the kits' views that follow it) may turn on the
// headless host. Masks follow the platform's bits.
enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };
inline constexpr unsigned kInterfaceOrientationMaskPortrait = 1u << 1;
inline constexpr unsigned kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2;
inline constexpr unsigned kInterfaceOrientationMaskLandscapeRight = 1u << 3;
inline constexpr unsigned kInterfaceOrientationMaskLandscapeLeft = 1u << 4;
inline constexpr unsigned kInterfaceOrientationMaskLandscape = kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskLandscapeRight;
inline constexpr unsigned kInterfaceOrientationMaskAll = kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskPortraitUpsideDown | kInterfaceOrientationMaskLandscape;
// The mask bit of one orientation.
inline constexpr unsigned interfaceOrientationMask(InterfaceOrientation orientation) { return 1u << unsigned(orientation); }

using BackgroundTaskIdentifier = std::uint64_t;
inline constexpr BackgroundTaskIdentifier kBackgroundTaskInvalid = 0;

// Notification names, posted on the default centre with the application as object.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
// Posted by the desktop host when the app's quit did not end the process in time (its main thread
// is held elsewhere) and the process is about to end without it: on a thread other than the main
// one, with no object. An observer writes what it keeps in memory, from that thread, without
// waiting on the main thread (pf::QuitWatchdog).
inline constexpr const char* kApplicationWillEndAbruptlyNotification = "PFApplicationWillEndAbruptlyNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* kApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* kApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";

// The running app: its delegate and state, its windows, URL opening, background tasks, and the
// entry for touches from the host. There is one per process (sharedApplication); a host makes it
// when it starts the app (tests start a fresh one for each case). Main thread only.
class Application {
public:
    // The current application; one with no delegate exists before any host starts one.
    static Application& sharedApplication();
    // Replaces the current application with a new one for the delegate (hosts and tests).
    static Application& start(std::shared_ptr<ApplicationDelegate> delegate, std::shared_ptr<URLOpener> opener);

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    ApplicationState applicationState() const { return state_; }
    bool isTerminated() const { return terminated_; }

    // ---- Life, driven by the host, in the order ApplicationDelegate describes. Each tells the
    // delegate first, then posts the notification. Calls out of order are ignored.
    bool launch(const Value& options = Value());
    void resignActive();      // active -> inactive
    void enterBackground();   // inactive -> background (resigning first when active)
    void enterForeground();   // background -> inactive
    void becomeActive();      // inactive -> active (entering the foreground first when in background)
    void terminate();         // the app ends: resigns when active, then applicationWillTerminate
    // The host is short of memory: the delegate is told, then the notification is posted (in any
    // state but terminated).
    void receiveMemoryWarning();
    // A URL opened by another app (sourceApplication: its identifier) for this one.
    bool deliverOpenURL(const URL& url, const std::string& sourceApplication, const Value& annotation = Value());

    // ---- The first frame. Work that the screen's first picture does not need waits for it: a
    // block given before the host has drawn the app's first frame runs, in the order given, on the
    // run-loop pass after that frame (or, should the app end first, before applicationWillTerminate);
    // a block given once that waiting work is done runs at once. The launch's activation is such
    // work, after what the delegate gave while launching: the first frame is drawn inactive.
    void performAfterFirstFrame(std::function<void()> block);
    // The host has drawn a frame; the first of the launched app lets the waiting work go. Screens
    // that came up before it have appeared now, on a host whose frames the player sees (see
    // screenDidComeUp).
    void didDrawFrame();
    bool hasDrawnFirstFrame() const { return firstFrameDrawn_; }

    // ---- Windows
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window);
    // The on-screen keyboard, up while the key window's first responder takes text.
    Keyboard& keyboard();
    // The visible windows, back to front: by level, then by the order they came to the front.
    std::vector<std::shared_ptr<Window>> windows() const;
    // The window and view a point of the screen hits: the top window whose tree takes the point.
    std::shared_ptr<View> hitTest(Point screenPoint, std::shared_ptr<Window>* window = nullptr) const;

    // ---- Touches from the host: one finger by id, at a point of the screen. A finger that
    // begins where no view takes it, or on a screen that has just come up (below), is ignored
    // until it lifts.
    void handleTouch(std::uint64_t finger, TouchPhase phase, Point screenPoint);
    // Cancels every finger still down (the app leaves the foreground, the host loses the mouse).
    void cancelAllTouches();

    // ---- Screens coming up. A tap is the player's answer to what they saw, so a screen that
    // comes up over the others (a window made visible over another, a presented controller's
    // view, a view shown under a full-screen claim) takes no tap the player did not aim at it:
    // - a finger that went down before the screen came keeps its view, but once the screen lies
    //   over that view (in its window or one above), the rest of its touch (moves, end) is a
    //   cancel: it reaches neither the new screen nor, as a tap, the view it covers;
    // - a screen the player asked for, one that came up while the application was answering a
    //   touch of theirs (below), is new while its appearing animation runs: the animations of its
    //   views (finite ones) that were running, or waiting to start, when that answer ended (its
    //   slide, its card dropping in), for kNewScreenTapDelay seconds at most. The player waits
    //   for it and taps what it shows once it is in place, as on a phone;
    // - any other screen (an ad, an alert that comes by itself, a kit's screen raised by a timer
    //   or a server's answer) comes while the player may be tapping what was there, and is new
    //   for its first kNewScreenTapDelay seconds (pf::Clock).
    // A finger that goes down on a new screen, or on what it covers, is ignored until it lifts. On
    // a host whose frames are what the player sees (screensAppearWithFrames), a screen no frame
    // has shown is new however long ago it came, and the half second of one the player did not
    // ask for starts with the first frame drawn with the screen in it (didDrawFrame): a frame that
    // comes late, the main thread held meanwhile, shows the screen late, and the taps the host
    // kept meanwhile were aimed at what was there. (An appearing animation, on the clock, may be
    // over by then: the screen shows in place and takes taps from that frame on.)
    // The window, the presentation and the claim tell the application; whatever else puts a
    // screen of its own over the others tells it too.
    static constexpr double kNewScreenTapDelay = 0.5;
    void screenDidComeUp(const std::shared_ptr<View>& screen);
    // Whether the host shows the player only the frames it draws (the desktop host; tests of it on
    // the headless host, whose renderFrame is then the frame): see above. Otherwise (the headless
    // host, whose frames are pictures taken now and then) a screen appears as it comes up.
    bool screensAppearWithFrames() const { return screensAppearWithFrames_; }
    void setScreensAppearWithFrames(bool withFrames) { screensAppearWithFrames_ = withFrames; }
    // Whether a finger going down now on the view would be ignored: the view is in or under a
    // screen that came up and is still new (above).
    bool isInOrUnderNewScreen(const View& view) const;

    // ---- Answering the player. While the application handles a touch of the player's (its
    // recognisers' and views' handlers run for it; not for a cancel), it is answering the player,
    // and a screen that comes up meanwhile is one they asked for. Work that goes on answering a
    // touch after a step the player watches (the next alert once the tapped one's card has left)
    // runs under an AnsweringTouch made from the touch's handling: it answers the player only when
    // that handling did. Work that waits on a timer, a server or another process does not: the
    // player cannot know when it comes, and taps meanwhile what they see.
    bool isAnsweringTouch() const { return answering_ > 0; }
    class AnsweringTouch {
    public:
        // Answering the player while this lives when `answering` (a value of isAnsweringTouch
        // taken while the touch was handled); nothing otherwise.
        explicit AnsweringTouch(bool answering = true);
        ~AnsweringTouch();
        AnsweringTouch(const AnsweringTouch&) = delete;
        AnsweringTouch& operator=(const AnsweringTouch&) = delete;

    private:
        Application* application_ = nullptr;
    };

    // ---- Opening URLs
    // YES for http and https when the host can show web pages, and for schemes registered in the
    // device's scheme registry; NO for anything else.
    bool canOpenURL(const URL& url) const;
    // Opens what canOpenURL accepts: a URL of this app's own scheme comes back to the delegate
    // (on the next run-loop pass), others go to the host's opener. NO when it cannot be opened.
    bool openURL(const URL& url);

    // ---- Status bar and device
    bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivityIndicatorVisible_ = visible; }
    InterfaceOrientation statusBarOrientation() const { return statusBarOrientation_; }
    // Posts kApplicationWillChangeStatusBarOrientationNotification and
    // kApplicationDidChangeStatusBarOrientationNotification around the change.
    void setStatusBarOrientation_animated(InterfaceOrientation orientation, bool animated);
    static constexpr double kStatusBarOrientationAnimationDuration = 0.3;
    double statusBarOrientationAnimationDuration() const { return kStatusBarOrientationAnimationDuration; }
    // A hidden status bar gives its 20 points to the application frame (Screen::applicationFrame).
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    void setStatusBarHidden_withAnimation(bool hidden, bool /*animated*/) { setStatusBarHidden(hidden); }
    // The idle timer dims and locks the screen; disabled, the desktop host keeps the screen saver off.
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // ---- Background tasks: work the app asks to finish after leaving the foreground. Ids count
    // up from 1. When the app has been in the background for kBackgroundTimeAllowed seconds, the
    // expiration handlers of the tasks not yet ended run (the handler should end its task).
    static constexpr double kBackgroundTimeAllowed = 600;
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    // Seconds left in the background; a very large number while in the foreground.
    double backgroundTimeRemaining() const;
    size_t runningBackgroundTaskCount() const { return backgroundTasks_.size(); }

    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

private:
    Application(std::shared_ptr<ApplicationDelegate> delegate, std::shared_ptr<URLOpener> opener);
    void post(const char* name);
    void expireBackgroundTasks();
    void runAfterFirstFrame();
    int tapCountFor(Point screenPoint, double now);
    bool admitsTouch(const View& view) const;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(View& view, const std::shared_ptr<Touch>& touch);
    void deliverTouch(std::uint64_t finger, const std::shared_ptr<Touch>& touch);

    bool screenCameUpOver(const Touch& touch, std::uint64_t since) const;
    void seeScreens();
    void forgetPastScreens();

    // Where one finger's events go: the recognisers that took it, and whether its view gets them;
    // and when it went down, on the count that orders touches and screens.
    struct TouchRoute {
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        bool toView = true;
        bool viewCancelled = false;
        std::uint64_t began = 0;
    };
    std::map<std::uint64_t, TouchRoute> routes_;

    // Screens that came up: kept while new, or while a finger that went down before is still down.
    struct ScreenArrival {
        std::weak_ptr<View> screen;
        double time = 0;    // pf::Clock::monotonic(): when it came up, then when first drawn
        bool drawn = false; // in a frame the host drew
        std::uint64_t order = 0; // on the same count as TouchRoute::began
        bool asked = false; // came up while answering the player
        // Asked for: when its appearing animation ends (pf::Clock), known once the answer has ended.
        std::optional<double> inPlace;
    };
    std::vector<ScreenArrival> arrivals_;
    bool isNew(const ScreenArrival& arrival, double now) const;
    // Notes when the screens the ending answer put up are in place.
    void placeAskedScreens();
    int answering_ = 0; // AnsweringTouch scopes open
    std::uint64_t eventOrder_ = 0;
    bool screensAppearWithFrames_ = false;

    std::shared_ptr<ApplicationDelegate> delegate_;
    std::shared_ptr<URLOpener> opener_;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool terminated_ = false;
    bool firstFrameDrawn_ = false;
    bool afterFirstFrameDone_ = false;
    std::vector<std::function<void()>> afterFirstFrame_;
    std::weak_ptr<Window> keyWindow_;
    std::unique_ptr<Keyboard> keyboard_;
    bool networkActivityIndicatorVisible_ = false;
    bool statusBarHidden_ = false;
    bool idleTimerDisabled_ = false;
    InterfaceOrientation statusBarOrientation_ = InterfaceOrientation::Portrait;

    std::map<std::uint64_t, std::shared_ptr<Touch>> touches_;
    Point lastTapPoint_;
    double lastTapTime_ = -1;
    int lastTapCount_ = 0;

    std::map<BackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
    BackgroundTaskIdentifier nextBackgroundTask_ = 1;
    double backgroundSince_ = 0;
    std::shared_ptr<Timer> backgroundTimer_;
    std::unique_ptr<URLInbox> inbox_; // the watch on this app's URL inbox, from launch on
};

// The program's entry: starts the app for the delegate on the host and returns the exit status.
int ApplicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate, ApplicationHost& host);

} // namespace pf
