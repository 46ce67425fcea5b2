#pragma once

#include "platform/web/WebPage.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace pf {

// The keyboard's reading of a WebKit view's page: whether an editable element has the focus that
// the player's tap gave it, and the player's taps themselves.
//
// Only the player's taps raise the keyboard, never an event the page makes. A user script runs at
// document start in every frame, in a script world of its own (the page sees neither its objects
// nor its prototypes, and its listeners on the window come before any of the page's), and posts
// to a script message handler of that world:
//  - once for each release of the button that the engine itself delivered (isTrusted; a page's own
//    mouseup, click, focus or touchend is not one), at its pointerup, the one event the engine
//    dispatches for every release, in the frame that takes it (its mouseup and click may be
//    missing: a page that cancels pointerdown gets no mouse events, a disabled control none;
//    their time stamps identify no release): whether the element the release landed on (or
//    inside, or on its label) is the focused one and takes text (a text field or area, editable
//    content), the focus followed into open shadow roots however deeply nested. The answer is
//    made after the release's own dispatch, the page's handlers of it included (a click that
//    focuses a field), through a message channel only that world holds: no timer, listener or
//    prototype of the page's can delay, drop or answer it. Each frame answers the releases in
//    it, so a field in a frame of any origin answers for itself;
//  - as soon as the focus leaves an element that frame said was being edited, for anything but
//    another editable one (also inside the shadow roots around it), or its document goes
//    (pagehide): editing ended.
// An answer is taken only once the player has tapped since the taps were last forgotten: at the
// player's endEditing, at every main-frame load start and when the web process ends, so a page
// whose taps went unanswered leaves none to the next, and a release the engine reports before the
// player's first tap on a page raises nothing. The engine hands a view's input events to its web
// process one at a time, each once the one before was taken, while a load goes at once: the
// events of taps sent just before a main-frame load can reach the page that replaces the one
// tapped (the engine offers no way to drop or hold them). Their answers come before the answer to
// any later tap, so answers are not paired with taps by count: once the player has tapped, each
// answer decides the keyboard in turn, and the last is the answer to the player's last tap (one
// paired by count would take an earlier release's answer for it and drop its own). A focus the
// page gives by itself (autofocus, focus(), at a mouse press or a blur) is never told: the keyboard
// waits for the player's next tap on the field.
//
// What a page can still do: turn a tap anywhere into a tap on its field (a label over the whole
// page, an invisible field, pointer capture, a field that moves under the press), as on a phone;
// the player's endEditing (the hide key, Escape) then always puts the keyboard down. Taps in a frame
// where no script runs (a sandboxed one without scripts) and in a frame of its own origin that it
// made itself, whose window it gave listeners before the frame's document came (the engine keeps
// such a frame's first window for its document), may go unanswered: they raise no keyboard and
// leave it as it was.
class WebKitEditing {
public:
    // Called on the main thread inside GLib's dispatch.
    using Report = std::function<void(bool editing)>;

    WebKitEditing(WebKitWebView* view, Report report);
    ~WebKitEditing();
    WebKitEditing(const WebKitEditing&) = delete;
    WebKitEditing& operator=(const WebKitEditing&) = delete;

    // The player's tap at a point of the WebKit view, in pixels: a pointer motion, button press and
    // release sent to it (a click that the engine counts as a user gesture). Its answer may tell
    // editing.
    void tap(double x, double y);
    // The player put the keyboard down: the focused editable element of every frame loses the
    // focus, taken from the script world of its own, and taps not answered yet raise nothing.
    void endEditing();
    // An editing key of the keyboard: the engine's own editing command (Return inserts a line
    // break: a form is not sent), but for copy, cut and paste, which go through the program's
    // pasteboard: the text selected in the focused frame (never a password field's) is copied,
    // and cut from an editable element; the pasteboard's text is inserted.
    void key(EditingKey key);
    // The page's main frame starts a load, or its web process ended: taps not answered yet
    // raise nothing.
    void forgetTaps();

    // Over every page of the program: the taps sent and not answered yet, and the answers that
    // came with no tap waiting for one (also those of taps forgotten). Main thread.
    static size_t unansweredTaps() { return unanswered_; }
    static size_t answersWithoutTap() { return strays_; }

private:
    static void onMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer data);
    void received(const std::string& message);
    void setTaps(unsigned taps);
    // Posts the player's command (":blur", ":copy", ":cut") to every frame's script.
    void toEveryFrame(const std::string& command);

    WebKitWebView* view_; // the page's, which outlives every call but the destructor
    WebKitUserContentManager* manager_; // held: the WebKit view may go before this does
    Report report_;
    std::string commandWord_; // the start of the player's commands to each frame's script
    WebKitUserScript* script_ = nullptr;
    gulong handler_ = 0;
    unsigned taps_ = 0; // taps delivered whose release has not been answered
    bool tapped_ = false; // a tap was delivered since the taps were last forgotten
    bool copyWanted_ = false; // the player's copy or cut waits for a frame's answer
    static inline size_t unanswered_ = 0; // the sum of every page's taps_
    static inline size_t strays_ = 0;
};

} // namespace pf
