#include "platform/ui/Application.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ApplicationHost.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Responder.h"
#include "platform/ui/URLInbox.h"
#include "platform/ui/URLOpener.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pf {

namespace {

// Never destroyed: the running app (its delegate, windows and timers) lives until the process ends,
// when the run loops and registries it would touch on the way out may already be gone.
std::unique_ptr<Application>& current()
{
    static auto* application = new std::unique_ptr<Application>;
    return *application;
}

// Two taps count as one double tap when the second begins this soon after the first ended and
// this close to it.
constexpr double kMultiTapInterval = 0.35;
constexpr double kMultiTapDistance = 10;

// Whether a screen that came up at the time is still new: within its first half second, less what
// sums of clock steps may lose.
bool isNewAt(double cameUp, double now)
{
    return now - cameUp < Application::kNewScreenTapDelay - 1e-6;
}

} // namespace

Application::Application(std::shared_ptr<ApplicationDelegate> delegate, std::shared_ptr<URLOpener> opener)
    : delegate_(std::move(delegate))
    , opener_(std::move(opener))
{
}

Application::~Application()
{
    if (backgroundTimer_)
        backgroundTimer_->invalidate();
}

Application& Application::sharedApplication()
{
    auto& application = current();
    if (!application)
        application.reset(new Application(nullptr, nullptr));
    return *application;
}

Application& Application::start(std::shared_ptr<ApplicationDelegate> delegate, std::shared_ptr<URLOpener> opener)
{
    current().reset(new Application(std::move(delegate), std::move(opener)));
    return *current();
}

void Application::post(const char* name)
{
    NotificationCenter::defaultCenter().postNotificationName_object(name, this);
}

bool Application::launch(const Value& options)
{
    if (launched_ || terminated_)
        return false;
    launched_ = true;
    // URLs other apps left in the inbox while this one was closed: the first comes as the launch
    // options (unless the host gave a URL), the rest once the app is up.
    // The watch starts before the waiting URLs are taken: a URL left after the take (while the
    // delegate launches) is then seen by the watch, not left until the next one comes. Each is
    // delivered once either way, as taking empties the inbox under its lock.
    std::string self = delegate_ ? Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue() : "";
    if (!self.empty()) {
        Application* application = this;
        inbox_ = URLInbox::watch(self, [application](const URLInbox::Entry& entry) {
            if (&sharedApplication() == application && !application->terminated_)
                application->deliverOpenURL(entry.url, entry.sender);
        });
    }
    std::vector<URLInbox::Entry> waiting = URLInbox::take(self);
    Value launchOptions = options;
    if (!waiting.empty() && !options[kApplicationLaunchOptionsURLKey].isString()) {
        Dictionary withURL = options.isDictionary() ? options.dictionary() : Dictionary();
        withURL.set(kApplicationLaunchOptionsURLKey, waiting.front().url.absoluteString());
        withURL.set(kApplicationLaunchOptionsSourceApplicationKey, waiting.front().sender);
        launchOptions = Value(std::move(withURL));
        waiting.erase(waiting.begin());
    }
    bool result = delegate_ ? delegate_->application_didFinishLaunchingWithOptions(*this, launchOptions) : true;
    post(kApplicationDidFinishLaunchingNotification);
    post(kDeviceOrientationDidChangeNotification);
    const Value& url = launchOptions[kApplicationLaunchOptionsURLKey];
    if (result && url.isString()) {
        if (auto parsed = URL::URLWithString(url.string()))
            deliverOpenURL(*parsed, launchOptions[kApplicationLaunchOptionsSourceApplicationKey].stringValue());
    }
    for (const URLInbox::Entry& entry : waiting)
        deliverOpenURL(entry.url, entry.sender);
    // The app becomes active once its first frame is drawn, after the work the delegate gave for
    // then: what starts there still sees the launch's activation.
    Application* application = this;
    performAfterFirstFrame([application] { application->becomeActive(); });
    return result;
}

void Application::resignActive()
{
    if (state_ != ApplicationState::Active)
        return;
    if (delegate_)
        delegate_->applicationWillResignActive(*this);
    post(kApplicationWillResignActiveNotification);
    state_ = ApplicationState::Inactive;
    cancelAllTouches();
}

