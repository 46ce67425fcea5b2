#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ApplicationHost.h"
#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pf {

class Application;
class ApplicationDelegate;
class Image;
class NullAudioDevice;
class RecordingOutbox;
class RecordingURLOpener;
class View;

// Runs an app without a display, on virtual time: for tests and for snapshots of screens.
//
// Making the host switches pf::Clock to virtual time, sends sounds to a NullAudioDevice and URL
// openings to a RecordingURLOpener; its destruction ends the app (applicationWillTerminate),
// puts the default audio device back and returns to real time.
//
//   pf::HeadlessHost host;
//   auto& app = host.launch(std::make_shared<AppDelegate>());
//   host.tapViewWithTag(80001);          // a tap at the view's centre, through hit testing
//   host.advance(0.5);                   // timers fire, animations move, frames are "rendered"
//   host.snapshot()->writePNG("home.png");
//   host.audio().played();               // {"enter.wav"}
class HeadlessHost : public ApplicationHost {
public:
    // The host moves time in steps no longer than a frame, so timers and animation completions
    // run in order.
    static constexpr double kFrameInterval = 1.0 / 60;

    HeadlessHost();
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Options: --run-for=<seconds> of virtual time (default 1), --snapshot=<png path> written
    // after that, --screen-height=480|568, --idiom=phone|pad (the device's interface idiom; a
    // phone by default). The app is then terminated; returns 0, or 1 when the snapshot cannot be
    // written or an option is malformed. The host's destruction sets the idiom back to phone.
    int run(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate) override;

    // Starts a new application for the delegate and launches it (it becomes active). The screen
    // laid out after the launch counts as the first frame: the work waiting for it
    // (Application::performAfterFirstFrame) has run when this returns.
    Application& launch(std::shared_ptr<ApplicationDelegate> delegate, const Value& options = Value());
    // Starts and launches the app as launch() does, then draws its first frame (renderFrame) and
    // returns with the work waiting for that frame still queued: the next runPending runs it.
    Application& launchToFirstFrame(std::shared_ptr<ApplicationDelegate> delegate, const Value& options = Value());
    Application& application();

    // Runs what is due on the main run loop now and moves the animations, without moving time.
    void runPending();
    // Moves virtual time forward frame by frame, running timers and animations on the way. While
    // the host draws frames (setDrawsFrames), each frame step draws one when the screen needs it
    // (ScreenUpdates::needsFrame), as the desktop host's window does.
    void advance(double seconds);
    bool drawsFrames() const { return drawsFrames_; }
    void setDrawsFrames(bool draws) { drawsFrames_ = draws; }

    // ---- Touches, at points of the screen. Each runs what became due afterwards.
    void touchDown(Point point, std::uint64_t finger = 1);
    void touchMove(Point point, std::uint64_t finger = 1);
    void touchUp(Point point, std::uint64_t finger = 1);
    void tapAtPoint(Point point);
    // A tap at the centre of the topmost visible view with the tag (searching windows from the
    // top); false when no window holds such a view.
    bool tapViewWithTag(int tag);
    std::shared_ptr<View> viewWithTag(int tag) const;
    // Where a point of a view lies on the screen.
    static Point screenPoint(const View& view, Point pointInView);

    // ---- Typing into the key window's first responder, as a keyboard or an input method would.
    // Each returns false (doing nothing) when no text input leads, and runs what became due.
    bool typeText(const std::string& text);      // committed at the caret
    bool composeText(const std::string& marked); // marked text, replacing what was marked
    bool pressKey(EditingKey key);

    // ---- Turning the device: the device's orientation changes (posting its notification while
    // those are generated) and, for the four upright ones, the status bar follows and each visible
    // window's top controller (its root, or the last one that presents) turns if it may
    // (ViewController::rotateToInterfaceOrientation, over the status bar's rotation duration).
    void rotate(DeviceOrientation orientation);

    // ---- The app's life
    void pressHomeButton();   // to the background
    void returnToForeground(); // back and active
    void terminate();
    void memoryWarning();      // the app is told memory runs short

    // ---- What the app did
    // Draws the screen as a display would show it now, into a bitmap the host keeps (a frame of the
    // app: Application::didDrawFrame).
    void renderFrame();
    // The bitmap of the last frame drawn (null before the first); the next frame draws into it.
    const std::shared_ptr<Image>& lastFrame() const { return frame_; }
    std::shared_ptr<Image> snapshot() const;
    bool writeSnapshot(const std::string& path, Error* error = nullptr) const;
    NullAudioDevice& audio() const { return *audio_; }
    RecordingURLOpener& urlOpener() const { return *opener_; }
    // Mail and text messages the composers sent.
    RecordingOutbox& outbox() const { return *outbox_; }

private:
    Application& startAndLaunch(std::shared_ptr<ApplicationDelegate> delegate, const Value& options);
    bool withTextInput(const std::function<void(TextInput&)>& use);

    std::shared_ptr<NullAudioDevice> audio_;
    std::shared_ptr<Image> frame_;
    std::shared_ptr<RecordingURLOpener> opener_;
    std::shared_ptr<RecordingOutbox> outbox_;
    bool launched_ = false;
    bool drawsFrames_ = false;
};

} // namespace pf
