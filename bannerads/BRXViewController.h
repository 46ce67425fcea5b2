#pragma once

#include "bannerads/BRXFullScreenAdCount.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string_view>

class BRXDelegateManager;
class BRXObjectPrivate;
class BRXWebView;

// The state of a kit screen, kept in the kit's private-object table under the screen. Each kind of
// screen keeps a companion of its own kind (derived from this one).
class BRXViewControllerPrivate {
public:
    virtual ~BRXViewControllerPrivate() = default;

    // 0 not set, 1 any, 2 portrait, 3 landscape (see BRXViewController::orientationFromString).
    int supportedOrientations = 0;
    std::weak_ptr<BRXWebView> openingWebView;
    std::shared_ptr<BRXDelegateManager> delegateManager;
    bool statusBarWasHidden = false;
    // The application's idle-timer setting before the screen took over.
    bool publisherIdleTimerDisabled = false;
    bool interactingWithParent = false;
    bool viewDidAppear = false;
    std::shared_ptr<BRXObjectPrivate> adController;
};

// The base of the kit's full-screen screens (the in-app browser, the web-app screen), presented
// modally over the publisher's screen.
//
// The first kit screen (one presented from a controller that is not a kit screen) speaks for the
// ad: it reports willPresentScreen when it is presented, willDismissScreen when it is given up and
// didDismissScreen once its dismissal has ended, through the ad's delegate manager; while it is up
// the status bar is hidden (full-screen presentation only) and the idle timer is off, and both
// come back as they were when it goes. A screen presented from another kit screen (nested) does
// none of that. Every presentation and dismissal is also told to the process's count of
// full-screen ads (BRXObjectPrivate::fullScreenAdWillPresent and fullScreenAdDidDismiss, object
// the screen), which posts "kAdModalViewControllerWillPresentFullScreen" and
// "kAdModalViewControllerDidDismissFullScreen" on the default centre: no ad refreshes under it.
// A screen destroyed while it counts (its hold given up and the controllers holding it gone without
// taking it down) tells its end then.
//
// Every kit screen holds the screen for the kit while presented (pf::FullScreenClaim, owner
// kScreenOwner): none is presented while another part of the program holds it (a dialog or
// full-screen ad of another kit), and the presentation is then refused as the platform's own
// refusals are, changing nothing.
//
// A presented screen keeps itself alive until it is given up (relinquishScreen) or taken down with
// the screen under it. When the application comes back to the foreground, a screen that should go
// then (shouldDismissOnAppClose) gives itself up on the next turn of the run loop; a nested one
// whose parent goes too leaves it to the parent.
//
// A screen given up while it or a screen over it (the in-app browser, a composer) is sliding goes
// once that slide has ended (the platform's dismissal waits for it): willDismissScreen is reported
// at once, the status bar and idle timer come back when the screen starts to leave, and
// didDismissScreen when it has left.
//
// Made with std::make_shared (the subclasses the same way). Main thread only.
class BRXViewController : public pf::ViewController {
public:
    // The kit's name as the owner of the screen its full-screen things hold.
    static constexpr const char* kScreenOwner = "bannerads";

    BRXViewController();
    ~BRXViewController() override;

    // 0 not set, 1 any, 2 portrait, 3 landscape: "any", "portrait", "landscape"; others 0.
    static int orientationFromString(std::string_view text);

    // The companion (`private` in the kit's other screens' terms; the word is taken in C++).
    BRXViewControllerPrivate& privateVars() const { return *vars_; }

    // A new empty manager when none was set.
    std::shared_ptr<BRXDelegateManager> delegateManager() const;
    void setDelegateManager(std::shared_ptr<BRXDelegateManager> manager);
    int supportedOrientations() const { return vars_->supportedOrientations; }
    // 0 (not set) keeps the value there is.
    void setSupportedOrientations(int orientations);
    std::shared_ptr<BRXWebView> openingWebView() const { return vars_->openingWebView.lock(); }
    void setOpeningWebView(std::weak_ptr<BRXWebView> webView) { vars_->openingWebView = std::move(webView); }
    const std::shared_ptr<BRXObjectPrivate>& adController() const { return vars_->adController; }
    void setAdController(std::shared_ptr<BRXObjectPrivate> controller) { vars_->adController = std::move(controller); }
    bool statusBarWasHidden() const { return vars_->statusBarWasHidden; }
    void setStatusBarWasHidden(bool hidden) { vars_->statusBarWasHidden = hidden; }
    // The controller that presents this screen (none before it is presented and after it is gone).
    std::shared_ptr<pf::ViewController> parent() const { return presentingViewController(); }
    // The screen has appeared and not disappeared since.
    bool viewDidAppear() const { return vars_->viewDidAppear; }
    // Kept alive by its own presentation (between presentFromViewController and relinquishScreen).
    bool isPresentedByKit() const { return selfRetain_ != nullptr; }

    // Not presented from another kit screen.
    bool isFirstBRXViewController() const { return !presentedFromKitScreen_; }
    // Presents the screen over the controller (see above). Refused with a log line without a
    // controller, or when the controller cannot present it now (its view in no window, or it
    // already presents another); nothing then changes.
    void presentFromViewController(const std::shared_ptr<pf::ViewController>& controller);
    // Gives the screen up: the parent dismisses it. Does nothing when it is not presented.
    virtual void relinquishScreen();
    // Whether the screen goes when the application comes back to the foreground (yes).
    virtual bool shouldDismissOnAppClose() { return true; }
    void appDidEnterForeground(const pf::Notification& notification);
    void hideStatusBar();
    void restoreStatusBar();
    void ensureStatusBarHidden();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Value 3 allows the two landscapes, 2 only portrait, others every orientation.
    bool shouldAutorotateToInterfaceOrientation(pf::InterfaceOrientation orientation) override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override;

    // Seconds after its presentation when a screen runs viewDidAppear again (should the platform
    // not have told it by then).
    static constexpr double kAppearanceCheckDelay = 0.6;

protected:
    // For the subclasses: the screen with a companion of their own kind.
    explicit BRXViewController(std::shared_ptr<BRXViewControllerPrivate> vars);
    void presentSelfFrom(const std::shared_ptr<pf::ViewController>& controller);

private:
    // Lets the screen's own hold go (at the end of this turn of the run loop).
    void giveUpOwnHold();
    // Puts the status bar and the idle timer back as they were, once the screen was given up.
    void restoreApp();

    std::shared_ptr<BRXViewControllerPrivate> vars_;
    std::shared_ptr<BRXViewController> selfRetain_;
    bool presentedFromKitScreen_ = false;
    // Up from the presentation until the dismissal (or the screen's end).
    BRXFullScreenAdCount fullScreenAd_ { this };
    bool restoresAppOnLeaving_ = false;
    std::optional<pf::NotificationCenter::ObserverToken> foregroundObserver_;
};
