#pragma once

#include "platform/ui/Window.h"

// How the screen behind the alerts is darkened.
enum AlertPanelBackgroundStyle : int {
    AlertPanelBackgroundStyleGradient = 0, // clear in the middle, darker towards the edges
    AlertPanelBackgroundStyleSolid = 1,    // black at half alpha
};

// The window that dims everything under the alerts; one is shared by all alerts on screen and
// lies just below their own windows.
class AlertPanelBackgroundWindow : public pf::Window {
public:
    static constexpr pf::WindowLevel kWindowLevel = 1998;

    static std::shared_ptr<AlertPanelBackgroundWindow> initWithFrame_andStyle(const pf::Rect& frame, int style);
    AlertPanelBackgroundWindow(const pf::Rect& frame, int style);

    int style() const { return style_; }

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    int style_;
};
