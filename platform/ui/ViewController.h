#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Bundle;
class FullScreenClaim;
class InterfaceConnections;
class View;

// Manages one screen: its view, loaded on first use from an interface file (a controller made
// with a file name) or by loadView in code, the appearance callbacks, and modal presentation of
// other controllers over it.
//
// Modal presentation puts the presented controller's view over the whole window (sliding it up
// from the bottom in kModalTransitionDuration seconds when animated); when it is in place the
// presenting controller's view leaves the window. Dismissal brings it back and slides the
// presented view down. The callbacks come in this order, for presenting and for dismissing:
// the leaving controller's viewWillDisappear, the arriving one's viewWillAppear, the animation,
// the leaving one's viewDidDisappear, the arriving one's viewDidAppear, then the completion.
//
// A dismissal asked for while a presentation or dismissal runs on the controllers it concerns (the
// one that presents, the one it presents and those presented over that one) waits for that to
// end, then happens; dismissals asked for meanwhile of the same controller join it (each
// completion runs). A waiting dismissal that another one overtakes (a controller further down
// goes when its presenter is dismissed) counts as done: its completion runs then.
//
// A controller is a responder: its view passes touches it does not handle to the controller, and
// the controller to the responder above its view.
//
// Subclasses are made with std::make_shared. Main thread only.
enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

class ViewController : public std::enable_shared_from_this<ViewController>, public Responder {
public:
    static constexpr double kModalTransitionDuration = 0.4;

    ViewController();
    // The interface file "<nibName>.ui.plist" of the bundle (the main bundle when null); see
    // docs/interface-files.md.
    ViewController(std::string nibName, std::shared_ptr<Bundle> bundle);
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& nibName() const { return nibName_; }

    // ---- The view
    // Loads the view when it is not loaded yet (loadView, then viewDidLoad).
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);
    Responder* nextResponder() const override;
    // Makes the view: from the interface file when the controller has one (a broken file throws
    // InterfaceFileError naming the fault), else a plain view of the application frame.
    virtual void loadView();
    virtual void viewDidLoad() { }
    // The outlets and actions this controller offers its interface file, registered by name.
    virtual void connectInterface(InterfaceConnections& /*connections*/) { }

    // ---- Appearance
    virtual void viewWillAppear(bool /*animated*/) { }
    virtual void viewDidAppear(bool /*animated*/) { }
    virtual void viewWillDisappear(bool /*animated*/) { }
    virtual void viewDidDisappear(bool /*animated*/) { }
    virtual void didReceiveMemoryWarning() { }

    // ---- Modal presentation
    // Refused (with a log line) while this controller presents another or a transition runs, when
    // the controller is already presented somewhere, when this controller's view is not in a window,
    // or when the controller has a screen owner and another owner holds the screen.
    void presentViewController_animated_completion(std::shared_ptr<ViewController> controller, bool animated,
                                                   std::function<void()> completion = {});
    // Dismisses what this controller presents; on a presented controller that presents nothing,
    // dismisses itself. Controllers presented over the dismissed one go with it. While a
    // transition runs there the dismissal waits for its end (see above).
    void dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion = {});
    void presentModalViewController_animated(std::shared_ptr<ViewController> controller, bool animated)
    {
        presentViewController_animated_completion(std::move(controller), animated);
    }
    void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimated_completion(animated); }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    // Recorded for the callers that set them; on a phone every presentation covers the full screen
    // and slides up.
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
    void setWantsFullScreenLayout(bool wants) { wantsFullScreenLayout_ = wants; }
    // The part of the program this controller covers the screen for when presented (empty: none,
    // the program's own screens). Such a controller is presented only while no other owner holds
    // the screen (FullScreenClaim), and holds it for its owner from its presentation until its
    // dismissal has ended (or it is taken down with the controller under it).
    const std::string& screenOwner() const { return screenOwner_; }
    void setScreenOwner(std::string owner) { screenOwner_ = std::move(owner); }

    // ---- Rotation. When the device turns to an upright orientation, the host turns the visible
    // controllers (rotateToInterfaceOrientation). A controller turns when it may: shouldAutorotate,
    // then supportedInterfaceOrientations holding the orientation, then the older per-orientation
    // question, each asked in that order until one says no. It then hears willRotate (its
    // interfaceOrientation still the old one), willAnimateRotation (already the new one, inside
    // an animation block of the rotation's duration, where its views may move), and didRotate
    // with the old orientation once the duration has passed. Portrait only by default.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return kInterfaceOrientationMaskPortrait; }
    // Default: whether supportedInterfaceOrientations holds the orientation.
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
    {
        return (supportedInterfaceOrientations() & interfaceOrientationMask(orientation)) != 0;
    }
    virtual void willRotateToInterfaceOrientation_duration(InterfaceOrientation /*orientation*/, double /*duration*/) { }
    virtual void willAnimateRotationToInterfaceOrientation_duration(InterfaceOrientation /*orientation*/, double /*duration*/) { }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*orientation*/) { }
    // The orientation the controller's interface is in (portrait until it turns).
    InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }
    // For hosts: turns the controller to the orientation if it may (see above); false when it
    // stays as it is (already there, or it may not).
    bool rotateToInterfaceOrientation(InterfaceOrientation orientation, double duration);

    // A presentation or dismissal runs on this controller or on one presented over it.
    bool isInTransition() const;

private:
    // A dismissal of the presented controller asked for during a transition.
    struct WaitingDismissal {
        bool animated = true;
        std::vector<std::function<void()>> completions;
    };
    void dismissPresented(bool animated, std::function<void()> completion);
    // After a transition here ends: the first waiting dismissal from the top of the chain that can
    // run now, runs.
    void runWaitingDismissal();

    std::string nibName_;
    std::shared_ptr<Bundle> bundle_;
    std::shared_ptr<View> view_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    bool transitioning_ = false;
    std::optional<WaitingDismissal> waitingDismissal_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    bool wantsFullScreenLayout_ = false;
    std::string screenOwner_;
    // The screen held for the owner while presented.
    std::shared_ptr<FullScreenClaim> screenClaim_;
    InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::Portrait;
};

} // namespace pf
