#include "platform/host/WindowActivity.h"

#include "platform/ui/Application.h"

namespace pf {

void WindowActivity::launched(Application& app)
{
    // Runs after the launch's activation, which Application::launch gave first.
    Application* application = &app;
    app.performAfterFirstFrame([this, application] {
        launchActivated_ = true;
        follow(*application);
    });
}

void WindowActivity::focusGained(Application& app)
{
    focused_ = true;
    minimized_ = false; // a window with the focus is shown
    follow(app);
}

void WindowActivity::focusLost(Application& app)
{
    focused_ = false;
    follow(app);
}

void WindowActivity::minimized(Application& app)
{
    minimized_ = true;
    follow(app);
}

void WindowActivity::restored(Application& app)
{
    minimized_ = false;
    // A window restored is shown again; the focus comes with it.
    focused_ = true;
    follow(app);
}

void WindowActivity::follow(Application& app)
{
    if (!launchActivated_)
        return;
    if (minimized_)
        app.enterBackground();
    else if (focused_)
        app.becomeActive();
    else
        app.resignActive();
}

} // namespace pf
