#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace pf {

// Whether an editable element of a WebKit view's page has the focus, for the view's keyboard.
//
// A user script runs at document start in every frame, in a world of its own (the page can neither
// see it nor speak for it), and posts to a script message handler of that world: after each mouse
// button release (a tap), once the page's own handlers have run, whether the focused element is
// editable (a text field or area, editable content, looked for through the frames of the same
// origin); as soon as the focus leaves an editable element for anything but another one of the
// same document, false; and false when the document goes (pagehide). A focus the page gives by
// itself (autofocus, focus()) is told at the next tap only: the keyboard comes for the user's
// taps. Each frame tells only its own changes and taps; what comes last is the page's state.
class WebKitEditing {
public:
    // Called on the main thread inside GLib's dispatch.
    using Report = std::function<void(bool editing)>;

    WebKitEditing(WebKitWebView* view, Report report);
    ~WebKitEditing();
    WebKitEditing(const WebKitEditing&) = delete;
    WebKitEditing& operator=(const WebKitEditing&) = delete;

private:
    static void onMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer data);

    WebKitUserContentManager* manager_; // held: the WebKit view may go before this does
    Report report_;
    WebKitUserScript* script_ = nullptr;
    gulong handler_ = 0;
};

} // namespace pf
