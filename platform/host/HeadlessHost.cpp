/*
 * Drives an app without a window, for tests and command-line runs. The constructor installs a
 * silent audio device, a recording URL opener and outbox, and virtual time; the destructor
 * terminates the app, resets the device to portrait phone and undoes each of those. Every input
 * step (touch, text, rotation, background, foreground) ends with runPending, which runs what the
 * main run loop has ready without waiting, ticks animations and lays out windows, so the caller
 * sees settled state. advance moves virtual time in frame-sized steps and draws into an offscreen
 * cairo surface only when drawsFrames_ is set and a frame is needed.
 */
#include "platform/host/HeadlessHost.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/host/ScreenRenderer.h"
#include "platform/media/NullAudioDevice.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageMemory.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Outbox.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenUpdates.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pf {

HeadlessHost::HeadlessHost()
    : audio_(std::make_shared<NullAudioDevice>())
    , opener_(std::make_shared<RecordingURLOpener>())
    , outbox_(std::make_shared<RecordingOutbox>())
{
    Outbox::setShared(outbox_);
    Clock::useVirtualTime();
    SystemSound::setAudioDevice(audio_);
}

HeadlessHost::~HeadlessHost()
{
    // Orientation and idiom are process-wide device state, so the next host starts from portrait
    // phone.
    Device::currentDevice().setOrientation(DeviceOrientation::Portrait);
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    // terminate does nothing if nothing was launched. runPending lets work queued by termination
    // run before the application is cleared.
    terminate();
    runPending();
    Application::start(nullptr, nullptr);
    SystemSound::setAudioDevice(nullptr);
    Outbox::setShared(nullptr);
    Clock::useRealTime();
}

Application& HeadlessHost::launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& options)
{
    Application& app = startAndLaunch(std::move(delegate), options);
    // didDrawFrame ends the launch without rendering anything. launchToFirstFrame renders a real
    // frame instead.
    app.didDrawFrame();
    runPending();
    return app;
}

Application& HeadlessHost::launchToFirstFrame(std::shared_ptr<ApplicationDelegate> delegate, const Value& options)
{
    Application& app = startAndLaunch(std::move(delegate), options);
    renderFrame();
    return app;
}

Application& HeadlessHost::startAndLaunch(std::shared_ptr<ApplicationDelegate> delegate, const Value& options)
{
    TextLayout::prepareFonts();
    Application& app = Application::start(std::move(delegate), opener_);
    // Set before launch(options), so from here on terminate and renderFrame treat the app as
    // launched.
    launched_ = true;
    app.launch(options);
    runPending();
    return app;
}

Application& HeadlessHost::application() { return Application::sharedApplication(); }

void HeadlessHost::runPending()
{
    // A zero timeout runs only what is ready now; it never blocks on virtual time.
    RunLoop::main().runInMode(kDefaultRunLoopMode, 0, false);
    Animator::shared().tick();
    for (const auto& window : application().windows())
        window->layoutIfNeeded();
}

void HeadlessHost::advance(double seconds)
{
    while (seconds > 0) {
        // Steps are at most one frame interval, so timers due between frames fire in order with a
        // chance to draw in between. For example, 0.04 s at a 1/60 s interval gives 1/60, 1/60,
        // then about 0.0067.
        double step = std::min(seconds, kFrameInterval);
        Clock::advance(step);
        runPending();
        if (drawsFrames_ && ScreenUpdates::needsFrame())
            renderFrame();
        seconds -= step;
    }
}

void HeadlessHost::touchDown(Point point, std::uint64_t finger)
{
    application().handleTouch(finger, TouchPhase::Began, point);
    runPending();
}

void HeadlessHost::touchMove(Point point, std::uint64_t finger)
{
    application().handleTouch(finger, TouchPhase::Moved, point);
    runPending();
}

void HeadlessHost::touchUp(Point point, std::uint64_t finger)
{
    application().handleTouch(finger, TouchPhase::Ended, point);
    runPending();
}

void HeadlessHost::tapAtPoint(Point point)
{
    // Down and up land at the same point, each settled by runPending, with no time passing between
    // them.
    touchDown(point);
    touchUp(point);
}

std::shared_ptr<View> HeadlessHost::viewWithTag(int tag) const
{
    auto windows = Application::sharedApplication().windows();
    // The last window in windows() is searched first; the first view found with the tag wins.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (auto view = (*it)->viewWithTag(tag))
            return view;
    }
    return nullptr;
}

Point HeadlessHost::screenPoint(const View& view, Point pointInView)
{
    Point inRoot = view.convertPoint_toView(pointInView, nullptr);
    auto root = const_cast<View&>(view).rootView();
    Rect frame = root->frame();
    Rect bounds = root->bounds();
    // This maps root-view coordinates to the screen by adding the root's frame origin and removing
    // its bounds origin. For example, a frame at (0,20), bounds at (0,0) and a point (5,5) give
    // (5,25).
    return { inRoot.x + frame.x() - bounds.x(), inRoot.y + frame.y() - bounds.y() };
}

bool HeadlessHost::tapViewWithTag(int tag)
{
    auto view = viewWithTag(tag);
    if (!view)
        return false;
    Rect b = view->bounds();
    // Taps the centre of the view's bounds.
    tapAtPoint(screenPoint(*view, { b.midX(), b.midY() }));
    return true;
}

