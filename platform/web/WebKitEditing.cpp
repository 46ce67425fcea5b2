/*
 * Tells the program when the player starts and stops editing text in a WebKit view, and carries
 * copy, cut and paste through the program's pasteboard. The constructor puts a script into every
 * frame at document start, in a script world of its own, with a message handler there. The script
 * answers each trusted pointer release with whether it landed on the focused editable element,
 * posts "left" when that focus goes elsewhere, and obeys commands posted with this view's word.
 * tap sends a synthetic click into the view and counts it; received matches each answer to a
 * counted tap and reports it. key turns editing keys into engine commands, or for copy and cut
 * asks every frame for its selection.
 */
#include "platform/web/WebKitEditing.h"

#include "platform/foundation/Digest.h"
#include "platform/pasteboard/Pasteboard.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <utility>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

// A separate script world: the page's scripts share the DOM but not this script's variables or its
// message handler.
constexpr const char* kWorld = "pf-editing";
// Must match the handler name the script looks up under window.webkit.messageHandlers.
constexpr const char* kHandler = "pfEditing"; // the name the script posts to

// What the script posts.
constexpr const char* kTappedEditable = "tap:editable"; // a release on the focused element, which takes text
constexpr const char* kTappedOther = "tap:other";       // a release anywhere else
constexpr const char* kLeft = "left";                   // the focus left the element being edited
constexpr const char* kCopied = "copy:";                // and the text: the answer to the player's copy or cut

// WORD stands for the start of the player's commands to every frame (endEditing's blur, key's
// copy and cut): a word of its own to each view, whose messages the script keeps from the page's
// listeners.
constexpr const char* kScript = R"JS((function () {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pfEditing;
    if (!handler)
        return;
    var commandWord = 'WORD';
    var textTypes = /^(text|search|email|url|tel|password|number|date|datetime-local|month|week|time)$/;
    var editing = false; // what this frame told last
    // Whether the element takes text.
    function editable(e) {
        if (!e || e.nodeType !== 1)
            return false;
        if (e.isContentEditable)
            return true;
        if (e.disabled || e.readOnly)
            return false;
        return e.localName === 'textarea' || (e.localName === 'input' && textTypes.test(e.type));
    }
    // The element that has this document's focus, followed into open shadow roots however deeply
    // they nest (the document sees only the outermost shadow host).
    function focusedElement() {
        var e = document.activeElement;
        while (e && e.shadowRoot && e.shadowRoot.activeElement)
            e = e.shadowRoot.activeElement;
        return e;
    }
    // The node an event really reached, inside open shadow roots (its target is their host).
    function origin(event) {
        var path = event.composedPath();
        return path.length ? path[0] : event.target;
    }
    // Whether a release on `target` was on the focused element: on it, inside it (editable
    // content) or on its label.
    function onFocused(target, focused) {
        if (!target || !focused)
            return false;
        if (target === focused || focused.contains(target))
            return true;
        var element = target.nodeType === 1 ? target : target.parentElement;
        var label = element ? element.closest('label') : null;
        return !!label && label.control === focused;
    }
    function left() {
        if (editing) {
            editing = false;
            handler.postMessage('left');
        }
    }
    // The focus leaves the element being edited: editing ends unless it goes to another editable
    // element of this document. One that goes into a shadow host is told at its focusin, when the
    // element inside is known.
    var focusGoingIn = false;
    function focusLeaves(event) {
        if (!event.isTrusted || !editing)
            return;
        var next = event.relatedTarget;
        if (editable(next))
            return;
        if (next && next.shadowRoot)
            focusGoingIn = true;
        else
            left();
    }
    function focusCame(event) {
        if (event.isTrusted && focusGoingIn) {
            focusGoingIn = false;
            if (!editable(origin(event)))
                left();
        }
    }
    // Focus moves inside a shadow root do not reach the window: the shadow roots around the
    // element being edited hear them.
    function watchShadowRoots(e) {
        for (var root = e.getRootNode(); root && root.host; root = root.host.getRootNode())
            root.addEventListener('focusout', focusLeaves, true);
    }
    // The player's taps: each release of a button the engine delivered (never one the page made)
    // is answered once, at its pointerup, after the page's own handlers of the release (a click
    // that focuses a field, a label's click of its control). The engine dispatches exactly one
    // pointerup for each release, in the frame that takes the release (also when the press went
    // to another frame), however the page treats the press (a cancelled pointerdown leaves out
    // the mouse events, a disabled control gets none of them), while its mouseup and click may
    // be missing. Their time stamps tell nothing: the engine stamps each event of a release on its
    // own, so on a busy machine a click may be stamped milliseconds off its mouseup, and to the
    // millisecond, so releases less than one apart share a stamp. The answer goes through
    // a channel only this script holds, so nothing the page does to its timers or events delays
    // or drops it.
    var releases = [];
    var answers = new MessageChannel();
    answers.port1.onmessage = function () {
        var target = releases.shift(), focused = focusedElement();
        editing = editable(focused) && onFocused(target, focused);
        if (editing)
            watchShadowRoots(focused);
        handler.postMessage(editing ? 'tap:editable' : 'tap:other');
    };
    function released(event) {
        if (!event.isTrusted)
            return;
        releases.push(origin(event));
        answers.port2.postMessage(null);
    }
    // The player's commands: ':blur', the keyboard went down: this document's field loses the
    // focus; ':copy' and ':cut': the document whose focus is not in a frame of its tells the text
    // selected in its focused field (never a password field's) or in it, and a cut deletes it
    // from an editable element.
    function commandRequested(event) {
        if (typeof event.data !== 'string' || event.data.slice(0, commandWord.length) !== commandWord)
            return;
        event.stopImmediatePropagation();
        var command = event.data.slice(commandWord.length), focused = focusedElement();
        if (command === ':blur') {
            if (editable(focused))
                focused.blur();
            return;
        }
        if (focused && (focused.localName === 'iframe' || focused.localName === 'frame'))
            return;
        var text = '';
        if (focused && (focused.localName === 'textarea' || focused.localName === 'input')) {
            if (focused.type === 'password')
                return;
            try {
                text = focused.value.substring(focused.selectionStart, focused.selectionEnd);
            } catch (e) { }
        } else
            text = String(getSelection());
        if (!text)
            return;
        handler.postMessage('copy:' + text);
        if (command === ':cut' && editable(focused))
            document.execCommand('delete');
    }
    addEventListener('pointerup', released, true);
    addEventListener('focusout', focusLeaves, true);
    addEventListener('focusin', focusCame, true);
    addEventListener('pagehide', left, true);
    addEventListener('message', commandRequested, true);
})();)JS";

