#pragma once

#include <memory>

namespace pf {

class View;
class Window;

// The window an alert or action sheet stands in: full screen at the alert level, dimming what is
// below, made key while open; closing it gives the key back to the window that had it. While
// open it keeps its panel alive (the panel's owner may let go of it once shown).
class OverlayWindow {
public:
    void open(const std::shared_ptr<View>& panel);
    void close();
    bool isOpen() const { return window_ != nullptr; }
    const std::shared_ptr<Window>& window() const { return window_; }

private:
    std::shared_ptr<Window> window_;
    std::weak_ptr<Window> previousKeyWindow_;
};

} // namespace pf
