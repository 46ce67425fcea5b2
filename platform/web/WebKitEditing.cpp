#include "platform/web/WebKitEditing.h"

#include <string>

// Last: the web engine's calls go through the library loaded on first use.
#include "platform/web/WebKitCalls.h"

namespace pf {

namespace {

constexpr const char* kWorld = "pf-editing";
constexpr const char* kHandler = "pfEditing"; // the name the script posts to

constexpr const char* kScript = R"JS((function () {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pfEditing;
    if (!handler)
        return;
    var told = null; // what this frame told last
    var textTypes = /^(text|search|email|url|tel|password|number|date|datetime-local|month|week|time)$/;
    // Whether the element (or, for a frame of the same origin, the element focused in it) takes text.
    function editable(e) {
        while (e && e.contentDocument)
            e = e.contentDocument.activeElement;
        if (!e)
            return false;
        if (e.isContentEditable)
            return true;
        if (e.disabled || e.readOnly)
            return false;
        return e.localName === 'textarea' || (e.localName === 'input' && textTypes.test(e.type));
    }
    function tell(editing, always) {
        if (always || editing !== told) {
            told = editing;
            handler.postMessage(editing);
        }
    }
    addEventListener('focusout', function (event) { if (!editable(event.relatedTarget)) tell(false); }, true);
    // A tap is told after the page's own handlers of it (a click that focuses a field).
    addEventListener('mouseup', function () { setTimeout(function () { tell(editable(document.activeElement), true); }, 0); }, true);
    addEventListener('pagehide', function () { tell(false); }, true);
})();)JS";

} // namespace

WebKitEditing::WebKitEditing(WebKitWebView* view, Report report)
    : manager_(static_cast<WebKitUserContentManager*>(g_object_ref(webkit_web_view_get_user_content_manager(view)))), report_(std::move(report))
{
    // Connected before the handler is registered, so that no message is missed.
    handler_ = g_signal_connect(manager_, (std::string("script-message-received::") + kHandler).c_str(), G_CALLBACK(onMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, kHandler, kWorld);
    script_ = webkit_user_script_new_for_world(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script_);
}

WebKitEditing::~WebKitEditing()
{
    g_signal_handler_disconnect(manager_, handler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kHandler, kWorld);
    webkit_user_content_manager_remove_script(manager_, script_);
    webkit_user_script_unref(script_);
    g_object_unref(manager_);
}

void WebKitEditing::onMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data)
{
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    static_cast<WebKitEditing*>(data)->report_(value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value));
}

} // namespace pf
