#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace pf {

// The keyboard's reading of a WebKit view's page: whether an editable element has the focus that
// the player's tap gave it, and the player's taps themselves.
//
// Only the player's taps raise the keyboard, never an event the page makes. A user script runs at
// document start in every frame, in a script world of its own (the page can neither see it nor
// speak for it, and its listeners come before any of the page's), and posts to a script message
// handler of that world:
//  - at each mouse button release the engine itself delivered (isTrusted; a page's own mouseup,
//    click, focus or touchend is not one), once the page's own handlers of it have run, whether
//    the element the release landed on (or inside, or on its label) is the focused one and takes
//    text (a text field or area, editable content). Each frame answers the releases in it, so a
//    field in a frame of any origin answers for itself;
//  - as soon as the focus leaves an element that frame said was being edited, for anything but
//    another editable one of the same document, or its document goes (pagehide): editing ended.
// An answer that tells editing is taken only while a tap delivered by tap() has not been answered:
// a release the engine reports without one is dropped. The script answers in the web process
// after the release itself, so however long the engine keeps mouse events queued in this process,
// the answer follows the tap. A focus the page gives by itself (autofocus, focus(), at a mouse
// press or a blur) is never told: the keyboard waits for the player's next tap on the field.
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
    // The page's web process ended: taps not answered yet never will be.
    void forgetTaps() { taps_ = 0; }

private:
    static void onMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer data);
    void received(const std::string& message);

    WebKitWebView* view_; // the page's, which outlives every call but the destructor
    WebKitUserContentManager* manager_; // held: the WebKit view may go before this does
    Report report_;
    std::string blurMessage_; // the message of endEditing's blur to each frame's script
    WebKitUserScript* script_ = nullptr;
    gulong handler_ = 0;
    unsigned taps_ = 0; // taps delivered whose release has not been answered
};

} // namespace pf
