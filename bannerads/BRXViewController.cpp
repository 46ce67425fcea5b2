/*
 * Presents a kit screen modally over another controller and takes it down again, keeping the
 * screen alive through selfRetain_ while it is up. presentFromViewController checks the presenter,
 * registers a foreground observer, takes the self hold and marks the full-screen count; only a
 * first screen reports to the delegate manager and changes the status bar and idle timer.
 * relinquishScreen cancels the pending appearance check, lets the hold go at the end of the
 * run-loop turn and asks the parent to dismiss. restoreApp runs from there or from
 * viewWillDisappear, and the restoresAppOnLeaving_ flag makes it act once.
 */
#include "bannerads/BRXViewController.h"

#include "bannerads/BRXDelegateManager.h"
#include "bannerads/BRXIdentifierUtilities.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXPrivateUtilities.h"
#include "bannerads/BRXStatistics.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/View.h"

// Screens made without a subclass get a companion of the base kind.
BRXViewController::BRXViewController() : BRXViewController(std::make_shared<BRXViewControllerPrivate>()) { }

BRXViewController::BRXViewController(std::shared_ptr<BRXViewControllerPrivate> vars) : vars_(std::move(vars))
{
    // Registering the companion under this pointer lets code holding only the screen look it up by
    // type, as the web-app screen does when it builds its delegate; the destructor removes the
    // entry.
    BRXPrivateUtilities::setPrivateObject_forKey(vars_, this);
    // Starts at 1 (any). setSupportedOrientations ignores 0, so the value never goes back to not
    // set.
    vars_->supportedOrientations = 1;
    setModalTransitionStyle(pf::ModalTransitionStyle::CoverVertical);
    setScreenOwner(kScreenOwner);
}

BRXViewController::~BRXViewController()
{
    // The token is present only while the observer is still registered; giveUpOwnHold removes and
    // resets it earlier when the screen is given up.
    if (foregroundObserver_)
        pf::NotificationCenter::defaultCenter().removeObserver(*foregroundObserver_);
    // Drops every delayed block still queued with this screen as target, such as the appearance
    // check and the deferred relinquish, so none is run after the screen's end.
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget(this);
    BRXPrivateUtilities::removePrivateObjectForKey(this);
}

// The match is exact and case-sensitive, so "Portrait" or " any" gives 0.
int BRXViewController::orientationFromString(std::string_view text)
{
    if (text == "any")
        return 1;
    if (text == "portrait")
        return 2;
    if (text == "landscape")
        return 3;
    return 0;
}

std::shared_ptr<BRXDelegateManager> BRXViewController::delegateManager() const
{
    // Created lazily and stored in the companion, so later calls return the same manager. The
    // method is const, but the companion it changes sits behind a pointer.
    if (!vars_->delegateManager)
        vars_->delegateManager = std::make_shared<BRXDelegateManager>();
    return vars_->delegateManager;
}

void BRXViewController::setDelegateManager(std::shared_ptr<BRXDelegateManager> manager) { vars_->delegateManager = std::move(manager); }

void BRXViewController::setSupportedOrientations(int orientations)
{
    if (orientations != 0)
        vars_->supportedOrientations = orientations;
}

void BRXViewController::loadView()
{
    pf::ViewController::loadView();
    const auto& own = view();
    // The flexible mask lets the view follow the presenter's bounds, for example on rotation.
    own->setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    own->setOpaque(true);
    own->setBackgroundColor(pf::Color::black());
    own->setClipsToBounds(true);
}

