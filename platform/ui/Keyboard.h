#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class TextInput;

// Posted on the default centre (no object) as the keyboard comes and goes; the user info holds
// the panel's frame on the screen before and after (as rectangle strings, see stringFromRect)
// and the duration of the slide.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// The keyboard's window: rows of letter keys, delete, space and return, and at the left of the
// bottom row the key that puts the keyboard down, drawn in grey. A tap on a key types into the
// active text input; the hide key makes it resign (Keyboard::dismiss), whatever the input is, so
// the player always has a way to put the keyboard down that nothing under it can take away.
class KeyboardPanel : public Window {
public:
    // keyAtPoint's name of the key that puts the keyboard down.
    static constexpr const char* kHideKey = "hide";

    explicit KeyboardPanel(const Rect& frame);
    // The key under a point of the panel: a letter, " ", "\n" (return), "\b" (delete), kHideKey;
    // empty between keys.
    std::string keyAtPoint(Point point) const;
    // Where a key (as keyAtPoint names it) is drawn in the panel; an empty rectangle for none.
    Rect frameOfKey(const std::string& key) const;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesEnded(const TouchSet& touches) override;
};

// A rectangle as text, "{{x, y}, {width, height}}", and back (nullopt when malformed).
std::string stringFromRect(const Rect& rect);
std::optional<Rect> rectFromString(const std::string& text);

// The on-screen keyboard of an application: a panel kHeight points high along the bottom of the
// screen, in a window of its own above the normal ones. It slides up in kAnimationDuration
// seconds when the key window's first responder takes text and down when none does (moving the
// first responder from one text field to another leaves it up). Tapping its keys types into the
// first responder.
class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;

    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Shown or sliding up.
    bool isVisible() const { return visible_; }
    // The panel's frame on the screen when shown.
    Rect shownFrame() const;
    // How many points of the view, from its bottom edge up, the application's keyboard covers
    // while it is shown or sliding up (its shown frame, whatever the panel's place in its slide):
    // 0 while it is down or going, for a view in no window or a hidden one, and for one it does
    // not lie across from edge to edge (a view turned on the screen). Screens lay out
    // their content above it on the keyboard's will-show and will-hide notifications (whoever
    // posts those: the answer comes from the keyboard's own state).
    static double coveredHeight(const View& view);
    // The text input that takes what is typed: the key window's first responder, when it is one.
    static TextInput* activeTextInput();
    // Shows or hides the panel to match activeTextInput (windows call it when first responders
    // or the key window change).
    void update();
    // Puts the keyboard down: the active text input resigns first responder (the panel's hide
    // key, the desktop's Escape). False when there was none or it refused.
    static bool dismiss();
    // The panel's window, once it has been shown.
    const std::shared_ptr<KeyboardPanel>& panel() const { return panel_; }

    static Value userInfo(const Rect& begin, const Rect& end);
    // Reads a frame of a keyboard notification's user info; nullopt when it has none.
    static std::optional<Rect> frameFromUserInfo(const Value& userInfo, const char* key);

private:
    void slide(bool show);

    std::shared_ptr<KeyboardPanel> panel_;
    bool visible_ = false;
    // Counts slides: an overtaken slide (or one of a keyboard that is gone) posts no did-notification.
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
};

// Keeps a screen's content above the keyboard: while it watches, each of the keyboard's will-show
// and will-hide notices (the platform's, or a look-alike of a view sliding in as one) runs the
// screen's layout inside an animation as long as the keyboard's slide that lets taps reach the
// views while they move, so the controls at the screen's foot ride on the keyboard's top. The
// layout places them from Keyboard::coveredHeight, the keyboard's own state, never from the notice.
// It runs only while its owner lives; the watch ends at stop() or when this goes.
class KeyboardFollower {
public:
    KeyboardFollower() = default;
    ~KeyboardFollower() { stop(); }
    KeyboardFollower(const KeyboardFollower&) = delete;
    KeyboardFollower& operator=(const KeyboardFollower&) = delete;

    // Starts watching (again, in place of an earlier watch).
    void start(std::weak_ptr<const void> owner, std::function<void()> layOut);
    void stop();

private:
    std::vector<NotificationCenter::ObserverToken> observers_;
};

} // namespace pf
