/*
 * Shows a splash image in place of a window's content while an interstitial loads, with a timer
 * bounding the wait. The factory stores the window's root controller and subviews, hides the
 * status bar and makes itself the root. The interstitial's delegate callbacks then either present
 * the ad or put the window back. self_ keeps the controller alive until restoreWindowAndRelease
 * clears it, and clearing self_ first makes that restore run only once.
 */
#include "bannerads/BRXInterstitialAppController.h"

#include "bannerads/BRXInterstitial.h"
#include "bannerads/BRXMacros.h"
#include "bannerads/BRXObjectPrivate.h"
#include "bannerads/BRXRequest.h"
#include "bannerads/BRXStatistics.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

std::shared_ptr<BRXInterstitialAppController> BRXInterstitialAppController::initWithWindow_image_timeout_interstitial(
    const std::shared_ptr<pf::Window>& window, const std::shared_ptr<pf::Image>& image, int timeoutSeconds,
    const std::shared_ptr<BRXInterstitial>& interstitial)
{
    auto controller = std::make_shared<BRXInterstitialAppController>();
    controller->interstitial_ = interstitial;
    // This reference to itself keeps the controller alive until restoreWindowAndRelease drops it.
    controller->self_ = controller;
    controller->window_ = window;
    controller->originalRootViewController_ = window->rootViewController();
    controller->storedUserViews_ = window->subviews();
    // The user's views are detached, not destroyed, and are added back in the same order on
    // restore.
    for (const auto& view : controller->storedUserViews_)
        view->removeFromSuperview();
    auto& application = pf::Application::sharedApplication();
    controller->hideStatusBar_ = application.isStatusBarHidden();
    application.setStatusBarHidden(true);
    std::weak_ptr<BRXInterstitialAppController> weak = controller;
    // The timer holds only a weak pointer, so a released controller is never called back.
    controller->timeout_ = pf::Timer::scheduledTimerWithTimeInterval(timeoutSeconds, false, [weak](pf::Timer&) {
        if (auto self = weak.lock())
            self->timeout();
    });
    auto view = std::make_shared<pf::View>(pf::Rect { 0, 0, window->frame().size.width, window->frame().size.height });
    controller->setView(view);
    window->setRootViewController(controller);
    controller->imageView_ = std::make_shared<pf::ImageView>(image);
    view->addSubview(controller->imageView_);
    return controller;
}

BRXInterstitialAppController::~BRXInterstitialAppController()
{
    stopTimer();
    if (imageView_)
        imageView_->removeFromSuperview();
}

void BRXInterstitialAppController::stopTimer()
{
    if (timeout_)
        timeout_->invalidate();
    timeout_.reset();
}

void BRXInterstitialAppController::interstitialDidReceiveAd(BRXInterstitial& interstitial)
{
    stopTimer();
    // The timer is stopped first so that a late time-out cannot tear down the window while the ad
    // is shown.
    interstitial.presentFromRootViewController(std::static_pointer_cast<pf::ViewController>(shared_from_this()));
}

void BRXInterstitialAppController::interstitial_didFailToReceiveAdWithError(BRXInterstitial& interstitial, const pf::Error& error)
{
    stopTimer();
    // Error code 1 is recorded as an app-open no-fill in the slot statistics.
    if (error.code == 1)
        if (auto engine = interstitial.privateObject())
            engine->slotStats()->setAppOpenInterstitialNoFill();
    removeSelfAsDelegate();
    restoreWindowAndRelease();
}

void BRXInterstitialAppController::interstitialWillDismissScreen(BRXInterstitial&)
{
    removeSelfAsDelegate();
    restoreWindowAndRelease();
}

void BRXInterstitialAppController::timeout()
{
    // keep holds the controller alive through this call, because interstitialWillDismissScreen
    // clears self_.
    auto keep = self_;
    stopTimer();
    auto interstitial = interstitial_;
    if (!interstitial)
        return;
    if (auto engine = interstitial->privateObject())
        engine->slotStats()->setAppOpenInterstitialTimeOut();
    BRXMacros::pubLog("Interstitial request timed out.");
    // Restores the window and clears this controller as the SDK delegate before the time-out
    // error, code 5, is sent.
    interstitialWillDismissScreen(*interstitial);
    interstitial->sendInterstitialError(BRXRequestError::errorWithCode_request_httpStatusCode_customMessage(5, interstitial->request().get(), 0, std::nullopt));
    interstitial->cancel();
}

void BRXInterstitialAppController::removeSelfAsDelegate()
{
    if (interstitial_)
        if (auto engine = interstitial_->privateObject())
            engine->delegateManager()->setSdkInterstitialDelegate({});
}

void BRXInterstitialAppController::restoreWindowAndRelease()
{
    if (!self_)
        return;
    // Moving self_ out makes later calls return early, while keep lets the rest of this call
    // finish before the controller can be destroyed.
    auto keep = std::move(self_);
    pf::Application::sharedApplication().setStatusBarHidden(hideStatusBar_);
    if (imageView_)
        imageView_->removeFromSuperview();
    // The window is held weakly; when it is gone, only the status bar and the image view are
    // restored and the stored views are dropped.
    if (auto window = window_.lock()) {
        window->setRootViewController(originalRootViewController_);
        for (const auto& view : storedUserViews_)
            window->addSubview(view);
    }
    storedUserViews_.clear();
}
