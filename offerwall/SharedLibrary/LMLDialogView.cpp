/*
 * Shows and hides a dialog view with one of six animation codes, telling a weakly held delegate
 * before and after each change. The show paths take the full-screen claim, find the front window
 * and put a fresh view controller's view into it as a host. The showInView paths put the dialog
 * straight into a given view. Both end in _showInView_UsingAnimation, which sets isShowing_, adds
 * the view, runs the chosen animation and subscribes to orientation and app-state notifications.
 * Hiding mirrors this: _hideUsingAnimation clears the flag, runs the matching animation and
 * unsubscribes, and dismiss then removes the view and host and releases the window and the screen
 * claim.
 */
#include "offerwall/SharedLibrary/LMLDialogView.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "offerwall/SharedLibrary/Tool/LMLUtilToolkit.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Random.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <utility>

LMLDialogView::~LMLDialogView()
{
    // Removes any subscriptions still left when the dialog is destroyed while showing; after a
    // hide the list is already empty.
    for (auto token : observers_)
        pf::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<LMLDialogView> LMLDialogView::self()
{
    // shared_from_this works only once a shared_ptr owns the dialog; otherwise it throws
    // std::bad_weak_ptr. Every show and hide path goes through here.
    return std::static_pointer_cast<LMLDialogView>(shared_from_this());
}

bool LMLDialogView::isShowing() const
{
    // A window that is hidden or fully transparent makes the dialog count as not showing, even
    // while isShowing_ is set.
    if (auto shownIn = window_.lock(); shownIn && (shownIn->isHidden() || shownIn->alpha() == 0.0))
        return false;
    return isShowing_;
}

// ---- Public operations

void LMLDialogView::show(bool animated)
{
    // Animated means code 3, which both show and hide treat as a fade; not animated means code 0,
    // no animation.
    showWithAnimation(animated ? 3 : 0);
}

void LMLDialogView::showWithRandomAnimation()
{
    // Picks a code from 1 to 5, one of the five animated codes.
    showWithAnimation(int(1 + pf::Random::next() % 5));
}

void LMLDialogView::showWithAnimation(int code)
{
    if (isShowing())
        return;
    // The claim is taken first. If no front window is found, the claim is dropped on return, so
    // nothing stays held.
    auto claim = pf::FullScreenClaim::claim(kScreenOwner, self());
    if (!claim) {
        pf::logMessage("a dialog of the offer wall does not come up while another part of the program holds the screen");
        return;
    }
    auto front = LMLUtilToolkit::applicationFrontNormalWindow();
    window_ = front;
    if (!front)
        return;
    screenClaim_ = std::move(claim);
    // Holds a strong reference because removeFromSuperview may drop the last one the view tree
    // had.
    auto keep = self();
    removeFromSuperview();
    auto& app = pf::Application::sharedApplication();
    platformViewController_ = std::make_shared<pf::ViewController>();
    // The host covers the status-bar area only when the status bar is hidden.
    platformViewController_->setWantsFullScreenLayout(app.isStatusBarHidden());
    const auto& host = platformViewController_->view();
    // Clear, so only the dialog itself shows over the window.
    host->setBackgroundColor(pf::Color::clear());
    front->addSubview(host);
    showInView_withAnimation(host, code);
}

void LMLDialogView::showInView_animated(const std::shared_ptr<pf::View>& view, bool animated)
{
    showInView_withAnimation(view, animated ? 3 : 0);
}

void LMLDialogView::showInViewWithRandomAnimation(const std::shared_ptr<pf::View>& view)
{
    showInView_withAnimation(view, int(1 + pf::Random::next() % 5));
}

void LMLDialogView::showInView_withAnimation(const std::shared_ptr<pf::View>& view, int code)
{
    // A dialog already up stays where it is.
    if (isShowing_)
        return;
    auto keep = self();
    removeFromSuperview();
    // Transform and alpha are reset so that what a previous animation left behind does not carry
    // into this show.
    setTransform(pf::AffineTransform::identity());
    setAlpha(1.0);
    setAutoresizingMask(pf::AutoresizingFlexibleWidth | pf::AutoresizingFlexibleHeight);
    // A null view gives an empty rectangle, so the dialog gets zero size.
    pf::Rect area = view ? view->bounds() : pf::Rect();
    setFrame({ 0, 0, area.width(), area.height() });
    // Orientation fitting applies only when the dialog sits in the hosting controller made by
    // showWithAnimation.
    if (platformViewController_)
        _sizeToFitOrientation(true);
    _showInView_UsingAnimation(view, code);
}

void LMLDialogView::hide(bool animated)
{
    hideWithAnimation(animated ? 3 : 0);
}

void LMLDialogView::hideWithAnimation(int code)
{
    _hideUsingAnimation(code);
}

// ---- Hooks

void LMLDialogView::_addObservers()
{
    auto& centre = pf::NotificationCenter::defaultCenter();
    std::weak_ptr<LMLDialogView> weak = self();
    // Observers are registered through a weak reference, so the notification centre never keeps a
    // dismissed dialog alive.
    observers_.push_back(centre.addObserver_selector_name_object(weak, &LMLDialogView::_deviceOrientationDidChange,
                                                                 pf::kDeviceOrientationDidChangeNotification, nullptr));
    observers_.push_back(centre.addObserver_selector_name_object(weak, &LMLDialogView::_appDidEnterBackground,
                                                                 pf::kApplicationDidEnterBackgroundNotification, nullptr));
    observers_.push_back(centre.addObserver_selector_name_object(weak, &LMLDialogView::_appWillEnterForeground,
                                                                 pf::kApplicationWillEnterForegroundNotification, nullptr));
}

void LMLDialogView::_removeObservers()
{
    // std::exchange empties the list before removing, so neither a second call nor the destructor
    // removes a token twice.
    for (auto token : std::exchange(observers_, {}))
        pf::NotificationCenter::defaultCenter().removeObserver(token);
}

bool LMLDialogView::_shouldRotateToOrientation(int orientation)
{
    // The current orientation and anything outside 1 to 4 are refused.
    if (orientation == orientation_)
        return false;
    return orientation >= 1 && orientation <= 4;
}

void LMLDialogView::_sizeToFitOrientation(bool applyTransform)
{
    if (!platformViewController_)
        return;
    if (applyTransform)
        setTransform(pf::AffineTransform::identity());
    pf::Rect r = pf::Screen::mainScreen().applicationFrame();
    platformViewController_->view()->setFrame(r);
    setCenter({ r.width() * 0.5, r.height() * 0.5 });
    orientation_ = int(pf::Application::sharedApplication().statusBarOrientation());
    // Orientations 3 and 4 swap the sides: an application frame of 320 by 480 gives bounds of 480
    // by 320.
    if (orientation_ == 3 || orientation_ == 4)
        setBounds({ 0, 0, r.height(), r.width() });
    else
        setBounds({ 0, 0, r.width(), r.height() });
    if (applyTransform)
        setTransform(lml_transform_for_orientation(orientation_));
}

void LMLDialogView::_deviceOrientationDidChange(const pf::Notification&)
{
    auto& app = pf::Application::sharedApplication();
    int o = int(app.statusBarOrientation());
    if (!_shouldRotateToOrientation(o))
        return;
    orientation_ = o;
    // Wrapping the resize in a transaction with the status bar's rotation duration makes it move
    // together with the rotation.
    pf::Transaction::begin();
    pf::Transaction::setAnimationDuration(double(float(app.statusBarOrientationAnimationDuration())));
    _sizeToFitOrientation(true);
    setNeedsLayout();
    pf::Transaction::commit();
}

void LMLDialogView::_willShowInView(const std::shared_ptr<pf::View>&)
{
    // The delegate is held weakly; when it is gone, the callback is skipped.
    if (auto delegate = delegate_.lock())
        delegate->adDialogViewWillAppear(*this);
}

void LMLDialogView::_didShowInView(const std::shared_ptr<pf::View>&)
{
    if (auto delegate = delegate_.lock())
        delegate->adDialogViewDidAppear(*this);
}

void LMLDialogView::_willDismissFromView(const std::shared_ptr<pf::View>&)
{
    if (auto delegate = delegate_.lock())
        delegate->adDialogViewWillDisappear(*this);
}

void LMLDialogView::_didDismissFromView(const std::shared_ptr<pf::View>&)
{
    if (auto delegate = delegate_.lock())
        delegate->adDialogViewDidDisappear(*this);
}

void LMLDialogView::_showInView_UsingAnimation(const std::shared_ptr<pf::View>& view, int code)
{
    if (isShowing_)
        return;
    auto keep = self();
    _willShowInView(view);
    // The flag goes up before the view is added and animated, so a nested show call returns at
    // once.
    isShowing_ = true;
    animation_ = code;
    if (view)
        view->addSubview(keep);
    // Code 0 reports did-show at once; the animated codes report it from their completion. Code 3
    // and any unknown code fade.
    switch (code) {
    case 0: _didShowInView(view); break;
    case 1: _showUsingAnimationZoomIn(); break;
    case 2: _showUsingAnimationZoomOut(); break;
    case 4: _showUsingAnimationPushFromBottom(); break;
    case 5: _showUsingAnimationPushFromTop(); break;
    default: _showUsingAnimationFade(); break;
    }
    _addObservers();
}

void LMLDialogView::_hideUsingAnimation(int code)
{
    if (!isShowing_)
        return;
    auto keep = self();
    // Will-dismiss receives the current superview before anything is taken away.
    _willDismissFromView(superview());
    // Cleared at once, so a second hide during the animation is ignored and a new show may start.
    isShowing_ = false;
    // Each code reverses its show. Code 1 grew from nearly nothing and now shrinks away; code 2
    // shrank from three times larger and now grows away; codes 4 and 5 move back by the offset
    // their push started from.
    switch (code) {
    case 0: dismiss(); break;
    case 1: _hideUsingAnimationZoomOut(); break;
    case 2: _hideUsingAnimationZoomIn(); break;
    case 4: _hideUsingAnimationRevealToTop(); break;
    case 5: _hideUsingAnimationRevealToBottom(); break;
    default: _hideUsingAnimationFade(); break;
    }
    // Observers go right away, while the hide animation may still be running.
    _removeObservers();
}

// ---- Transitions

void LMLDialogView::animateShow(double duration, bool fadeIn)
{
    auto keep = self();
    // The dialog animates from the transform its caller set up to the rotation for the current
    // orientation.
    pf::AffineTransform rotation = lml_transform_for_orientation(orientation_);
    pf::View::animateWithDuration(
        duration,
        [keep, rotation, fadeIn] {
            keep->setTransform(rotation);
            if (fadeIn)
                keep->setAlpha(1.0);
        },
        [keep](bool) { keep->_didShowInView(keep->superview()); });
}

void LMLDialogView::_showUsingAnimationZoomIn()
{
    // Starts at one ten-thousandth of its size and invisible, then grows to full size while fading
    // in.
    setTransform(transform().scaled(0.0001, 0.0001));
    setAlpha(0);
    animateShow(kShowDuration, true);
}

void LMLDialogView::_showUsingAnimationZoomOut()
{
    // Starts three times larger and invisible, then shrinks to full size while fading in.
    setTransform(transform().scaled(3.0, 3.0));
    setAlpha(0);
    animateShow(kShowDuration, true);
}

void LMLDialogView::_showUsingAnimationFade()
{
    setAlpha(0);
    auto keep = self();
    pf::View::animateWithDuration(
        kFadeInDuration, [keep] { keep->setAlpha(1.0); }, [keep](bool) { keep->_didShowInView(keep->superview()); });
}

void LMLDialogView::_showUsingAnimationPushFromBottom()
{
    // Starts one frame height off along the positive y axis and slides into place without fading.
    setTransform(transform().translated(0, frame().height()));
    animateShow(kShowDuration, false);
}

void LMLDialogView::_showUsingAnimationPushFromTop()
{
    // The same slide from one frame height off along the negative y axis.
    setTransform(transform().translated(0, -frame().height()));
    animateShow(kShowDuration, false);
}

void LMLDialogView::animateHide(double duration, std::optional<pf::AffineTransform> to)
{
    auto keep = self();
    pf::View::animateWithDuration(
        duration,
        [keep, to] {
            // With a target transform, the view moves there; without one, it fades out. Dismiss
            // runs at the end either way.
            if (to)
                keep->setTransform(*to);
            else
                keep->setAlpha(0);
        },
        [keep](bool) { keep->dismiss(); });
}

void LMLDialogView::_hideUsingAnimationZoomOut()
{
    auto keep = self();
    // Two steps: first down to 0.4 of the size, then on to nearly nothing while fading out.
    pf::View::animateWithDuration(
        kZoomHideStepDuration, [keep] { keep->setTransform(keep->transform().scaled(0.4, 0.4)); },
        [keep](bool) {
            pf::View::animateWithDuration(
                kZoomHideStepDuration,
                [keep] {
                    keep->setTransform(keep->transform().scaled(0.0001, 0.0001));
                    keep->setAlpha(0);
                },
                [keep](bool) {
                    // Alpha is restored after the last step, so the view that dismiss removes is
                    // left opaque.
                    keep->setAlpha(1.0);
                    keep->dismiss();
                });
        });
}

void LMLDialogView::_hideUsingAnimationZoomIn()
{
    auto keep = self();
    // The curve is set before each step, since each step starts a new animation.
    pf::View::setAnimationCurve(pf::View::AnimationCurve::EaseIn);
    pf::View::animateWithDuration(
        kZoomHideStepDuration, [keep] { keep->setTransform(keep->transform().scaled(1.5, 1.5)); },
        [keep](bool) {
            pf::View::setAnimationCurve(pf::View::AnimationCurve::EaseIn);
            pf::View::animateWithDuration(
                kZoomHideStepDuration,
                [keep] {
                    // The two steps grow by 1.5 each, 2.25 in all, fading out during the second.
                    keep->setTransform(keep->transform().scaled(1.5, 1.5));
                    keep->setAlpha(0);
                },
                [keep](bool) { keep->dismiss(); });
        });
}

void LMLDialogView::_hideUsingAnimationFade()
{
    animateHide(kHideDuration, std::nullopt);
}

void LMLDialogView::_hideUsingAnimationRevealToTop()
{
    // Moves by one frame height along the positive y axis, the offset a push from the bottom
    // starts from.
    animateHide(kHideDuration, transform().translated(0, frame().height()));
}

void LMLDialogView::_hideUsingAnimationRevealToBottom()
{
    // Moves by one frame height along the negative y axis, the offset a push from the top starts
    // from.
    animateHide(kHideDuration, transform().translated(0, -frame().height()));
}

void LMLDialogView::dismiss()
{
    auto keep = self();
    // Kept before removal so that did-dismiss can be given the view the dialog left.
    auto former = superview();
    removeFromSuperview();
    _dismissViewController();
    _didDismissFromView(former);
}

void LMLDialogView::_dismissViewController()
{
    if (platformViewController_) {
        const auto& host = platformViewController_->view();
        // The host view is hidden and taken out of the window; the controller itself stays in
        // platformViewController_.
        host->setHidden(true);
        host->removeFromSuperview();
    }
    window_.reset();
    // Releasing the claim lets another part of the program take the full screen.
    screenClaim_.reset();
}
