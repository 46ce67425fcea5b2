/*
 * Implements a view controller's lazily made view, its modal presentation and dismissal of other
 * controllers with a vertical slide, and its rotation. A presenter owns the controller it presents
 * through presented_, and the presented one points back through the weak presenting_.
 * transitioning_ marks a running slide. A dismissal asked for while a slide runs is stored in
 * waitingDismissal_ and started by runWaitingDismissal once a slide ends. Presenting, dismissing
 * and rotating call shared_from_this or weak_from_this, so the controller must be owned by a
 * std::shared_ptr.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/FullScreenClaim.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace pf {

ViewController::ViewController() = default;

ViewController::ViewController(std::string nibName, std::shared_ptr<Bundle> bundle)
    : nibName_(std::move(nibName))
    , bundle_(std::move(bundle))
{
}

ViewController::~ViewController()
{
    // The link is cleared only while the view still names this controller, so a view since handed
    // to another controller keeps its link.
    if (view_ && view_->viewController() == this)
        view_->setViewController(nullptr);
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // As in the destructor, the old view is unlinked only if it still points here.
    if (view_ && view_->viewController() == this)
        view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_)
        view_->setViewController(this);
}

Responder* ViewController::nextResponder() const
{
    // Without a view, or with a view that has no superview, there is no next responder.
    return view_ ? Responder::responderForView(view_->superview().get()) : nullptr;
}

const std::shared_ptr<View>& ViewController::view()
{
    if (!view_) {
        // A subclass's loadView may leave view_ null; a plain view of the application frame then
        // stands in. The link is set before viewDidLoad so that the hook already sees the view
        // tied to this controller.
        loadView();
        if (!view_)
            view_ = std::make_shared<View>(Screen::mainScreen().applicationFrame());
        view_->setViewController(this);
        viewDidLoad();
    }
    return view_;
}

void ViewController::loadView()
{
    // A controller with no file name gets a plain view, and connectInterface is not called.
    if (nibName_.empty()) {
        view_ = std::make_shared<View>(Screen::mainScreen().applicationFrame());
        return;
    }
    InterfaceConnections connections;
    // The subclass registers its outlets and actions before the file loads, so the file can bind
    // to them while it is built.
    connectInterface(connections);
    Error error;
    auto root = InterfaceFile::loadNamed(nibName_, bundle_ ? bundle_ : Bundle::mainBundle(), connections, &error);
    if (!root)
        throw InterfaceFileError(error.localizedDescription());
    view_ = std::move(root);
}

namespace {

std::shared_ptr<Window> windowOf(const std::shared_ptr<View>& view)
{
    // Null when the view's root is not a Window, for example a view not yet added to any window.
    return std::dynamic_pointer_cast<Window>(view->rootView());
}

// Runs the change as a slide of the modal transition, or at once.
void transition(bool animated, const std::function<void()>& change, std::function<void()> done)
{
    // Without animation both steps run before transition returns, so a completion runs inside the
    // present or dismiss call.
    if (!animated) {
        change();
        done();
        return;
    }
    View::animateWithDuration(ViewController::kModalTransitionDuration, 0, AnimationOptionCurveEaseInOut, change,
                              [done = std::move(done)](bool) { done(); });
}

} // namespace

void ViewController::presentViewController_animated_completion(std::shared_ptr<ViewController> controller, bool animated,
                                                               std::function<void()> completion)
{
    // A null controller, or presenting a controller on itself, is ignored without a log line.
    if (!controller || controller.get() == this)
        return;
    if (presented_ || transitioning_) {
        logMessage("Warning: attempt to present a view controller on one that is already presenting");
        return;
    }
    // A controller that itself presents another is refused as well.
    if (controller->presenting_.lock() || controller->presented_) {
        logMessage("Warning: attempt to present a view controller that is already presented");
        return;
    }
    auto ownView = view();
    auto window = windowOf(ownView);
    if (!window || !ownView->superview()) {
        logMessage("Warning: attempt to present a view controller on one whose view is not in a window");
        return;
    }
    if (!controller->screenOwner_.empty() && FullScreenClaim::isHeldByOtherThan(controller->screenOwner_)) {
        logMessage("Warning: attempt to present a view controller of " + controller->screenOwner_
                   + " while another part of the program holds the screen");
        return;
    }
    // On a controller not owned by a shared_ptr, this throws std::bad_weak_ptr.
    auto self = shared_from_this();
    // The links and the flag are set before the view loads and the hooks run. A dismissal asked
    // for from viewWillAppear or viewDidLoad therefore sees the transition and waits.
    presented_ = controller;
    controller->presenting_ = self;
    transitioning_ = true;

    auto arriving = controller->view();
    if (!controller->screenOwner_.empty())
        controller->screenClaim_ = FullScreenClaim::claim(controller->screenOwner_, arriving);
    Rect end = window->bounds();
    // When animated, the view starts one window height lower; with bounds 320x480 its origin is at
    // y 480, and it slides to 0.
    arriving->setFrame(animated ? end.offsetBy(0, end.height()) : end);
    viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    window->addSubview(arriving);
    if (!controller->screenClaim_) // a claim has told of the screen coming up already
        Application::sharedApplication().screenDidComeUp(arriving);
    transition(
        animated, [arriving, end] { arriving->setFrame(end); },
        [self, controller, ownView, animated, completion = std::move(completion)] {
            // The presenter's view leaves the window only once the slide is over, so it shows
            // under the arriving view throughout.
            ownView->removeFromSuperview();
            self->transitioning_ = false;
            self->viewDidDisappear(animated);
            controller->viewDidAppear(animated);
            if (completion)
                completion();
            // Dismissals queued during the slide start now, after the completion has run.
            self->runWaitingDismissal();
        });
}

void ViewController::dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion)
{
    // On a presenter this dismisses what it presents; otherwise the request goes to this
    // controller's presenter.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    if (auto presenter = presenting_.lock())
        presenter->dismissPresented(animated, std::move(completion));
}

bool ViewController::isInTransition() const
{
    // Walks down through the controllers presented over this one.
    for (const ViewController* c = this; c; c = c->presented_.get())
        if (c->transitioning_)
            return true;
    return false;
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    if (isInTransition()) {
        // The first queued request fixes the animated flag; later requests only add their
        // completions.
        if (!waitingDismissal_)
            waitingDismissal_ = WaitingDismissal { animated, {} };
        if (completion)
            waitingDismissal_->completions.push_back(std::move(completion));
        return;
    }
    std::vector<std::function<void()>> completions;
    if (waitingDismissal_) {
        completions = std::move(waitingDismissal_->completions);
        waitingDismissal_.reset();
    }
    if (completion)
        completions.push_back(std::move(completion));
    auto controller = presented_;
    if (!controller) {
        // Already dismissed (a waiting dismissal that another one overtook).
        for (const auto& done : completions)
            done();
        return;
    }
    // Controllers stacked over the leaving one go first, without animation, so they are gone
    // before this slide starts.
    if (controller->presented_)
        controller->dismissPresented(false, {});
    auto self = shared_from_this();
    auto leaving = controller->view();
    auto container = leaving->superview();
    transitioning_ = true;

    controller->viewWillDisappear(animated);
    viewWillAppear(animated);
    // The presenter's view goes back into the container, sized to it and below the leaving view,
    // so it is uncovered as that view slides away.
    const auto& ownView = view();
    if (container) {
        ownView->setFrame(container->bounds());
        container->insertSubview_belowSubview(ownView, leaving);
    }
    // A frame at y 0 in a 480-high container ends at y 480. With no container, the view's own
    // height is used.
    Rect gone = leaving->frame().offsetBy(0, container ? container->bounds().height() : leaving->frame().height());
    transition(
        animated, [leaving, gone] { leaving->setFrame(gone); },
        [self, controller, leaving, animated, completions = std::move(completions)] {
            // The links and the screen claim are released only after the slide, so isInTransition
            // and the claim cover the whole animation.
            leaving->removeFromSuperview();
            controller->presenting_.reset();
            controller->screenClaim_.reset();
            self->presented_.reset();
            self->transitioning_ = false;
            controller->viewDidDisappear(animated);
            self->viewDidAppear(animated);
            for (const auto& done : completions)
                done();
            self->runWaitingDismissal();
        });
}

void ViewController::runWaitingDismissal()
{
    std::vector<std::shared_ptr<ViewController>> chain; // this controller, then those presenting it
    // Going up the presenters and then starting from the root means the lowest waiting dismissal
    // wins. It also takes the controllers above it away. Only one dismissal starts here; its own
    // end calls this again.
    for (auto c = weak_from_this().lock(); c; c = c->presenting_.lock())
        chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& c = *it;
        if (c->waitingDismissal_ && !c->isInTransition()) {
            c->dismissPresented(c->waitingDismissal_->animated, {});
            return;
        }
    }
}

bool ViewController::rotateToInterfaceOrientation(InterfaceOrientation orientation, double duration)
{
    // For example, landscape asked of a controller with the default portrait-only mask returns
    // false, and no hook runs.
    if (orientation == interfaceOrientation_ || !shouldAutorotate()
        || !(supportedInterfaceOrientations() & interfaceOrientationMask(orientation))
        || !shouldAutorotateToInterfaceOrientation(orientation))
        return false;
    InterfaceOrientation from = interfaceOrientation_;
    auto keep = weak_from_this().lock(); // the hooks may drop the last other reference
    willRotateToInterfaceOrientation_duration(orientation, duration);
    // Set before the animation block, so willAnimateRotation sees the new orientation.
    interfaceOrientation_ = orientation;
    View::animateWithDuration(duration, [this, orientation, duration] { willAnimateRotationToInterfaceOrientation_duration(orientation, duration); });
    std::weak_ptr<ViewController> weak = keep;
    // didRotate arrives after the duration through a timer. The timer holds only a weak reference,
    // so a controller released meanwhile hears nothing.
    RunLoop::main().addTimer(Timer::timerWithTimeInterval(duration, false,
                                                          [weak, from](Timer&) {
                                                              if (auto self = weak.lock())
                                                                  self->didRotateFromInterfaceOrientation(from);
                                                          }),
                             kRunLoopCommonModes);
    return true;
}

} // namespace pf
