#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <optional>
#include <vector>

namespace pf {
class FullScreenClaim;
class ViewController;
class Window;
}

class LMLDialogView;

// Told when a dialog comes and goes (each operation optional).
class LMLDialogViewDelegate {
public:
    virtual ~LMLDialogViewDelegate() = default;
    virtual void adDialogViewWillAppear(LMLDialogView& /*dialog*/) { }
    virtual void adDialogViewDidAppear(LMLDialogView& /*dialog*/) { }
    virtual void adDialogViewWillDisappear(LMLDialogView& /*dialog*/) { }
    virtual void adDialogViewDidDisappear(LMLDialogView& /*dialog*/) { }
};

// The kit's full-screen dialog: it puts itself over whatever the application shows (in the front
// window, or in a given view), follows the status bar's orientation while it is up, and comes and
// goes with one of five transitions:
//   0 none, 1 zoom in (closes zooming out), 2 zoom out (closes zooming in), 3 fade,
//   4 push from the bottom (closes to the bottom), 5 push from the top (closes to the top);
//   any other code fades.
// It is a template: subclasses override the hooks (names beginning with an underscore) and call
// the base version as well. Show: _willShowInView, the transition, _addObservers; _didShowInView
// at the transition's end. Hide: _willDismissFromView, the transition, _removeObservers;
// _dismissViewController and _didDismissFromView at its end.
//
// Shown in the front window, it holds the screen for the kit (pf::FullScreenClaim, owner
// kScreenOwner) until it has been dismissed: it does not come up while another part of the program
// holds the screen (a browser or full-screen ad of another kit); the kit's own dialogs stack.
//
// Made through initWithFrame<T>() (or init<T>()), which runs the _setup hook once the object is
// whole. The delegate is not retained. Main thread.
class LMLDialogView : public LMLUIView {
public:
    // The kit's name as the owner of the screen its full-screen things hold.
    static constexpr const char* kScreenOwner = "offerwall";

    explicit LMLDialogView(const pf::Rect& frame) : LMLUIView(frame) { }
    ~LMLDialogView() override;

    template <class T = LMLDialogView, class... Args>
    static std::shared_ptr<T> initWithFrame(const pf::Rect& frame, Args&&... args)
    {
        auto dialog = std::make_shared<T>(frame, std::forward<Args>(args)...);
        dialog->_setup();
        return dialog;
    }
    template <class T = LMLDialogView>
    static std::shared_ptr<T> init()
    {
        return initWithFrame<T>(pf::Rect());
    }

    // NO while the window it was shown in is hidden or transparent; else whether it shows.
    bool isShowing() const;
    int orientation() const { return orientation_; }
    // The code of the last show.
    int transition() const { return animation_; }
    std::shared_ptr<LMLDialogViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LMLDialogViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // The window it was last shown in through showWithAnimation (none after a dismissal, or once
    // that window is gone: not retained, so a dialog left up never keeps its window, and the screen
    // it claimed, for ever). Hides View::window, the window at the root of the view's tree.
    std::shared_ptr<pf::Window> window() const { return window_.lock(); }
    void setWindow(std::shared_ptr<pf::Window> window) { window_ = std::move(window); }

    // ---- Showing in the front window (nothing without one, or while another part of the program
    // holds the screen) or in a view; hiding. A subclass may
    // override show, showWithAnimation and showInView_withAnimation (calling the base).
    virtual void show(bool animated);
    void showWithRandomAnimation();
    virtual void showWithAnimation(int code);
    void showInView_animated(const std::shared_ptr<pf::View>& view, bool animated);
    void showInViewWithRandomAnimation(const std::shared_ptr<pf::View>& view);
    virtual void showInView_withAnimation(const std::shared_ptr<pf::View>& view, int code);
    void hide(bool animated);
    void hideWithAnimation(int code);

    // Transition lengths.
    static constexpr double kShowDuration = 0.3;
    static constexpr double kFadeInDuration = 0.5;
    static constexpr double kHideDuration = 0.3;
    static constexpr double kZoomHideStepDuration = 0.2;

    // ---- Hooks
    virtual void _setup() { }
    virtual void _addObservers();
    virtual void _removeObservers();
    virtual bool _shouldRotateToOrientation(int orientation);
    virtual void _sizeToFitOrientation(bool applyTransform);
    virtual void _deviceOrientationDidChange(const pf::Notification& notification);
    virtual void _appDidEnterBackground(const pf::Notification& /*notification*/) { }
    virtual void _appWillEnterForeground(const pf::Notification& /*notification*/) { }
    virtual void _willShowInView(const std::shared_ptr<pf::View>& view);
    virtual void _didShowInView(const std::shared_ptr<pf::View>& view);
    virtual void _willDismissFromView(const std::shared_ptr<pf::View>& view);
    virtual void _didDismissFromView(const std::shared_ptr<pf::View>& view);
    virtual void _showInView_UsingAnimation(const std::shared_ptr<pf::View>& view, int code);
    virtual void _hideUsingAnimation(int code);
    virtual void _showUsingAnimationZoomIn();
    virtual void _showUsingAnimationZoomOut();
    virtual void _showUsingAnimationFade();
    virtual void _showUsingAnimationPushFromBottom();
    virtual void _showUsingAnimationPushFromTop();
    virtual void _hideUsingAnimationZoomOut();
    virtual void _hideUsingAnimationZoomIn();
    virtual void _hideUsingAnimationFade();
    virtual void _hideUsingAnimationRevealToTop();
    virtual void _hideUsingAnimationRevealToBottom();
    virtual void _dismissViewController();

protected:
    // The host controller of a front-window show (kept after a hide until the next such show).
    const std::shared_ptr<pf::ViewController>& platformViewController() const { return platformViewController_; }
    // The showing flag itself (isShowing also asks the window).
    bool showingFlag() const { return isShowing_; }
    // For a subclass that follows the status bar's turns itself.
    void setOrientation(int orientation) { orientation_ = orientation; }

private:
    std::shared_ptr<LMLDialogView> self();
    // A one-step show: from the state set before to the rotation and full alpha, then _didShowInView.
    void animateShow(double duration, bool fadeIn);
    // A one-step hide to the transform, or to alpha 0 without one; then the dismissal.
    void animateHide(double duration, std::optional<pf::AffineTransform> to);
    // Takes the dialog out of its superview, drops the host controller, tells _didDismissFromView.
    void dismiss();

    int orientation_ = 0;
    std::shared_ptr<pf::ViewController> platformViewController_;
    bool isShowing_ = false;
    int animation_ = 0;
    std::weak_ptr<LMLDialogViewDelegate> delegate_;
    std::weak_ptr<pf::Window> window_;
    // The screen held for the kit from a front-window show until the dismissal.
    std::shared_ptr<pf::FullScreenClaim> screenClaim_;
    std::vector<pf::NotificationCenter::ObserverToken> observers_;
};