void Application::enterBackground()
{
    resignActive();
    if (state_ != ApplicationState::Inactive || !launched_ || terminated_)
        return;
    state_ = ApplicationState::Background;
    backgroundSince_ = Clock::monotonic();
    if (delegate_)
        delegate_->applicationDidEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification);
    Application* self = this;
    backgroundTimer_ = Timer::timerWithTimeInterval(kBackgroundTimeAllowed, false, [self](Timer&) {
        if (&sharedApplication() == self)
            self->expireBackgroundTasks();
    });
    RunLoop::main().addTimer(backgroundTimer_, kRunLoopCommonModes);
}

void Application::enterForeground()
{
    if (state_ != ApplicationState::Background)
        return;
    if (backgroundTimer_) {
        backgroundTimer_->invalidate();
        backgroundTimer_.reset();
    }
    if (delegate_)
        delegate_->applicationWillEnterForeground(*this);
    post(kApplicationWillEnterForegroundNotification);
    state_ = ApplicationState::Inactive;
}

void Application::becomeActive()
{
    if (!launched_ || terminated_)
        return;
    enterForeground();
    if (state_ != ApplicationState::Inactive)
        return;
    state_ = ApplicationState::Active;
    if (delegate_)
        delegate_->applicationDidBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification);
}

void Application::receiveMemoryWarning()
{
    if (terminated_)
        return;
    if (delegate_)
        delegate_->applicationDidReceiveMemoryWarning(*this);
    post(kApplicationDidReceiveMemoryWarningNotification);
}

void Application::performAfterFirstFrame(std::function<void()> block)
{
    if (afterFirstFrameDone_ && afterFirstFrame_.empty()) {
        block();
        return;
    }
    afterFirstFrame_.push_back(std::move(block));
}

void Application::didDrawFrame()
{
    seeScreens();
    if (firstFrameDrawn_ || !launched_ || terminated_)
        return;
    firstFrameDrawn_ = true;
    Application* application = this;
    RunLoop::main().perform([application] {
        if (&sharedApplication() == application && !application->terminated_)
            application->runAfterFirstFrame();
    });
}

void Application::runAfterFirstFrame()
{
    if (afterFirstFrameDone_)
        return;
    // A block may give more: they join the end of the queue and run in this same pass.
    for (size_t i = 0; i < afterFirstFrame_.size(); ++i) {
        std::function<void()> block = std::move(afterFirstFrame_[i]);
        block();
    }
    afterFirstFrame_.clear();
    afterFirstFrameDone_ = true;
}

void Application::terminate()
{
    if (terminated_)
        return;
    if (launched_) {
        runAfterFirstFrame();
        resignActive();
        if (delegate_)
            delegate_->applicationWillTerminate(*this);
        post(kApplicationWillTerminateNotification);
    }
    terminated_ = true;
    inbox_.reset();
    if (backgroundTimer_) {
        backgroundTimer_->invalidate();
        backgroundTimer_.reset();
    }
}

bool Application::deliverOpenURL(const URL& url, const std::string& sourceApplication, const Value& annotation)
{
    if (!delegate_ || terminated_)
        return false;
    return delegate_->application_openURL_sourceApplication_annotation(*this, url, sourceApplication, annotation);
}

// ---- Windows and touches

std::vector<std::shared_ptr<Window>> Application::windows() const
{
    auto all = Window::allWindows();
    std::vector<std::shared_ptr<Window>> visible;
    std::copy_if(all.begin(), all.end(), std::back_inserter(visible), [](const auto& w) { return !w->isHidden(); });
    std::stable_sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel() != b->windowLevel())
            return a->windowLevel() < b->windowLevel();
        return a->orderedFrontSerial() < b->orderedFrontSerial();
    });
    return visible;
}

namespace {

Point screenToWindow(const Window& window, Point screenPoint)
{
    Rect frame = window.frame();
    Rect bounds = window.bounds();
    return { screenPoint.x - frame.x() + bounds.x(), screenPoint.y - frame.y() + bounds.y() };
}

} // namespace

std::shared_ptr<View> Application::hitTest(Point screenPoint, std::shared_ptr<Window>* window) const
{
    auto list = windows();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (auto view = (*it)->hitTest(screenToWindow(**it, screenPoint))) {
            if (window)
                *window = *it;
            return view;
        }
    }
    return nullptr;
}