// Run in the main frame's world of the script: a command (WORD stands for it) to the main frame
// and every frame inside it, of any origin (each is answered by its own document's script).
constexpr const char* kToEveryFrame = R"JS((function () {
    (function post(w) {
        try {
            w.postMessage('WORD', '*');
            for (var i = 0; i < w.frames.length; ++i)
                post(w.frames[i]);
        } catch (e) { }
    })(window);
})();)JS";

// Replaces the first quoted 'WORD' with the message in quotes, so ":copy" for this view becomes
// postMessage('pf-editing-…:copy', '*'). Both scripts hold the placeholder; without it find gives
// npos and replace throws std::out_of_range. The message goes in unescaped, which holds for
// commandWord_ and the commands, none of which has a quote.
std::string withWord(std::string script, const std::string& message)
{
    const std::string placeholder = "'WORD'";
    auto at = script.find(placeholder);
    script.replace(at, placeholder.size(), "'" + message + "'");
    return script;
}

} // namespace

// The manager is referenced so that the destructor can use it and unref it; commandWord_ is unique
// to each view.
WebKitEditing::WebKitEditing(WebKitWebView* view, Report report)
    : view_(view), manager_(static_cast<WebKitUserContentManager*>(g_object_ref(webkit_web_view_get_user_content_manager(view)))),
      report_(std::move(report)), commandWord_("pf-editing-" + uuidString())
{
    // Connected before the handler is registered, so that no message is missed.
    handler_ = g_signal_connect(manager_, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(onMessage), this);
    // The handler lives in kWorld, the world the script is injected into, so only that script can
    // post to it.
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, kHandler, kWorld);
    // At document start, in all frames: the script's listeners are in place before any of the
    // page's own scripts run.
    script_ = webkit_user_script_new_for_world(withWord(kScript, commandWord_).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script_);
}

WebKitEditing::~WebKitEditing()
{
    // Zeroes taps_ and takes them out of unanswered_, as forgetTaps does.
    setTaps(0);
    g_signal_handler_disconnect(manager_, handler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kHandler, kWorld);
    webkit_user_content_manager_remove_script(manager_, script_);
    webkit_user_script_unref(script_);
    g_object_unref(manager_);
}