void BRXViewController::presentFromViewController(const std::shared_ptr<pf::ViewController>& controller)
{
    if (!controller) {
        BRXMacros::pubLog("No UIViewController supplied to the ad.  Cannot continue.");
        return;
    }
    // The platform refuses these presentations; nothing may change for one that cannot happen.
    if (isPresentedByKit() || parent() || controller->presentedViewController() || !controller->isViewLoaded()
        || !controller->view()->window() || !controller->view()->superview() || pf::FullScreenClaim::isHeldByOtherThan(screenOwner())) {
        BRXMacros::pubLog("The UIViewController supplied to the ad cannot present it now.  Cannot continue.");
        return;
    }
    // Interaction stays off until viewDidAppear turns it on. That off state, together with
    // selfRetain_, is how viewDidAppear knows the presentation has not been acknowledged yet.
    view()->setUserInteractionEnabled(false);
    // Registered at most once per screen, and only when the OS version check passes. The weak
    // pointer keeps the notification centre from keeping the screen alive.
    if (!foregroundObserver_ && BRXIdentifierUtilities::isOSAtLeastMajor_minor_bug(4, 0, 0)) {
        std::weak_ptr<BRXViewController> self = std::static_pointer_cast<BRXViewController>(shared_from_this());
        foregroundObserver_ = pf::NotificationCenter::defaultCenter().addObserver_selector_name_object(
            self, &BRXViewController::appDidEnterForeground, pf::kApplicationWillEnterForegroundNotification, nullptr);
    }
    // This hold is what isPresentedByKit reads, and it keeps the screen alive while it is
    // presented.
    selfRetain_ = std::static_pointer_cast<BRXViewController>(shared_from_this());
    fullScreenAd_.presented();

    // A kit screen as presenter makes this a nested screen. That path skips the delegate reports,
    // the status bar, the idle timer and the delayed appearance check.
    presentedFromKitScreen_ = dynamic_cast<BRXViewController*>(controller.get()) != nullptr;
    if (!presentedFromKitScreen_) {
        vars_->interactingWithParent = true;
        delegateManager()->willPresentScreen();
        hideStatusBar();
        auto& application = pf::Application::sharedApplication();
        // The publisher's setting is saved before being overridden, so restoreApp can put it back.
        vars_->publisherIdleTimerDisabled = application.isIdleTimerDisabled();
        application.setIdleTimerDisabled(true);
        presentSelfFrom(controller);
    } else {
        vars_->interactingWithParent = false;
        controller->presentViewController_animated_completion(selfRetain_, true);
    }
}

void BRXViewController::presentSelfFrom(const std::shared_ptr<pf::ViewController>& controller)
{
    controller->presentViewController_animated_completion(selfRetain_, true);
    // The block captures a weak pointer, so a screen that is gone is not brought back.
    // relinquishScreen cancels the block by its action name.
    std::weak_ptr<BRXViewController> self = selfRetain_;
    // Should the platform not have told the screen it appeared by then, it hears it now.
    pf::DelayedPerform::performAfterDelay(this, "viewDidAppear", kAppearanceCheckDelay, [self] {
        if (auto screen = self.lock())
            screen->viewDidAppear(true);
    });
}

void BRXViewController::giveUpOwnHold()
{
    // Removing the observer here stops later foreground notifications from reaching a screen that
    // is leaving.
    if (foregroundObserver_) {
        pf::NotificationCenter::defaultCenter().removeObserver(*foregroundObserver_);
        foregroundObserver_.reset();
    }
    // The screen's own hold goes once this turn of the run loop is over.
    if (selfRetain_)
        pf::DelayedPerform::performAfterDelay(this, "release", 0, [held = std::move(selfRetain_)]() mutable { held.reset(); });
}

void BRXViewController::relinquishScreen()
{
    if (!selfRetain_)
        return;
    view()->setUserInteractionEnabled(false);
    // Stops the delayed appearance check from turning interaction back on for a screen that is
    // leaving.
    pf::DelayedPerform::cancelPreviousPerformRequestsWithTarget_action(this, "viewDidAppear");
    giveUpOwnHold();
    auto presenter = parent();
    std::shared_ptr<BRXDelegateManager> manager;
    // For a first screen the manager is copied into the completion block, so didDismissScreen is
    // still reported after the screen's hold is gone. For a nested screen it stays null, and
    // nothing is reported.
    if (isFirstBRXViewController()) {
        vars_->interactingWithParent = true;
        delegateManager()->willDismissScreen();
        manager = delegateManager();
        // The status bar and the idle timer come back when the screen starts to leave, which may
        // wait for a screen over it to end its slide.
        restoresAppOnLeaving_ = true;
        // Without a presenter no dismissal is asked for, so the app state is restored at once.
        if (!presenter)
            restoreApp();
    } else {
        vars_->interactingWithParent = false;
    }
    if (presenter)
        presenter->dismissViewControllerAnimated_completion(true, [manager] {
            if (manager)
                manager->didDismissScreen();
        });
    fullScreenAd_.dismissed();
}

void BRXViewController::restoreApp()
{
    // viewWillDisappear calls this on every disappearance. The flag is set only by
    // relinquishScreen on a first screen, so other disappearances restore nothing, and a second
    // call does nothing.
    if (!restoresAppOnLeaving_)
        return;
    restoresAppOnLeaving_ = false;
    restoreStatusBar();
    pf::Application::sharedApplication().setIdleTimerDisabled(vars_->publisherIdleTimerDisabled);
}

void BRXViewController::viewWillDisappear(bool animated)
{
    pf::ViewController::viewWillDisappear(animated);
    restoreApp();
}