int Application::tapCountFor(Point screenPoint, double now)
{
    bool again = lastTapTime_ >= 0 && now - lastTapTime_ <= kMultiTapInterval
        && std::hypot(screenPoint.x - lastTapPoint_.x, screenPoint.y - lastTapPoint_.y) <= kMultiTapDistance;
    lastTapCount_ = again ? lastTapCount_ + 1 : 1;
    return lastTapCount_;
}

void Application::setStatusBarOrientation_animated(InterfaceOrientation orientation, bool)
{
    if (orientation == statusBarOrientation_)
        return;
    auto& centre = NotificationCenter::defaultCenter();
    centre.postNotificationName_object(kApplicationWillChangeStatusBarOrientationNotification, this);
    statusBarOrientation_ = orientation;
    centre.postNotificationName_object(kApplicationDidChangeStatusBarOrientationNotification, this);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window)
{
    keyWindow_ = window;
    keyboard().update();
}

Keyboard& Application::keyboard()
{
    if (!keyboard_)
        keyboard_ = std::make_unique<Keyboard>();
    return *keyboard_;
}

void Application::handleTouch(std::uint64_t finger, TouchPhase phase, Point screenPoint)
{
    double now = Clock::monotonic();
    if (phase == TouchPhase::Began) {
        if (touches_.count(finger))
            handleTouch(finger, TouchPhase::Cancelled, screenPoint);
        std::shared_ptr<Window> window;
        auto view = hitTest(screenPoint, &window);
        forgetPastScreens();
        if (!view || !admitsTouch(*view) || isInOrUnderNewScreen(*view))
            return;
        AnsweringTouch answering;
        auto touch = std::make_shared<Touch>();
        touch->moveTo(screenToWindow(*window, screenPoint), now);
        touch->attach(window, view, tapCountFor(screenPoint, now));
        touches_[finger] = touch;
        TouchRoute& route = routes_[finger];
        route = {};
        route.toView = view->isMultipleTouchEnabled()
                       || std::none_of(touches_.begin(), touches_.end(), [&](const auto& entry) {
                              return entry.first != finger && entry.second->view() == view;
                          });
        route.began = ++eventOrder_;
        route.recognizers = recognizersFor(*view, touch);
        deliverTouch(finger, touch);
        return;
    }
    auto it = touches_.find(finger);
    if (it == touches_.end())
        return;
    auto touch = it->second;
    // A screen that came up over the finger's view since it went down takes no part of its touch,
    // and the view under it makes no tap of it.
    if (phase != TouchPhase::Cancelled && screenCameUpOver(*touch, routes_[finger].began))
        phase = TouchPhase::Cancelled;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        touches_.erase(it);
        if (phase == TouchPhase::Ended) {
            lastTapTime_ = now;
            lastTapPoint_ = screenPoint;
        }
    }
    auto window = touch->window();
    if (window)
        touch->moveTo(screenToWindow(*window, screenPoint), now);
    touch->setPhase(phase);
    AnsweringTouch answering(phase != TouchPhase::Cancelled);
    deliverTouch(finger, touch);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        routes_.erase(finger);
}

void Application::screenDidComeUp(const std::shared_ptr<View>& screen)
{
    if (!screen)
        return;
    forgetPastScreens();
    arrivals_.push_back({ screen, Clock::monotonic(), false, ++eventOrder_, isAnsweringTouch(), std::nullopt });
}

Application::AnsweringTouch::AnsweringTouch(bool answering)
{
    if (!answering)
        return;
    application_ = &sharedApplication();
    ++application_->answering_;
}

Application::AnsweringTouch::~AnsweringTouch()
{
    if (application_ && --application_->answering_ == 0)
        application_->placeAskedScreens();
}