void WebKitEditing::tap(double x, double y)
{
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    // A view without a window (not realized) cannot take events: the tap is dropped and not
    // counted.
    if (!target)
        return;
    // Counted before it is sent: its answer comes from the web process, after it.
    setTaps(taps_ + 1);
    // From the first tap on, answers are reported; forgetTaps clears it.
    tapped_ = true;
    GdkDisplay* display = gdk_window_get_display(target);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // A motion, a press and a release of button 1, all at (x, y); the release is what the script
    // answers at its pointerup.
    for (GdkEventType type : { GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE }) {
        GdkEvent* event = gdk_event_new(type);
        if (type == GDK_MOTION_NOTIFY) {
            // Each event holds its own reference to the window, given back by gdk_event_free.
            event->motion.window = GDK_WINDOW(g_object_ref(target));
            event->motion.x = x;
            event->motion.y = y;
            event->motion.time = GDK_CURRENT_TIME;
        } else {
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.button = 1;
            event->button.x = x;
            event->button.y = y;
            event->button.time = GDK_CURRENT_TIME;
        }
        gdk_event_set_device(event, pointer);
        // Delivered straight to the view's handlers, not through the display's queue.
        gtk_widget_event(GTK_WIDGET(view_), event);
        gdk_event_free(event);
    }
}

void WebKitEditing::setTaps(unsigned taps)
{
    // Shifts unanswered_ by the change in taps_: with unanswered_ 5 and taps_ 2, setTaps(0) leaves
    // 3. Unsigned wrap-around cancels out, so the result holds even if the middle step wraps.
    unanswered_ = unanswered_ - taps_ + taps;
    taps_ = taps;
}

void WebKitEditing::key(EditingKey key)
{
    const char* command = nullptr;
    switch (key) {
    case EditingKey::Left: command = "MoveLeft"; break;
    case EditingKey::Right: command = "MoveRight"; break;
    case EditingKey::Home: command = "MoveToBeginningOfLine"; break;
    case EditingKey::End: command = "MoveToEndOfLine"; break;
    case EditingKey::DeleteBackward: command = "DeleteBackward"; break;
    case EditingKey::DeleteForward: command = "DeleteForward"; break;
    // A line break rather than a new paragraph or a form's submission.
    case EditingKey::Return: command = "InsertLineBreak"; break;
    case EditingKey::Copy:
    case EditingKey::Cut:
        // The engine's copy would write the desktop's clipboard through GTK, which never takes
        // it (WebKitPagePowers::keepSelectionsOffTheDesktop): the selected text goes to the
        // program's pasteboard instead, from the frame's answer.
        copyWanted_ = true;
        toEveryFrame(key == EditingKey::Copy ? ":copy" : ":cut");
        return;
    case EditingKey::Paste:
        // No string, or an empty one, on the pasteboard inserts nothing.
        if (auto pasted = Pasteboard::generalPasteboard()->string(); pasted && !pasted->empty())
            webkit_web_view_execute_editing_command_with_argument(view_, "InsertText", pasted->c_str());
        return;
    }
    if (command)
        webkit_web_view_execute_editing_command(view_, command);
}

void WebKitEditing::forgetTaps()
{
    // Answers to taps made before this now count as strays, and none is reported until the next
    // tap.
    setTaps(0);
    tapped_ = false;
}

void WebKitEditing::endEditing()
{
    forgetTaps();
    // A blurred field's focusout makes the script post "left" if it was editing, which reports
    // false.
    toEveryFrame(":blur");
}

void WebKitEditing::toEveryFrame(const std::string& command)
{
    // For ":blur" the posted message is commandWord_ followed by ":blur", which the script matches
    // against its own word.
    std::string script = withWord(kToEveryFrame, commandWord_ + command);
    // Evaluated in kWorld, with no callback: the result is not read.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), kWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebKitEditing::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    // The script posts only strings; anything else is ignored.
    if (!value || !jsc_value_is_string(value))
        return;
    char* text = jsc_value_to_string(value);
    std::string received = text ? text : "";
    g_free(text);
    static_cast<WebKitEditing*>(data)->received(received);
}

void WebKitEditing::received(const std::string& message)
{
    // Starts with "copy:".
    if (message.rfind(kCopied, 0) == 0) {
        // The first answer to the player's copy: the focused frame's (another frame with its own
        // selection may answer too).
        if (std::exchange(copyWanted_, false))
            Pasteboard::generalPasteboard()->setString(message.substr(std::strlen(kCopied)));
        return;
    }
    if (message == kLeft) {
        report_(false); // the keyboard only goes down: from any script of ours, at any time
        return;
    }
    bool editable = message == kTappedEditable;
    // Any other message is ignored.
    if (!editable && message != kTappedOther)
        return;
    // Each answer uses up one counted tap; an answer with none counted is tallied in strays_.
    if (taps_ > 0)
        setTaps(taps_ - 1);
    else
        ++strays_; // a release no tap of ours made, or a tap forgotten since
    // Reported only once a tap has been made since the last forgetTaps.
    if (tapped_)
        report_(editable);
}

} // namespace pf
