#pragma once

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pf {

class ViewController;

// Where a window lies: higher levels above lower ones; within a level, the window made visible
// last is on top.
using WindowLevel = double;
inline constexpr WindowLevel kWindowLevelNormal = 0;
inline constexpr WindowLevel kWindowLevelStatusBar = 1000;
inline constexpr WindowLevel kWindowLevelAlert = 2000;

// The root of a view tree on the screen. A window is hidden until it is made visible; every
// visible window is drawn and hit-tested by level (see Application::windows()). One window is the
// key window. A window's root view controller's view fills it.
//
// Create windows with std::make_shared<Window>(frame). Main thread only.
class Window : public View, public Responder {
public:
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    WindowLevel windowLevel() const { return level_; }
    void setWindowLevel(WindowLevel level)
    {
        if (level_ == level)
            return;
        level_ = level;
        ScreenUpdates::setNeedsFrame();
    }

    // Shows the window on top of its level and makes it the key window.
    void makeKeyAndVisible();
    void makeKeyWindow();
    // Shows the window on top of its level without making it the key window.
    void makeVisible();
    // Whether the window, made visible over another window (one shows below it), is a screen that
    // comes up over the others (Application::screenDidComeUp): yes unless set otherwise, as on the
    // keyboard's panel, which belongs to the screen whose field has the focus.
    bool isScreenOfItsOwn() const { return screenOfItsOwn_; }
    void setScreenOfItsOwn(bool own) { screenOfItsOwn_ = own; }
    bool isKeyWindow() const;

    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    // Puts the controller's view (loaded if needed) into the window at its full size, in place of
    // the previous root controller's view.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // ---- First responder (see Responder). Changing it tells the application's keyboard, which
    // comes up while the key window's first responder takes text.
    Responder* firstResponder() const;
    // Used by Responder: makes the responder first, after the current one resigned (false when it
    // refuses); and forgets the responder when it is first.
    bool makeFirstResponder(Responder* responder);
    void clearFirstResponder(Responder* responder);

    // Every window alive, in the order they were made, and the order in which they were last
    // brought to the front of their level (larger is later).
    static std::vector<std::shared_ptr<Window>> allWindows();
    std::uint64_t orderedFrontSerial() const { return orderedFront_; }

private:
    void orderFront();
    void cameUp();

    WindowLevel level_ = kWindowLevelNormal;
    std::shared_ptr<ViewController> rootViewController_;
    std::uint64_t orderedFront_ = 0;
    std::weak_ptr<View> firstResponder_; // always a view that is a responder
    bool switchingFirstResponder_ = false;
    bool screenOfItsOwn_ = true;
};

} // namespace pf