namespace {

// Whether the view and every view above it are shown.
bool isShownUpToItsRoot(const View& view)
{
    for (const View* v = &view; v; v = v->superview().get())
        if (v->isHidden())
            return false;
    return true;
}

// Whether the screen, in a window and shown, lies over what the window shows: a screen covers its
// own window and every window under it (the visible windows, back to front).
bool liesOver(const View& screen, const Window& window, const std::vector<std::shared_ptr<Window>>& shown)
{
    auto screenWindow = screen.window();
    if (!screenWindow || !isShownUpToItsRoot(screen))
        return false;
    if (screenWindow.get() == &window)
        return true;
    auto place = [&shown](const Window* w) {
        return std::find_if(shown.begin(), shown.end(), [w](const auto& one) { return one.get() == w; }) - shown.begin();
    };
    return place(&window) < place(screenWindow.get());
}

// When the animations of the view and the views in it that are running or waiting to start end;
// `end` when none is. Endless ones (a pulse, a spinner's turn) are no part of an arrival.
double animationsEnd(const View& view, double end)
{
    for (const Layer::Entry& entry : view.layer()->entries()) {
        const Animation& animation = *entry.animation;
        double active = animation.activeDuration();
        if (animation.state() != Animation::State::Stopped && std::isfinite(active))
            end = std::max(end, animation.startTime() + active);
    }
    for (const auto& sub : view.subviews())
        end = animationsEnd(*sub, end);
    return end;
}

} // namespace

bool Application::isNew(const ScreenArrival& arrival, double now) const
{
    if (!arrival.drawn && screensAppearWithFrames_)
        return true;
    if (!arrival.asked)
        return isNewAt(arrival.time, now);
    // Asked for: new until it is in place, never longer than a screen that came by itself.
    return !arrival.inPlace || (now < *arrival.inPlace && isNewAt(arrival.time, now));
}

void Application::placeAskedScreens()
{
    // The answer has ended: what it put up and set moving is known.
    for (ScreenArrival& arrival : arrivals_) {
        if (!arrival.asked || arrival.inPlace)
            continue;
        auto screen = arrival.screen.lock();
        arrival.inPlace = screen ? animationsEnd(*screen, arrival.time) : arrival.time;
    }
}

bool Application::isInOrUnderNewScreen(const View& view) const
{
    auto window = view.window();
    if (!window)
        return false;
    double now = Clock::monotonic();
    auto shown = windows();
    return std::any_of(arrivals_.begin(), arrivals_.end(), [&](const ScreenArrival& arrival) {
        auto screen = arrival.screen.lock();
        return screen && isNew(arrival, now) && liesOver(*screen, *window, shown);
    });
}

bool Application::screenCameUpOver(const Touch& touch, std::uint64_t since) const
{
    // The window the touch's view is in, or began in when the view has left it (a presentation
    // takes the presenting view out of its window).
    auto view = touch.view();
    auto window = view && view->window() ? view->window() : touch.window();
    if (!window)
        return false;
    auto shown = windows();
    return std::any_of(arrivals_.begin(), arrivals_.end(), [&](const ScreenArrival& arrival) {
        auto screen = arrival.screen.lock();
        return screen && arrival.order > since && liesOver(*screen, *window, shown);
    });
}

void Application::seeScreens()
{
    // A screen appears with the first frame that shows it: its half second starts then, also when
    // that frame comes late (the main thread held meanwhile, taps waiting in the host's queue, some
    // handled before the frame).
    if (!screensAppearWithFrames_)
        return;
    double now = Clock::monotonic();
    for (ScreenArrival& arrival : arrivals_) {
        if (arrival.drawn)
            continue;
        auto screen = arrival.screen.lock();
        if (screen && screen->window() && !screen->window()->isHidden() && isShownUpToItsRoot(*screen)) {
            arrival.time = now;
            arrival.drawn = true;
        }
    }
}

void Application::forgetPastScreens()
{
    double now = Clock::monotonic();
    std::uint64_t oldestTouch = eventOrder_ + 1;
    for (const auto& [finger, route] : routes_)
        oldestTouch = std::min(oldestTouch, route.began);
    arrivals_.erase(std::remove_if(arrivals_.begin(), arrivals_.end(),
                                   [&](const ScreenArrival& arrival) {
                                       bool stillNew = isNew(arrival, now);
                                       bool afterAFingerDown = arrival.order > oldestTouch;
                                       return arrival.screen.expired() || (!stillNew && !afterAFingerDown);
                                   }),
                    arrivals_.end());
}

bool Application::admitsTouch(const View& view) const
{
    for (const auto& [finger, touch] : touches_) {
        auto other = touch->view();
        if (other && other.get() != &view && (other->isExclusiveTouch() || view.isExclusiveTouch()))
            return false;
    }
    return true;
}

