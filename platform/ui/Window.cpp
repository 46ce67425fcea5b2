/*
 * Keeps each live window in a process-wide registry and manages its visibility, stacking order,
 * key status, first responder and root view controller. A window starts hidden and registered, and
 * when destroyed it leaves the registry and asks for a new frame if it was showing. Showing a
 * window gives it a fresh front serial; if it was hidden before, the application is told when it
 * came up over another window. A first-responder change makes the current responder resign before
 * the new one is stored, then refreshes the application's keyboard once. Swapping the root
 * controller sends appear and disappear callbacks only while the window is visible.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

#include <algorithm>

namespace pf {

namespace {

// Lives as long as the process: windows held by statics are destroyed after every function-local
// static, and still leave the registry then.
std::vector<Window*>& registry()
{
    static auto* windows = new std::vector<Window*>;
    return *windows;
}

std::uint64_t nextFrontSerial()
{
    static std::uint64_t serial = 0;
    // Pre-increment, so the first window brought forward gets 1 and the next gets 2. The field
    // default of 0 therefore means the window was never ordered front.
    return ++serial;
}

} // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) { }

Window::Window(const Rect& frame) : View(frame)
{
    // Starting hidden means the first makeKeyAndVisible or makeVisible sees appearing as true, so
    // the controller callbacks and cameUp run on that call.
    setHidden(true);
    registry().push_back(this);
}

Window::~Window()
{
    auto& windows = registry();
    // The constructor pushes each window once, so erase-remove drops exactly this entry.
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    if (!isHidden())
        ScreenUpdates::setNeedsFrame(); // it is no longer drawn
}

std::vector<std::shared_ptr<Window>> Window::allWindows()
{
    std::vector<std::shared_ptr<Window>> result;
    for (Window* window : registry()) {
        // A window being made or destroyed has no owner yet (or any more) and is left out.
        if (auto strong = std::static_pointer_cast<Window>(window->weak_from_this().lock()))
            result.push_back(std::move(strong));
    }
    return result;
}

void Window::orderFront()
{
    orderedFront_ = nextFrontSerial();
    ScreenUpdates::setNeedsFrame();
}

void Window::makeKeyAndVisible()
{
    // Read before setHidden(false), so the appear callbacks and cameUp run only on a
    // hidden-to-shown change. Calling this again on a visible window only moves it to the front
    // and makes it key again.
    bool appearing = isHidden();
    if (appearing && rootViewController_)
        rootViewController_->viewWillAppear(false);
    setHidden(false);
    orderFront();
    if (appearing)
        cameUp();
    // Key status is set after ordering front, and before viewDidAppear.
    makeKeyWindow();
    if (appearing && rootViewController_)
        rootViewController_->viewDidAppear(false);
}

void Window::makeVisible()
{
    bool appearing = isHidden();
    setHidden(false);
    orderFront();
    if (appearing)
        cameUp();
}

void Window::cameUp()
{
    if (!screenOfItsOwn_)
        return;
    // Over another window: one shows below it (the windows are listed back to front).
    auto& application = Application::sharedApplication();
    auto shown = application.windows();
    // The application's list runs back to front. With [A, B] and this window as B, a window lies
    // below it and screenDidComeUp is sent. As the only window, or when it is not listed, nothing
    // is sent.
    auto self = std::find_if(shown.begin(), shown.end(), [this](const auto& window) { return window.get() == this; });
    if (self != shown.end() && self != shown.begin())
        application.screenDidComeUp(shared_from_this());
}

void Window::makeKeyWindow()
{
    Application::sharedApplication().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

Responder* Window::firstResponder() const
{
    return dynamic_cast<Responder*>(firstResponder_.lock().get());
}

bool Window::makeFirstResponder(Responder* responder)
{
    // Only views can be stored, because firstResponder_ is a weak pointer to a View.
    auto* view = dynamic_cast<View*>(responder);
    if (!view)
        return false;
    // Nothing is resigned when the responder is already first. switchingFirstResponder_ stops a
    // clearFirstResponder made during the resign from updating the keyboard, so it is updated
    // once, below. If the resign is refused, the old responder stays and the call returns false.
    if (Responder* current = firstResponder(); current && current != responder) {
        switchingFirstResponder_ = true;
        bool resigned = current->resignFirstResponder();
        switchingFirstResponder_ = false;
        if (!resigned)
            return false;
    }
    firstResponder_ = view->weak_from_this();
    Application::sharedApplication().keyboard().update();
    return true;
}

void Window::clearFirstResponder(Responder* responder)
{
    if (firstResponder() != responder)
        return;
    firstResponder_.reset();
    // During a switch, makeFirstResponder updates the keyboard itself after storing the new
    // responder.
    if (!switchingFirstResponder_)
        Application::sharedApplication().keyboard().update();
}

bool Window::isKeyWindow() const { return Application::sharedApplication().keyWindow().get() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    // Setting the same controller again sends no callbacks.
    if (controller == rootViewController_)
        return;
    bool visible = !isHidden();
    // Only a view that is already loaded is removed, so a swap never loads a view that was never
    // shown.
    if (rootViewController_ && rootViewController_->isViewLoaded()) {
        if (visible)
            rootViewController_->viewWillDisappear(false);
        rootViewController_->view()->removeFromSuperview();
        if (visible)
            rootViewController_->viewDidDisappear(false);
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_)
        return;
    rootViewController_->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait);
    rootViewController_->supportedInterfaceOrientations();
    const auto& view = rootViewController_->view();
    // The new view takes the window's bounds, with flexible width and height.
    view->setFrame(bounds());
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The order mirrors removal: will-appear before addSubview, did-appear after it, each only
    // when the window is visible.
    if (visible)
        rootViewController_->viewWillAppear(false);
    addSubview(view);
    if (visible)
        rootViewController_->viewDidAppear(false);
}

} // namespace pf