bool HeadlessHost::withTextInput(const std::function<void(TextInput&)>& use)
{
    TextInput* input = Keyboard::activeTextInput();
    // With no leading text input nothing is sent, and false tells the caller so.
    if (!input)
        return false;
    use(*input);
    runPending();
    return true;
}

bool HeadlessHost::typeText(const std::string& text)
{
    return withTextInput([&](TextInput& input) { input.insertText(text); });
}

bool HeadlessHost::composeText(const std::string& marked)
{
    return withTextInput([&](TextInput& input) { input.setMarkedText(marked); });
}

bool HeadlessHost::pressKey(EditingKey key)
{
    return withTextInput([&](TextInput& input) { input.handleEditingKey(key); });
}

void HeadlessHost::rotate(DeviceOrientation orientation)
{
    Device::currentDevice().setOrientation(orientation);
    // The interface's orientations share the device's numbers (its landscapes are named the other
    // way round).
    if (isPortrait(orientation) || isLandscape(orientation)) {
        auto interface = static_cast<InterfaceOrientation>(orientation);
        application().setStatusBarOrientation_animated(interface, true);
        // In each visible window, the controller on top: the root or the last one it presents.
        for (const auto& window : application().windows()) {
            auto controller = window->rootViewController();
            while (controller && controller->presentedViewController())
                controller = controller->presentedViewController();
            if (controller)
                controller->rotateToInterfaceOrientation(interface, application().statusBarOrientationAnimationDuration());
        }
    }
    runPending();
}

void HeadlessHost::pressHomeButton()
{
    application().enterBackground();
    runPending();
}

void HeadlessHost::returnToForeground()
{
    application().becomeActive();
    runPending();
}

void HeadlessHost::memoryWarning()
{
    // Unlike the other steps, nothing pending is run afterwards.
    application().receiveMemoryWarning();
}

void HeadlessHost::terminate()
{
    if (launched_)
        application().terminate();
}

void HeadlessHost::renderFrame()
{
    // The surface size is in pixels: points times scale, rounded. For example, 320×480 points at
    // scale 2 gives 640×960. It is reallocated only when that size changes.
    double scale = Screen::mainScreen().scale();
    Rect screen = Screen::mainScreen().bounds();
    int width = int(std::lround(screen.width() * scale)), height = int(std::lround(screen.height() * scale));
    if (!frame_ || frame_->pixelWidth() != width || frame_->pixelHeight() != height)
        frame_ = Image::imageWithSurface(ImageMemory::createSurface(CAIRO_FORMAT_ARGB32, width, height), scale);
    cairo_t* cr = cairo_create(frame_->surface());
    ScreenRenderer::renderFrameInto(cr, scale);
    cairo_destroy(cr);
    // Flushing finishes cairo's pending drawing into the surface before anything reads its pixels.
    cairo_surface_flush(frame_->surface());
    // A frame rendered before launch is drawn but not reported to the app.
    if (launched_)
        application().didDrawFrame();
}

// Renders anew through ScreenRenderer at the screen's scale, independently of frame_ and of
// drawsFrames_.
std::shared_ptr<Image> HeadlessHost::snapshot() const { return ScreenRenderer::snapshot(Screen::mainScreen().scale()); }

bool HeadlessHost::writeSnapshot(const std::string& path, Error* error) const { return snapshot()->writePNG(path, error); }

int HeadlessHost::run(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate)
{
    // By default the app runs one second of virtual time and no snapshot is written.
    double runFor = 1;
    std::string snapshotPath;
    // Options other than these three are skipped here; Screen::configure reads the same argv
    // below.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--run-for=", 0) == 0) {
            size_t used = 0;
            runFor = readDouble(arg.substr(10), &used);
            // The whole value must parse: "--run-for=2x" consumes 1 of 2 characters and is
            // refused. Negative times are refused too.
            if (used != arg.size() - 10 || runFor < 0) {
                logMessage("Bad option " + arg + ": give the seconds to run, such as --run-for=2.5");
                return 1;
            }
        } else if (arg.rfind("--snapshot=", 0) == 0) {
            // An empty path, as in "--snapshot=", means no snapshot is written.
            snapshotPath = arg.substr(11);
        } else if (arg.rfind("--idiom=", 0) == 0) {
            std::string idiom = arg.substr(8);
            if (idiom != "phone" && idiom != "pad") {
                logMessage("Bad option " + arg + ": the idiom is phone or pad");
                return 1;
            }
            Device::currentDevice().setUserInterfaceIdiom(idiom == "pad" ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone);
        }
    }
    if (!Screen::mainScreen().configure(argc, argv))
        logMessage(format("The screen height must be 480 or 568; using %g", Screen::kDefaultHeight));
    launch(std::move(delegate));
    advance(runFor);
    int status = 0;
    Error error;
    // A snapshot that cannot be written gives status 1, but the app is still terminated.
    if (!snapshotPath.empty() && !writeSnapshot(snapshotPath, &error)) {
        logMessage("Could not write the snapshot " + snapshotPath + ": " + error.localizedDescription());
        status = 1;
    }
    terminate();
    // Lets work queued by termination run before returning the status.
    runPending();
    return status;
}

} // namespace pf