void BRXViewController::appDidEnterForeground(const pf::Notification&)
{
    // Foreground notifications that arrive after the hold was given up are ignored.
    if (!selfRetain_)
        return;
    if (shouldDismissOnAppClose()) {
        auto kitParent = std::dynamic_pointer_cast<BRXViewController>(parent());
        // A nested screen whose kit parent is itself presented and also leaves on foreground only
        // lets its hold go; the parent's dismissal removes both.
        if (!isFirstBRXViewController() && kitParent && kitParent->isPresentedByKit() && kitParent->shouldDismissOnAppClose()) {
            // The parent goes and takes this screen with it.
            giveUpOwnHold();
            return;
        }
        std::weak_ptr<BRXViewController> self = selfRetain_;
        // A delay of 0 defers the relinquish to a later turn of the run loop. The weak capture
        // leaves a destroyed screen alone.
        pf::DelayedPerform::performAfterDelay(this, "relinquishScreen", 0, [self] {
            if (auto screen = self.lock())
                screen->relinquishScreen();
        });
    } else {
        // A screen that stays hides the status bar again without losing the state remembered from
        // the first presentation.
        ensureStatusBarHidden();
    }
}

void BRXViewController::hideStatusBar()
{
    // The status bar is touched only for full-screen presentation, and restoreStatusBar keeps the
    // same rule.
    if (modalPresentationStyle() != pf::ModalPresentationStyle::FullScreen)
        return;
    auto& application = pf::Application::sharedApplication();
    // Remembering whether the bar was already hidden lets restoreStatusBar show it only when the
    // kit hid it.
    vars_->statusBarWasHidden = application.isStatusBarHidden();
    if (!vars_->statusBarWasHidden)
        application.setStatusBarHidden_withAnimation(true, false);
}

void BRXViewController::restoreStatusBar()
{
    if (modalPresentationStyle() != pf::ModalPresentationStyle::FullScreen)
        return;
    if (!vars_->statusBarWasHidden)
        pf::Application::sharedApplication().setStatusBarHidden_withAnimation(false, false);
}

void BRXViewController::ensureStatusBarHidden()
{
    // Example: the bar was visible before, so the saved value is false. hideStatusBar now reads
    // the bar as hidden and saves true, and putting back false keeps restoreStatusBar showing the
    // bar later.
    bool wasHidden = vars_->statusBarWasHidden;
    hideStatusBar();
    vars_->statusBarWasHidden = wasHidden;
}

void BRXViewController::viewDidAppear(bool animated)
{
    // Runs its body once per presentation: interaction is still off from
    // presentFromViewController, and the screen still holds itself.
    if (!view()->isUserInteractionEnabled() && selfRetain_) {
        pf::ViewController::viewDidAppear(animated);
        view()->setUserInteractionEnabled(true);
        if (isFirstBRXViewController())
            vars_->interactingWithParent = false;
    }
    // Set on every call, including the delayed check, and cleared in viewDidDisappear.
    vars_->viewDidAppear = true;
}

void BRXViewController::viewDidDisappear(bool animated)
{
    pf::ViewController::viewDidDisappear(animated);
    // Ends the slot statistics' timings named "plpd" and "pcl", but only when an ad controller is
    // set.
    if (vars_->adController) {
        vars_->adController->slotStats()->endTimingNamed("plpd");
        vars_->adController->slotStats()->endTimingNamed("pcl");
    }
    if (isFirstBRXViewController())
        vars_->interactingWithParent = false;
    vars_->viewDidAppear = false;
    // A screen still counted as up that has no presenter was removed without relinquishScreen, so
    // it gives up its hold and its count here.
    if (fullScreenAd_.up() && !parent()) {
        // Taken down with the screen under it, without being given up itself.
        giveUpOwnHold();
        fullScreenAd_.dismissed();
    }
}

bool BRXViewController::shouldAutorotateToInterfaceOrientation(pf::InterfaceOrientation orientation)
{
    // Example: 3 allows only LandscapeRight and LandscapeLeft, 2 only Portrait, and 1 or 0 every
    // orientation. supportedInterfaceOrientations uses the same mapping as masks.
    switch (vars_->supportedOrientations) {
    case 3:
        return orientation == pf::InterfaceOrientation::LandscapeRight || orientation == pf::InterfaceOrientation::LandscapeLeft;
    case 2:
        return orientation == pf::InterfaceOrientation::Portrait;
    default:
        return true;
    }
}

unsigned BRXViewController::supportedInterfaceOrientations()
{
    switch (vars_->supportedOrientations) {
    case 2:
        return pf::kInterfaceOrientationMaskPortrait;
    case 3:
        return pf::kInterfaceOrientationMaskLandscape;
    default:
        return pf::kInterfaceOrientationMaskAll;
    }
}