std::vector<std::shared_ptr<GestureRecognizer>> Application::recognizersFor(View& view, const std::shared_ptr<Touch>& touch)
{
    // A control keeps its taps: tap recognisers above it do not see touches that begin on it.
    bool onControl = dynamic_cast<Control*>(&view) != nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> taken;
    for (auto v = view.shared_from_this(); v; v = v->superview()) {
        for (const auto& recognizer : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers())) {
            if (onControl && v.get() != &view && dynamic_cast<TapGestureRecognizer*>(recognizer.get()))
                continue;
            if (recognizer->offerTouch(touch))
                taken.push_back(recognizer);
        }
    }
    return taken;
}

void Application::deliverTouch(std::uint64_t finger, const std::shared_ptr<Touch>& touch)
{
    TouchRoute& route = routes_[finger];
    auto recognizers = route.recognizers; // kept alive while they handle the touch
    for (const auto& recognizer : recognizers)
        recognizer->deliver(touch);
    bool claimed = std::any_of(recognizers.begin(), recognizers.end(),
                               [](const auto& r) { return r->hasClaimedTouches(); });
    auto view = touch->view(); // kept alive while it handles the touch
    Responder* responder = Responder::responderForView(view.get());
    TouchRoute& after = routes_[finger];
    if (responder && after.toView && !after.viewCancelled) {
        if (claimed) {
            after.viewCancelled = true;
            if (touch->phase() != TouchPhase::Began) {
                TouchPhase phase = touch->phase();
                touch->setPhase(TouchPhase::Cancelled);
                responder->touchesCancelled({ touch });
                touch->setPhase(phase);
            }
        } else {
            switch (touch->phase()) {
            case TouchPhase::Began: responder->touchesBegan({ touch }); break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary: responder->touchesMoved({ touch }); break;
            case TouchPhase::Ended: responder->touchesEnded({ touch }); break;
            case TouchPhase::Cancelled: responder->touchesCancelled({ touch }); break;
            }
        }
    }
    GestureRecognizer::settle();
}

void Application::cancelAllTouches()
{
    while (!touches_.empty()) {
        auto touch = touches_.begin()->second;
        auto window = touch->window();
        Point at = touch->locationInWindow();
        if (window)
            at = { at.x + window->frame().x() - window->bounds().x(), at.y + window->frame().y() - window->bounds().y() };
        handleTouch(touches_.begin()->first, TouchPhase::Cancelled, at);
    }
}

// ---- URLs

bool Application::canOpenURL(const URL& url) const
{
    std::string scheme = lowercaseASCII(url.scheme());
    if (scheme == "http" || scheme == "https")
        return opener_ && opener_->opensWebPages();
    return URLSchemeRegistry::appForScheme(scheme).has_value();
}

bool Application::openURL(const URL& url)
{
    if (!canOpenURL(url))
        return false;
    std::string scheme = lowercaseASCII(url.scheme());
    if (scheme == "http" || scheme == "https")
        return opener_->openURL(url, "");
    std::string app = *URLSchemeRegistry::appForScheme(scheme);
    std::string self = Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
    if (!self.empty() && app == self) {
        Application* application = this;
        RunLoop::main().perform([application, url, self] {
            if (&sharedApplication() == application)
                application->deliverOpenURL(url, self);
        });
        return true;
    }
    return opener_ && opener_->openURL(url, app);
}

// ---- Background tasks

BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler)
{
    BackgroundTaskIdentifier identifier = nextBackgroundTask_++;
    backgroundTasks_[identifier] = std::move(handler);
    return identifier;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier)
{
    if (!backgroundTasks_.erase(identifier))
        log("Can't end background task %llu: no task with that identifier", static_cast<unsigned long long>(identifier));
}

double Application::backgroundTimeRemaining() const
{
    if (state_ != ApplicationState::Background)
        return std::numeric_limits<double>::max();
    return std::max(0.0, kBackgroundTimeAllowed - (Clock::monotonic() - backgroundSince_));
}

void Application::expireBackgroundTasks()
{
    // Handlers end their tasks (and may begin others); each task still running is told once.
    auto tasks = backgroundTasks_;
    for (auto& [identifier, handler] : tasks) {
        if (backgroundTasks_.count(identifier) && handler)
            handler();
    }
}

int ApplicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate, ApplicationHost& host)
{
    return host.run(argc, argv, std::move(delegate));
}

} // namespace pf
