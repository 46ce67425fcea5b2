#pragma once

namespace pf {

class Application;

// How a desktop window's focus and minimising drive the app's state. The launch makes the app
// active itself, once its first frame is in the window and the work given for then has run (the
// kits start there and see that activation). The window's events before that only note where the
// window stands: its first focus comes before the launch's activation, or never (no window
// manager). Once the launch's activation has run, the app follows what was noted (a window that
// lost the focus or was minimised meanwhile makes the app inactive, or sends it to the background,
// at once), and after that every event: losing the focus makes the app inactive, minimising sends
// it to the background, the focus or a restore makes it active again. Main thread.
class WindowActivity {
public:
    // Call right after app.launch(): the launch's activation is followed, in the same run-loop
    // pass, by the window's state noted until then.
    void launched(Application& app);

    void focusGained(Application& app);
    void focusLost(Application& app);
    void minimized(Application& app);
    void restored(Application& app);

    // The launch's activation has run (and the window's state noted before it was applied).
    bool hasLaunchActivated() const { return launchActivated_; }

private:
    void follow(Application& app);

    bool launchActivated_ = false;
    // Without a window manager no focus event ever comes: the window counts as focused until one says otherwise.
    bool focused_ = true;
    bool minimized_ = false;
};

} // namespace pf
