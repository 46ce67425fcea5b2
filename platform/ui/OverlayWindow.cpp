/*
 * Shows a panel in its own full-screen window at the alert level over a 40% black dimming. Open
 * panels are held in a process-wide list, so the panel stays alive after its owner lets go. close
 * removes the panel, hides the window, returns the key window to the one remembered at open, and
 * drops the panel from the list.
 */
#include "platform/ui/OverlayWindow.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <vector>

namespace pf {

namespace {

// Panels on screen, kept alive until they close (or the process ends).
std::vector<std::shared_ptr<View>>& openPanels()
{
    // The list is allocated once and never freed, so it is not destroyed at process exit.
    static auto* panels = new std::vector<std::shared_ptr<View>>;
    return *panels;
}

} // namespace

void OverlayWindow::open(const std::shared_ptr<View>& panel)
{
    window_ = std::make_shared<Window>(Screen::mainScreen().bounds());
    window_->setWindowLevel(kWindowLevelAlert);
    window_->setBackgroundColor(Color::black().withAlpha(0.4));
    window_->setOpaque(false);
    window_->addSubview(panel);
    openPanels().push_back(panel);
    previousKeyWindow_ = Application::sharedApplication().keyWindow();
}

void OverlayWindow::close()
{
    if (!window_)
        return;
    // Moving the window out first makes isOpen false, and a second close returns early.
    auto window = std::move(window_);
    // The subviews are copied, because removing each panel from its superview changes the window's
    // own list.
    std::vector<std::shared_ptr<View>> leaving = window->subviews();
    for (const auto& panel : leaving)
        panel->removeFromSuperview();
    window->setHidden(true);
    // The previous key window is held weakly and gets the key back only if it still exists and is
    // visible.
    if (auto previous = previousKeyWindow_.lock(); previous && !previous->isHidden())
        previous->makeKeyWindow();
    auto& panels = openPanels();
    for (const auto& panel : leaving)
        panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
}

} // namespace pf
