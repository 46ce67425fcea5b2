#pragma once

#include "net/http/HttpRequestDelegate.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/ApplicationDelegate.h"
#include "share/PLApiObject.h"

#include <memory>

namespace pf {
class Timer;
class Window;
}
class ViewController;

// The name of the statistics notification every screen posts, with the action under "ac".
inline constexpr const char* kTrackUserActionNotification = "trackUserAction";

// The game's application delegate: builds the window with the home screen at launch, registers
// the device with the statistics server at the first launch, and sends every statistics action
// ("trackUserAction") to it. It starts the offer-wall kit and turns its points into coins, in
// this one place for every screen. Lives, with its window and home screen, for the whole process.
// Main thread only.
class AppDelegate : public pf::ApplicationDelegate,
                    public HttpRequestDelegate,
                    public PLApiDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
public:
    ~AppDelegate() override;
    bool application_didFinishLaunchingWithOptions(pf::Application& application, const pf::Value& options) override;
    // URLs the messaging app opens: its answers go to the share kit; the first one after a share
    // for coins pays the reward.
    bool application_handleOpenURL(pf::Application& application, const pf::URL& url) override;
    bool application_openURL_sourceApplication_annotation(pf::Application& application, const pf::URL& url,
                                                          const std::string& sourceApplication,
                                                          const pf::Value& annotation) override;
    // The coins a share for coins earns.
    static constexpr int kShareReward = 30;
    // Seconds after the home screen's first frame when the web engine starts warming up (once the
    // launch's own work is done), so the first web view opens sooner.
    static constexpr double kWebEngineWarmUpDelay = 1.0;
    // Every activation, the first one after launch included, reports "appactive".
    void applicationDidBecomeActive(pf::Application& application) override;

    // The observer of "trackUserAction": sends the action to the statistics server at once.
    void trackUserAction(const pf::Notification& notification);
    // The offer-wall kit's points notification: pays the points as coins and tells the player.
    void pointsGotted(const pf::Notification& notification);
    // The reply to the registration or an action: sets "adshow".
    void requestFinished(HttpRequest& request) override;

    const std::shared_ptr<pf::Window>& window() const { return window_; }
    const std::shared_ptr<ViewController>& viewController() const { return viewController_; }

    // Posts "trackUserAction" with the action name (any screen may use it).
    static void postUserAction(const std::string& action);

    // The messaging app's identifier for the game when the "shareAppID" setting gives none.
    static constexpr const char* kDefaultShareAppID = "pl5d2e8b0a47c913f6";

    // The game's id and secret at the offer-wall kit (settings "offerwallAppID", "offerwallAppSecret").
    static std::string offerwallAppID();
    static std::string offerwallAppSecret();

private:
    // Gives the share kit the game's messaging identifier at once (a URL given with the launch
    // reaches it before the first frame); the identifier's registrations as the game's URL scheme
    // and in the messaging app's registry, durable writes on a first launch, are made first thing
    // after the first frame.
    void registerWithMessagingApp(pf::Application& application);
    // The kits' start-up, after the home screen's first frame: the device's registration (first
    // launch), analytics, "appstart", the offer wall and the store's observer.
    void startKits();
    void startOfferwall();
    // Asks the web engine in use to warm up after kWebEngineWarmUpDelay, in the main run loop's
    // default mode (not while a touch is tracked), unless the app has ended by then. Only the real
    // engine starts anything: a game run on a fake engine starts no web process.
    void scheduleWebEngineWarmUp();
    // Pays owed points; shows "获得%@金币" when any were paid.
    void payOfferwallPoints();

    std::shared_ptr<pf::Window> window_;
    std::shared_ptr<ViewController> viewController_;
    std::shared_ptr<pf::Timer> webEngineWarmUp_;
};
